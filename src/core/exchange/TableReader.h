#pragma once
// Reads a table from a file a user brings in: an Excel workbook (.xlsx: cell
// values and shared strings only, no formatting) or a text table (.csv, in
// UTF-8 or GBK, told apart by its bytes; a byte-order mark is honoured).
// Failures throw DbError with a text for the operator.  Nothing is read
// altered: a file that does not say plainly what it holds (a quote that never
// ends, damaged XML, a row or cell outside a sheet) is refused, and so is a
// file that would expand past what the program can hold (see TableReader.cpp).

#include "Db.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

struct TableRow {
    int number = 0;    // the row as a spreadsheet program numbers it (from 1)
    QStringList cells; // by column of the table; cells missing at the end are absent
};

// Told how far reading has come (`done` of `total`, in the reader's own
// units); returning false stops the reading, which then throws ReadCancelled.
using ReadProgress = std::function<bool(qint64 done, qint64 total)>;

// Reading was stopped through its progress.
class ReadCancelled : public DbError {
public:
    ReadCancelled() : DbError(QStringLiteral("已取消读取文件。")) {}
};

// True for the file kinds ReadTable understands (by suffix).
bool IsWorkbookFile(const QString &path);

// The sheets of a workbook, in its order.
QStringList WorkbookSheetNames(const QString &path);

// Every non-empty row of a sheet (by index) of a workbook, or of a .csv file
// (the sheet is then ignored).  Rows with nothing in them are left out, and
// so are columns with nothing in them: the table's columns are those where
// some row has a value (a cell of blanks counts as empty), in the sheet's
// order; `columns`, when given, receives each one's place in the sheet
// (0 = column A).
QVector<TableRow> ReadTable(const QString &path, int sheet = 0, const ReadProgress &progress = {},
                            QVector<int> *columns = nullptr);

// A column's name as a spreadsheet program shows it: 0 = "A", 26 = "AA".
QString ColumnName(int column);

// Text of a file whose encoding is not declared: a byte-order mark decides
// (UTF-8, UTF-16); otherwise valid UTF-8 is UTF-8 and anything else GBK.
// `valid` (when given) is false when some bytes are not valid in the
// encoding chosen: they came in as U+FFFD.
QString DecodeText(const QByteArray &bytes, bool *valid = nullptr);
