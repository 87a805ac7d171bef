#pragma once
// Reads a table from a file a user brings in: an Excel workbook (.xlsx: cell
// values and shared strings only, no formatting) or a text table (.csv, in
// UTF-8 or GBK, told apart by its bytes; a byte-order mark is honoured).
// Failures throw DbError with a text for the operator.

#include <QString>
#include <QStringList>
#include <QVector>

struct TableRow {
    int number = 0; // the row as a spreadsheet program numbers it (from 1)
    QStringList cells; // by column; cells missing at the end are absent
};

// True for the file kinds ReadTable understands (by suffix).
bool IsWorkbookFile(const QString &path);

// The sheets of a workbook, in its order.
QStringList WorkbookSheetNames(const QString &path);

// Every non-empty row of a sheet (by index) of a workbook, or of a .csv file
// (the sheet is then ignored).  Rows with nothing in them are left out.
QVector<TableRow> ReadTable(const QString &path, int sheet = 0);

// Text of a file whose encoding is not declared: a byte-order mark decides
// (UTF-8, UTF-16); otherwise valid UTF-8 is UTF-8 and anything else GBK.
QString DecodeText(const QByteArray &bytes);

// Splits CSV text into rows: fields separated by commas, a quoted field may
// hold commas, doubled quotes and line breaks.
QVector<TableRow> ParseCsv(const QString &text);
