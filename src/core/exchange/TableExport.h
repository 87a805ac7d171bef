#pragma once
// Writes the rows of a record set, in the set's current order, to an Excel
// workbook (.xlsx) or to a UTF-8 text table with a byte-order mark (.csv).
// The file appears whole or not at all: it is written under a temporary name
// beside the target and renamed once complete; a stopped or failed export
// leaves nothing behind.

#include <QList>
#include <QString>
#include <functional>

class RecordSet;

struct ExportColumn {
    QString field;
    QString title;
    int widthPx = 80; // as the grid shows it
};

enum class ExportFormat { Xlsx, Csv };

// .csv (any case) is CSV; everything else is a workbook.
ExportFormat ExportFormatOf(const QString &path);

// Told how many rows are written so far; returns false to stop.
using ExportProgress = std::function<bool(int done, int total)>;

// Writes every row of `set` (loading the rest first) with `columns`.
// Numbers go out as numbers, columns whose every value is a date (or date
// and time) as dates, everything else as text.  True when the file is
// written; false when `progress` stopped it (no file is left).  Throws
// DbError when the file cannot be written, or when the list closes or
// changes meanwhile.
bool ExportRows(RecordSet &set, const QList<ExportColumn> &columns, const QString &path,
                const QString &sheetName, const ExportProgress &progress = {});

// A workbook sheet name from any text: at most 31 characters, none of []:*?/\.
QString SafeSheetName(const QString &text);
