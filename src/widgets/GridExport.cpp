/*
 * ExportGrid first refuses an unopened or empty list. It then proposes a file in the last folder
 * used, or in Documents the first time, named from the export name and today's date. After
 * ChooseSaveFile it remembers the chosen folder and runs ExportList inside Guarded, passing the
 * grid's visible columns, and reports the record count on success. ExportList runs a ListExport as
 * cancellable LongWork, with the row count as the progress total.
 */
#include "GridExport.h"

#include "DataGrid.h"
#include "Dialogs.h"
#include "LongWork.h"
#include "RecordSet.h"

#include <QDir>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTableView>

namespace {
// Where the next export is proposed: the folder of the last one.
QString &lastFolder()
{
    static QString folder;
    return folder;
}
} // namespace

QString ProposedExportFile(const QString &listName, const QDate &day)
{
    QString name;
    // Characters barred from file names, and control characters, become '_'. For example, " a/b "
    // becomes "a_b", then '_' and the day as yyyyMMdd, then ".xlsx".
    for (QChar c : listName.trimmed())
        name.append(QStringLiteral("\\/:*?\"<>|").contains(c) || c.unicode() < 0x20 ? QChar(u'_') : c);
    if (name.isEmpty())
        name = QStringLiteral("列表");
    return name + QLatin1Char('_') + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".xlsx");
}

QList<ExportColumn> VisibleExportColumns(const DataGrid *grid)
{
    QList<ExportColumn> out;
    const QHeaderView *header = grid->view()->horizontalHeader();
    const QList<DataGrid::Column> &columns = grid->columns();
    // Walking visual positions keeps any column reordering the user made; logicalIndex maps each
    // position back to an entry of columns().
    for (int visual = 0; visual < header->count(); ++visual) {
        const int c = header->logicalIndex(visual);
        if (c < 0 || c >= columns.size() || header->isSectionHidden(c))
            continue;
        out << ExportColumn{columns[c].field, columns[c].title, header->sectionSize(c)};
    }
    return out;
}

void ExportGrid(DataGrid *grid)
{
    QWidget *owner = grid->window();
    RecordSet *set = grid->dataSet();
    if (!set || !set->isOpen() || set->isEmpty()) {
        MsgBox(owner, QStringLiteral("列表中没有可以导出的记录。"), QStringLiteral("提示"), QMessageBox::Information);
        return;
    }
    if (lastFolder().isEmpty())
        lastFolder() = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString proposed = QDir(lastFolder()).filePath(ProposedExportFile(grid->exportName(), QDate::currentDate()));
    const QString file = ChooseSaveFile(owner, QStringLiteral("导出到Excel"), proposed,
                                        QStringLiteral("Excel 工作簿 (*.xlsx);;CSV 文件，UTF-8 (*.csv)"));
    if (file.isEmpty())
        return;
    // The folder is remembered before writing starts, so it stays even if the export fails or is
    // cancelled.
    lastFolder() = QFileInfo(file).absolutePath();
    Guarded(owner, [&] {
        // The report appears only on a true result. A DbError or other exception is shown by
        // Guarded instead.
        if (ExportList(owner, *set, VisibleExportColumns(grid), file, grid->exportName()))
            MsgBox(
                owner,
                QStringLiteral("已导出 %1 条记录到：\n%2").arg(set->recordCount()).arg(QDir::toNativeSeparators(file)),
                QStringLiteral("提示"), QMessageBox::Information);
    });
}

bool ExportList(QWidget *owner, RecordSet &set, const QList<ExportColumn> &columns, const QString &file,
                const QString &listName)
{
    // The rows are read in the work's thread straight from the list's store:
    // the list is loaded whole first, and while the work runs no input
    // reaches any window, so nothing changes it; the list's thread checks
    // that before the file is put in place.
    const ListExport list(set, columns);
    LongWork::Options options;
    options.total = list.rowCount();
    options.cancellable = true;
    return LongWork::run(
        owner, QStringLiteral("正在导出“%1”……").arg(listName),
        [&](WorkControl &work) {
            // Progress reports the rows done so far, and work.step's result is handed back to the
            // writer.
            return list.write(
                file, listName, [&](int done, int) { return work.step(done); },
                [&] { work.onWindowThread([&] { list.checkUnchanged(); }); });
        },
        options);
}
