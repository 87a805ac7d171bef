#pragma once
// Export of a grid's list to Excel or CSV: asks for the file (proposing a
// name from the list and the date), writes the rows in the grid's order with
// its visible columns, titles and widths, shows progress, and reports.

#include "TableExport.h"

#include <QDate>
#include <QList>
#include <QString>

class DataGrid;
class QWidget;
class RecordSet;

// "客户列表_20261213.xlsx": the list's name (made safe for a file name) and the day.
QString ProposedExportFile(const QString &listName, const QDate &day);
// The columns the grid shows, left to right, with their current widths.
QList<ExportColumn> VisibleExportColumns(const DataGrid *grid);
// The whole export as the operator starts it from the grid.
void ExportGrid(DataGrid *grid);
// Writes `set` with `columns` to `file` as long work of `owner` ("取消"
// stops it); true when the file is written.  Throws DbError.
bool ExportList(QWidget *owner, RecordSet &set, const QList<ExportColumn> &columns, const QString &file,
                const QString &listName);
