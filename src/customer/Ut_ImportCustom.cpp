/*
 * A three-page wizard on a QStackedWidget imports customers from a file. Page 0 reads a workbook
 * sheet or CSV through ReadTable inside LongWork and previews its first rows. Page 1 gives each
 * file column a drop-down naming the customer field it fills, plus the choices for existing codes
 * and look-alike customers. Page 2 shows what ImportCustomers did and can save the skipped rows as
 * CSV. m_rows (title row first) and m_columns are replaced by every LoadSheet and read by
 * FillMapping and RzBit_ImportClick, so the order is load, Next, then Import; onImported runs only
 * after rows were written.
 */
#include "Ut_ImportCustom.h"

#include "DM.h"
#include "Dialogs.h"
#include "LongWork.h"
#include "RecordSet.h"
#include "SafeFile.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Rows shown in the preview and rows scanned to count columns, title row included.
constexpr int kPreviewRows = 20;
constexpr int kReadSteps = 1000; // the reading's progress, in thousandths
// A cell's text as the preview and the mapping page show it: drawing a text
// of a million characters takes the window seconds, every time it draws.
constexpr int kShownChars = 1000;

// Text longer than kShownChars keeps its first 1000 characters plus an ellipsis; the returned item
// is new and belongs to the table it is set into.
QTableWidgetItem *shownItem(const QString &text)
{
    return new QTableWidgetItem(text.size() > kShownChars ? text.left(kShownChars) + QStringLiteral("…") : text);
}

// Read-only tables that select whole rows, do not wrap, and are one font height plus 6 pixels per
// row.
QTableWidget *makeTable(QWidget *parent, const char *name)
{
    auto *t = named(new QTableWidget(parent), name);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setWordWrap(false);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
    return t;
}

// Quotes a field only when it holds a comma, quote, CR or LF, doubling inner quotes: a"b,c becomes
// "a""b,c". The result is UTF-8 bytes.
QByteArray csvField(const QString &text)
{
    QString t = text;
    if (t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n'))
        || t.contains(QLatin1Char('\r')))
        t = QLatin1Char('"') + t.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return t.toUtf8();
}

} // namespace

// Pages are added in the order file, mapping, report, and ShowPage's indices 0, 1 and 2 depend on
// that order. FormCreate runs last, once every widget and connection exists.
TFrm_ImportCustom::TFrm_ImportCustom(QWidget *parent) : TfrmDialog(parent)
{
    setObjectName(QStringLiteral("Frm_ImportCustom"));
    setWindowTitle(QStringLiteral("导入客户"));
    Label1->setText(QStringLiteral("从Excel或CSV文件导入客户"));
    setClientSize(720, 430);

    QWidget *area = clientArea();
    auto *outer = new QVBoxLayout(area);
    outer->setContentsMargins(12, 8, 12, 6);
    pages = named(new QStackedWidget(area), "pages");
    outer->addWidget(pages);

    // Page 1: the file and its first rows.
    auto *filePage = new QWidget;
    auto *fileLayout = new QGridLayout(filePage);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    RzEd_File = named(new FramedEdit(filePage), "RzEd_File");
    RzEd_File->setReadOnly(true);
    RzBit_Browse = named(new GlyphButton(QStringLiteral("浏览…"), filePage), "RzBit_Browse");
    RzCmb_Sheet = named(new DropDown(filePage, false), "RzCmb_Sheet");
    RzCmb_Sheet->setEnabled(false);
    grid_Preview = makeTable(filePage, "grid_Preview");
    fileLayout->addWidget(makeBuddyLabel(QStringLiteral("文件："), RzEd_File, filePage), 0, 0);
    fileLayout->addWidget(RzEd_File, 0, 1);
    fileLayout->addWidget(RzBit_Browse, 0, 2);
    fileLayout->addWidget(makeBuddyLabel(QStringLiteral("工作表："), RzCmb_Sheet, filePage), 1, 0);
    fileLayout->addWidget(RzCmb_Sheet, 1, 1);
    lbl_FileInfo = named(
        new QLabel(QStringLiteral("请选择要导入的Excel（.xlsx）或CSV文件。文件的第一行应为列标题。"), filePage),
        "lbl_FileInfo");
    fileLayout->addWidget(lbl_FileInfo, 2, 0, 1, 3);
    fileLayout->addWidget(grid_Preview, 3, 0, 1, 3);
    fileLayout->setRowStretch(3, 1);
    fileLayout->setColumnStretch(1, 1);
    pages->addWidget(filePage);

    // Page 2: columns to fields, and the two choices.
    auto *mapPage = new QWidget;
    auto *mapLayout = new QGridLayout(mapPage);
    mapLayout->setContentsMargins(0, 0, 0, 0);
    grid_Map = makeTable(mapPage, "grid_Map");
    grid_Map->setColumnCount(3);
    grid_Map->setHorizontalHeaderLabels(
        {QStringLiteral("文件中的列"), QStringLiteral("第一行数据"), QStringLiteral("导入为")});
    grid_Map->setSelectionMode(QAbstractItemView::NoSelection);
    grid_Map->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid_Map->verticalHeader()->setDefaultSectionSize(grid_Map->fontMetrics().height() + 12);
    auto *existing = new StyledGroupBox(QStringLiteral("客户编号已存在时"), mapPage);
    RzRad_SkipExisting = named(new QRadioButton(QStringLiteral("跳过该行"), existing), "RzRad_SkipExisting");
    RzRad_UpdateExisting = named(new QRadioButton(QStringLiteral("更新该客户"), existing), "RzRad_UpdateExisting");
    // By default an existing code skips its row.
    RzRad_SkipExisting->setChecked(true);
    auto *existingLayout = new QVBoxLayout(existing);
    existingLayout->addWidget(RzRad_SkipExisting);
    existingLayout->addWidget(RzRad_UpdateExisting);
    auto *alike = new StyledGroupBox(QStringLiteral("名称或电话与已有客户相似时"), mapPage);
    RzRad_ImportAlike = named(new QRadioButton(QStringLiteral("照样导入"), alike), "RzRad_ImportAlike");
    RzRad_SkipAlike = named(new QRadioButton(QStringLiteral("跳过并列在报告中"), alike), "RzRad_SkipAlike");
    // By default a look-alike customer is skipped and reported.
    RzRad_SkipAlike->setChecked(true);
    auto *alikeLayout = new QVBoxLayout(alike);
    alikeLayout->addWidget(RzRad_ImportAlike);
    alikeLayout->addWidget(RzRad_SkipAlike);
    mapLayout->addWidget(
        new QLabel(QStringLiteral("请为每一列选择对应的客户字段（标题相同的列已自动对应）："), mapPage), 0, 0, 1, 2);
    mapLayout->addWidget(grid_Map, 1, 0, 1, 2);
    mapLayout->addWidget(existing, 2, 0);
    mapLayout->addWidget(alike, 2, 1);
    mapLayout->setRowStretch(1, 1);
    pages->addWidget(mapPage);

    // Page 3: what happened.
    auto *reportPage = new QWidget;
    auto *reportLayout = new QVBoxLayout(reportPage);
    reportLayout->setContentsMargins(0, 0, 0, 0);
    lbl_Summary = named(new QLabel(reportPage), "lbl_Summary");
    lbl_Summary->setWordWrap(true);
    grid_Report = makeTable(reportPage, "grid_Report");
    grid_Report->setColumnCount(2);
    grid_Report->setHorizontalHeaderLabels({QStringLiteral("行号"), QStringLiteral("原因")});
    grid_Report->horizontalHeader()->setStretchLastSection(true);
    grid_Report->setColumnWidth(0, 60);
    grid_Report->verticalHeader()->hide();
    RzBit_SaveReport = named(new GlyphButton(QStringLiteral("保存报告…"), reportPage), "RzBit_SaveReport");
    auto *saveRow = new QHBoxLayout;
    saveRow->addStretch(1);
    saveRow->addWidget(RzBit_SaveReport);
    reportLayout->addWidget(lbl_Summary);
    reportLayout->addWidget(grid_Report, 1);
    reportLayout->addLayout(saveRow);
    pages->addWidget(reportPage);

    RzBit_Back = named(new GlyphButton(QStringLiteral("上一步")), "RzBit_Back");
    RzBit_Next = named(new GlyphButton(QStringLiteral("下一步")), "RzBit_Next");
    RzBit_Import = named(new GlyphButton(QStringLiteral("开始导入")), "RzBit_Import");
    addFooterButton(RzBit_Back);
    addFooterButton(RzBit_Next);
    addFooterButton(RzBit_Import);

    connect(RzBit_Browse, &QPushButton::clicked, this, &TFrm_ImportCustom::RzBit_BrowseClick);
    connect(RzCmb_Sheet, &DropDown::changedByUser, this, &TFrm_ImportCustom::RzCmb_SheetChange);
    connect(RzBit_Next, &QPushButton::clicked, this, &TFrm_ImportCustom::RzBit_NextClick);
    connect(RzBit_Back, &QPushButton::clicked, this, &TFrm_ImportCustom::RzBit_BackClick);
    connect(RzBit_Import, &QPushButton::clicked, this, &TFrm_ImportCustom::RzBit_ImportClick);
    connect(RzBit_SaveReport, &QPushButton::clicked, this, &TFrm_ImportCustom::RzBit_SaveReportClick);
    // m_rows is still empty here, so Next starts disabled.
    ShowPage(0);
    FormCreate();
}

// Back and Import show only on the mapping page and Next only on the file page, so the report page
// shows none of the three. Next needs a title row plus at least one data row.
void TFrm_ImportCustom::ShowPage(int page)
{
    pages->setCurrentIndex(page);
    RzBit_Back->setVisible(page == 1);
    RzBit_Next->setVisible(page == 0);
    RzBit_Next->setEnabled(m_rows.size() >= 2);
    RzBit_Import->setVisible(page == 1);
}

void TFrm_ImportCustom::RzBit_BrowseClick()
{
    // Browsing starts in the home folder until a file is loaded, then in that file's folder.
    const QString start = m_file.isEmpty() ? QDir::homePath() : QFileInfo(m_file).absolutePath();
    const QString file = ChooseOpenFile(this, QStringLiteral("选择要导入的文件"), start,
                                        QStringLiteral("Excel 或 CSV 文件 (*.xlsx *.csv);;所有文件 (*)"));
    if (!file.isEmpty())
        LoadFile(file);
}

// A workbook's sheet names are read first; one without sheets throws inside Guarded, ok stays
// false, and the previous file and rows stay as they were. A CSV leaves the sheet list empty. The
// result is true when at least one row, even only the title, was read.
bool TFrm_ImportCustom::LoadFile(const QString &path)
{
    QStringList sheets;
    bool ok = false;
    Guarded(this, [&] {
        if (IsWorkbookFile(path)) {
            sheets = WorkbookSheetNames(path);
            if (sheets.isEmpty())
                throw DbError(QStringLiteral("工作簿中没有工作表。"));
        }
        ok = true;
    });
    if (!ok)
        return false;
    m_file = path;
    RzEd_File->setText(QDir::toNativeSeparators(path));
    {
        // The blocker keeps the clear and the refill from emitting the combo's signals, so the
        // sheet is read once, by the LoadSheet below.
        const QSignalBlocker quiet(RzCmb_Sheet);
        RzCmb_Sheet->clear();
        RzCmb_Sheet->addItems(sheets);
        // The sheet choice is offered only when there is more than one sheet.
        RzCmb_Sheet->setEnabled(sheets.size() > 1);
    }
    LoadSheet(0);
    return !m_rows.isEmpty();
}

void TFrm_ImportCustom::RzCmb_SheetChange()
{
    LoadSheet(RzCmb_Sheet->currentIndex());
}

void TFrm_ImportCustom::LoadSheet(int sheet)
{
    // Clearing first means a failed or cancelled read leaves no rows, and ShowPage then disables
    // Next.
    m_rows.clear();
    m_columns.clear();
    grid_Preview->clear();
    grid_Preview->setRowCount(0);
    grid_Preview->setColumnCount(0);
    bool cancelled = false;
    Guarded(this, [&] {
        // A large workbook takes a while: the window keeps answering, and
        // "取消" stops the reading.
        struct Table {
            QVector<TableRow> rows;
            QVector<int> columns;
        };
        LongWork::Options options;
        options.total = kReadSteps;
        options.cancellable = true;
        try {
            Table read = LongWork::run(
                this, QStringLiteral("正在读取文件……"),
                [file = m_file, sheet](WorkControl &work) {
                    Table t;
                    t.rows = ReadTable(
                        file, qMax(sheet, 0),
                        [&](qint64 done, qint64 total) {
                            // Progress is scaled to thousandths: 3 done of 12 gives step 250. A
                            // total of 0 counts as 1 to avoid dividing by zero. The step's result
                            // goes back to ReadTable.
                            return work.step(int(done * kReadSteps / std::max<qint64>(total, 1)));
                        },
                        &t.columns);
                    return t;
                },
                options);
            m_rows = std::move(read.rows);
            m_columns = std::move(read.columns);
        } catch (const ReadCancelled &) {
            cancelled = true;
        }
    });
    // The column count is the widest of the previewed rows only, so wider rows further down do not
    // add columns.
    const int shown = std::min<int>(kPreviewRows, m_rows.size());
    int columns = 0;
    for (int r = 0; r < shown; ++r)
        columns = std::max<int>(columns, m_rows[r].cells.size());
    grid_Preview->setColumnCount(columns);
    grid_Preview->setRowCount(shown);
    QStringList letters, numbers;
    for (int c = 0; c < columns; ++c)
        letters << ColumnName(m_columns.value(c, c));
    grid_Preview->setHorizontalHeaderLabels(letters);
    for (int r = 0; r < shown; ++r) {
        // The row header shows the row's own number from the file, not its place in the list.
        numbers << QString::number(m_rows[r].number);
        for (int c = 0; c < m_rows[r].cells.size(); ++c)
            grid_Preview->setItem(r, c, shownItem(m_rows[r].cells[c]));
    }
    grid_Preview->setVerticalHeaderLabels(numbers);
    // Said in the page rather than in a box: a workbook's first sheet is
    // often not the one with the customers.
    if (cancelled)
        lbl_FileInfo->setText(QStringLiteral("已取消读取文件。"));
    else if (m_rows.size() < 2)
        lbl_FileInfo->setText(QStringLiteral("这里没有可以导入的数据行（第一行应为列标题）。"));
    else
        lbl_FileInfo->setText(
            QStringLiteral("第一行为列标题，其下共 %1 行数据。以下是前 %2 行：").arg(m_rows.size() - 1).arg(shown));
    // Called again so Next's enabled state follows the new row count.
    ShowPage(0);
}

void TFrm_ImportCustom::RzBit_NextClick()
{
    // Needs the title row and at least one data row, as FillMapping reads m_rows[1].
    if (m_rows.size() < 2)
        return;
    FillMapping();
    ShowPage(1);
}

void TFrm_ImportCustom::RzBit_BackClick()
{
    ShowPage(0);
}

// Rebuilds every drop-down each time Next is pressed, so earlier choices are lost. Columns are
// counted as in the preview. A blank title shows as a placeholder naming its sheet column. The
// second column shows the first data row's cell.
void TFrm_ImportCustom::FillMapping()
{
    const TableRow &titles = m_rows.first();
    int columns = 0;
    for (int r = 0; r < std::min<int>(kPreviewRows, m_rows.size()); ++r)
        columns = std::max<int>(columns, m_rows[r].cells.size());
    grid_Map->setRowCount(columns);
    QStringList used;
    for (int c = 0; c < columns; ++c) {
        const QString title = titles.cells.value(c).trimmed();
        grid_Map->setItem(
            c, 0,
            shownItem(title.isEmpty() ? QStringLiteral("（第%1列）").arg(ColumnName(m_columns.value(c, c))) : title));
        grid_Map->setItem(c, 1, shownItem(m_rows[1].cells.value(c)));
        auto *box = new DropDown(grid_Map, false);
        box->setObjectName(QStringLiteral("cmb_Field%1").arg(c));
        // The first item, with an empty value, leaves the column out of the import.
        box->addItemWithValue(QStringLiteral("（不导入）"), QString());
        for (const CustomerField &f : CustomerImportFields())
            box->addItemWithValue(f.title, f.field);
        const QString field = AutoMappedField(title);
        // Only the first column whose title maps to a field gets it: with two columns titled
        // alike, the second stays unimported.
        if (!field.isEmpty() && !used.contains(field)) {
            box->setText(CustomerFieldTitle(field));
            used << field;
        }
        grid_Map->setCellWidget(c, 2, box);
    }
}

DropDown *TFrm_ImportCustom::mappingBox(int column) const
{
    // nullptr when the row has no drop-down.
    return qobject_cast<DropDown *>(grid_Map->cellWidget(column, 2));
}

// One entry per mapping row, in column order, with an empty string for a column that is not
// imported.
QStringList TFrm_ImportCustom::Mapping() const
{
    QStringList mapping;
    for (int c = 0; c < grid_Map->rowCount(); ++c)
        mapping << (mappingBox(c) ? mappingBox(c)->value() : QString());
    return mapping;
}

void TFrm_ImportCustom::RzBit_ImportClick()
{
    const QStringList mapping = Mapping();
    for (const CustomerField &f : CustomerImportFields()) {
        // Two columns set to the same field stop the import here, before anything is written.
        if (mapping.count(f.field) > 1) {
            MsgBox(this, QStringLiteral("有多个列对应“%1”，请只保留一个。").arg(f.title), QStringLiteral("提示"),
                   QMessageBox::Information);
            return;
        }
    }
    // A customer name column is required.
    if (!mapping.contains(QStringLiteral("CustomName"))) {
        MsgBox(this, QStringLiteral("请指定“客户名称”对应的列。"), QStringLiteral("提示"), QMessageBox::Information);
        return;
    }
    CustomerImportOptions options;
    options.updateExisting = RzRad_UpdateExisting->isChecked();
    options.skipLookAlike = RzRad_SkipAlike->isChecked();
    // The title row is left out; progress counts one step per data row.
    const QVector<TableRow> records = m_rows.mid(1);
    bool done = false;
    Guarded(this, [&] {
        // A list still loading holds a read lock that would keep the commit
        // waiting; the lists belong to this thread, not to the import's.
        RecordSet::completePendingFetches();
        LongWork::Options progress;
        progress.total = int(records.size());
        progress.cancellable = true;
        result = LongWork::run(
            this, QStringLiteral("正在导入客户……"),
            [&, connStr = sConnStr](WorkControl &work) {
                // The total passed to the callback is ignored; the row count is already the
                // progress total.
                return ImportCustomers(connStr, records, mapping, options, [&](int n, int) { return work.step(n); });
            },
            progress);
        done = true;
    });
    // An error caught by Guarded leaves the wizard on the mapping page.
    if (!done)
        return;
    if (result.cancelled) {
        MsgBox(this, QStringLiteral("导入已取消，没有写入任何数据。"), QStringLiteral("提示"),
               QMessageBox::Information);
        return;
    }
    // ifImported is set only when something was inserted or updated; skipped rows alone do not
    // count.
    ifImported = result.inserted + result.updated > 0;
    lbl_Summary->setText(QStringLiteral("导入完成：新增 %1 个客户，更新 %2 个客户，跳过 %3 行。")
                             .arg(result.inserted)
                             .arg(result.updated)
                             .arg(result.skipped)
                         + (result.problems.isEmpty() ? QString() : QStringLiteral("跳过的行及原因如下：")));
    grid_Report->setRowCount(int(result.problems.size()));
    for (int i = 0; i < result.problems.size(); ++i) {
        grid_Report->setItem(i, 0, new QTableWidgetItem(QString::number(result.problems[i].row)));
        // The table shows shortened reasons, while the saved report has them whole.
        grid_Report->setItem(i, 1, shownItem(result.problems[i].reason)); // the saved report has it whole
    }
    // Saving is offered only when there are skipped rows to list.
    RzBit_SaveReport->setEnabled(!result.problems.isEmpty());
    ShowPage(2);
    // The callback is optional and runs only when rows were written.
    if (ifImported && onImported)
        onImported();
}

void TFrm_ImportCustom::RzBit_SaveReportClick()
{
    // The proposed name sits in the source file's folder and carries today's date as yyyyMMdd.
    const QString proposed =
        QDir(QFileInfo(m_file).absolutePath())
            .filePath(QStringLiteral("导入报告_%1.csv").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
    const QString file = ChooseSaveFile(this, QStringLiteral("保存导入报告"), proposed,
                                        QStringLiteral("CSV 文件 (*.csv);;文本文件 (*.txt)"));
    if (file.isEmpty())
        return;
    // The report's rows are the file's: replaced by it, there would be nothing to look them up in.
    const QString source = QFileInfo(m_file).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist, so a new name never matches, and
    // an empty source is never compared.
    if (!source.isEmpty() && QFileInfo(file).canonicalFilePath() == source) {
        ShowError(this, QStringLiteral("无法保存报告：%1\n这是正在导入的文件，报告不能保存在它上面。请换一个文件名。")
                            .arg(QDir::toNativeSeparators(file)));
        return;
    }
    // A UTF-8 byte-order mark starts the file, followed by a title line and one CRLF-ended line
    // per skipped row.
    QByteArray out("\xEF\xBB\xBF");
    out += csvField(QStringLiteral("行号")) + ',' + csvField(QStringLiteral("原因")) + "\r\n";
    for (const ImportProblem &p : result.problems)
        out += QByteArray::number(p.row) + ',' + csvField(p.reason) + "\r\n";
    SafeFile report(file);
    // The chain stops at the first failing step, and that step's errorString is shown.
    if (!report.open() || !report.write(out) || !report.commit())
        ShowError(this,
                  QStringLiteral("无法保存报告：%1\n%2").arg(QDir::toNativeSeparators(file), report.errorString()));
}
