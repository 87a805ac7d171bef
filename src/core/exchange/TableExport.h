#pragma once
// Writes the rows of a record set, in the set's current order, to an Excel
// workbook (.xlsx) or to a UTF-8 text table with a byte-order mark (.csv).
// The file appears whole or not at all: it is written under a temporary name
// beside the target and renamed once complete; a stopped or failed export
// leaves nothing behind.

#include <QList>
#include <QString>
#include <functional>
#include <memory>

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
bool ExportRows(RecordSet &set, const QList<ExportColumn> &columns, const QString &path, const QString &sheetName,
                const ExportProgress &progress = {});

// The same export in two threads.  The constructor, in the list's thread,
// loads the rest of the list and takes its order and columns; write() reads
// the rows and writes the file in any thread, and nothing may change the
// list's rows meanwhile; before the file replaces an older one it calls
// `unchanged`, which runs checkUnchanged() in the list's thread (and throws
// to stop).
class ExportedRows;
class ListExport {
public:
    ListExport(RecordSet &set, const QList<ExportColumn> &columns);
    ~ListExport();
    ListExport(const ListExport &) = delete;
    ListExport &operator=(const ListExport &) = delete;

    int rowCount() const;
    bool write(const QString &path, const QString &sheetName, const ExportProgress &progress,
               const std::function<void()> &unchanged) const;
    // Throws DbError when the list has closed or changed since it was taken.
    void checkUnchanged() const;

private:
    QList<ExportColumn> m_columns;
    std::unique_ptr<ExportedRows> m_rows;
};

// A workbook sheet name from any text: at most 31 characters, none of []:*?/\.
QString SafeSheetName(const QString &text);
