/*
 * Builds the statistics window: a bar of period dates and three dictionary drop-downs above a tab
 * control of StatPage widgets, each showing a chart beside a read-only grid over the same query
 * rows. Every change to the period, the dates, a filter, the tab or a page's view ends in
 * RefreshPage. RefreshPage does nothing until FormShow sets m_ready; after that, the shown page
 * runs stats::statement for currentFilter() and rebuilds its columns and chart from the fetched
 * rows. The save, print and PDF buttons all read the shown page. PrintPage lays its title,
 * conditions, chart and table out on any paged device, and file output goes through SafeFile.
 */
#include "Ut_Statistics.h"

#include "DM.h"
#include "Dialogs.h"
#include "GuiRoutines.h"
#include "SafeFile.h"
#include "StatCharts.h"
#include "Styling.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>
#include <numeric>

using stats::View;

namespace {

std::function<bool(QPrinter *)> &printHook()
{
    // A function-local static, so the hook exists on first use. It stays empty until setPrintHook
    // assigns one, and while it is empty RzBit_PrintClick shows the real print dialog.
    static std::function<bool(QPrinter *)> hook;
    return hook;
}

// Each filter drop-down gets an extra first item with this value. currentFilter and filterText
// recognise that item by index 0, not by comparing this value.
const QString kAll = QStringLiteral("0"); // the value of every filter's "all" item

// The five sales views share one note. Any view not listed falls to the default note, which says
// customer distribution is not limited by the period.
QString noteFor(View view)
{
    switch (view) {
    case View::SalesByMonth:
    case View::SalesByMan:
    case View::SalesByGoods:
    case View::SalesByIndustry:
    case View::SalesByProvince:
        return QStringLiteral("按购买时间统计；成交金额 = 单价 × 数量；业务员指成交记录的经手人。");
    case View::QuotesToTrades:
        return QStringLiteral("统计期间内各产品的报价次数与成交笔数；成交率 = 成交笔数 ÷ 报价次数。");
    case View::FollowsByWeek: return QStringLiteral("按跟进日期统计，每周从周一算起；业务员指跟进人。");
    case View::AfterSalesByMonth:
        return QStringLiteral("按回访日期与投诉日期统计；未处理投诉指没有投诉结果或没有处理日期的投诉；"
                              "业务员指回访人与接待人员。");
    case View::NewCustomersByMonth:
        return QStringLiteral("客户资料没有录入日期：按自动生成的客户编号中的录入时间统计，"
                              "手工编号的客户不计入。");
    default: return QStringLiteral("客户资料没有录入日期，客户分布不受统计期间限制；业务员指客户的业务员。");
    }
}

} // namespace

// ---------------------------------------------------------------------------

StatPage::StatPage(const QList<QPair<View, QString>> &views, QWidget *parent) : QWidget(parent), m_views(views)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    auto *bar = new QHBoxLayout;
    // Each item carries the View enum as a number, but view() and viewCaption() read m_views by
    // index, so items must stay in the order of `views`.
    cmb_View = named(new DropDown(this, false), "cmb_View");
    for (const auto &v : views)
        cmb_View->addItemWithValue(v.second, QString::number(int(v.first)));
    cmb_View->setMinimumWidth(140);
    auto *viewLabel = makeBuddyLabel(QStringLiteral("统计方式："), cmb_View, this);
    bar->addWidget(viewLabel);
    bar->addWidget(cmb_View);
    // With a single view, the chooser and its label are hidden and the note takes the rest of the
    // bar.
    viewLabel->setVisible(views.size() > 1);
    cmb_View->setVisible(views.size() > 1);
    lbl_Note = named(new QLabel(this), "lbl_Note");
    lbl_Note->setWordWrap(true);
    QPalette p = lbl_Note->palette();
    p.setColor(QPalette::WindowText, QColor(90, 90, 90));
    lbl_Note->setPalette(p);
    bar->addWidget(lbl_Note, 1);
    layout->addLayout(bar);

    auto *split = new QSplitter(Qt::Horizontal, this);
    chartView = named(new QChartView(split), "chartView");
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setMinimumSize(360, 260);
    chartView->setFrameShape(QFrame::StyledPanel);
    lbl_NoData = named(new QLabel(QStringLiteral("没有数据"), chartView), "lbl_NoData");
    lbl_NoData->setFont(style::uiFont(16, true));
    lbl_NoData->setAlignment(Qt::AlignCenter);
    QPalette np = lbl_NoData->palette();
    np.setColor(QPalette::WindowText, QColor(128, 128, 128));
    lbl_NoData->setPalette(np);
    lbl_NoData->hide();
    // The filter lets lbl_NoData, a child of chartView, be stretched over it on every resize (see
    // eventFilter).
    chartView->installEventFilter(this);

    rows = new RecordSet(this);
    rows->setObjectName(QStringLiteral("rows"));
    grid = named(new DataGrid(split), "grid");
    grid->setReadOnly(true);
    grid->setFindEnabled(true);
    grid->setFooterVisible(true);
    grid->setDataSet(rows);
    split->addWidget(chartView);
    split->addWidget(grid);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    split->setSizes({600, 400});
    layout->addWidget(split, 1);

    // A change of view is only re-emitted as viewChanged; the page does not rerun itself, the
    // window's RefreshPage does.
    connect(cmb_View, qOverload<int>(&QComboBox::currentIndexChanged), this, &StatPage::viewChanged);
}

View StatPage::view() const
{
    // currentIndex is -1 for an empty chooser and is clamped to 0. QList::value returns a default
    // pair instead of reading past the end when m_views is empty.
    return m_views.value(std::max(0, cmb_View->currentIndex())).first;
}

QString StatPage::viewCaption() const
{
    return m_views.value(std::max(0, cmb_View->currentIndex())).second;
}

void StatPage::run(const stats::Filter &filter)
{
    const View v = view();
    lbl_Note->setText(noteFor(v));
    QList<DataGrid::Column> cols;
    bool first = true;
    // Columns come from stats::columns. Only the first one gets a text footer, whose count is
    // filled in once the query has run.
    for (const auto &c : stats::columns(v)) {
        DataGrid::Column col{QString::fromLatin1(c.field), c.title, c.width, true};
        if (first) {
            col.footer = DataGrid::Footer::Text;
            col.footerText = QStringLiteral("共%1项");
        }
        first = false;
        cols << col;
    }
    rows->close();
    grid->setColumns(cols);
    const stats::Statement s = stats::statement(v, filter);
    rows->setSql(s.sql, s.params);
    rows->open();
    // Every row is fetched, so recordCount covers the whole result; the footer, the chart, the
    // no-data label and PrintPage's row loop all rely on it.
    rows->fetchAll();
    // The footer names how many rows there are under the first column.
    cols.first().footerText = QStringLiteral("共%1项").arg(rows->recordCount());
    // setColumns runs a second time only to carry the counted footer, e.g. 12 rows give 共12项.
    grid->setColumns(cols);
    // Column 0 keeps the resize mode setColumns gave it; the other columns become resizable by the
    // operator.
    for (int c = 1; c < cols.size(); ++c)
        grid->view()->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Interactive);

    // QChartView hands back ownership of the chart it replaces rather than deleting it, so the old
    // chart is deleted here after the new one is installed. The inequality check keeps a chart
    // that is still shown from being deleted.
    QChart *old = chartView->chart();
    QChart *chart = stats::buildChart(v, rows);
    chart->setTitle(viewCaption());
    chart->setTitleFont(style::uiFont(14, true));
    chartView->setChart(chart);
    if (old && old != chart)
        delete old;
    // The overlay shows only for an empty result; its geometry is set here as well as on resize,
    // so it covers the view even before the first resize event.
    lbl_NoData->setVisible(rows->recordCount() == 0);
    lbl_NoData->setGeometry(chartView->rect());
}

bool StatPage::eventFilter(QObject *watched, QEvent *event)
{
    // Keeps the overlay the same size as the chart view; the event itself is passed on unchanged.
    if (watched == chartView && event->type() == QEvent::Resize)
        lbl_NoData->setGeometry(chartView->rect());
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

TFrm_Statistics::TFrm_Statistics(QWidget *parent) : TfrmDialog(parent)
{
    setObjectName(QStringLiteral("Frm_Statistics"));
    setWindowTitle(QStringLiteral("统计分析"));
    Label1->setText(QStringLiteral("统计分析"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(1040, 660);
    setMinimumSize(860, 560);

    auto *layout = new QVBoxLayout(clientArea());
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(6);

    auto *bar = new StyledGroupBox(QStringLiteral("统计条件"), clientArea());
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 6);
    RzCmb_Period = named(new DropDown(bar, false), "RzCmb_Period");
    // RzCmb_PeriodChange casts the item index, not the value, to stats::Period, and datesEdited
    // selects index int(Period::Custom), so the order of these items must match that enum.
    RzCmb_Period->addItemWithValue(QStringLiteral("本月"), QStringLiteral("0"));
    RzCmb_Period->addItemWithValue(QStringLiteral("本季度"), QStringLiteral("1"));
    RzCmb_Period->addItemWithValue(QStringLiteral("本年"), QStringLiteral("2"));
    RzCmb_Period->addItemWithValue(QStringLiteral("自定义"), QStringLiteral("3"));
    RzDTP_From = named(new DatePicker(bar), "RzDTP_From");
    RzDTP_To = named(new DatePicker(bar), "RzDTP_To");
    RzCmb_YWY = named(new DropDown(bar, false), "RzCmb_YWY");
    RzCmb_Trade = named(new DropDown(bar, false), "RzCmb_Trade");
    RzCmb_Prov = named(new DropDown(bar, false), "RzCmb_Prov");
    for (DropDown *d : {RzCmb_YWY, RzCmb_Trade, RzCmb_Prov})
        d->setMinimumWidth(110);
    barLayout->addWidget(makeBuddyLabel(QStringLiteral("统计期间："), RzCmb_Period, bar));
    barLayout->addWidget(RzCmb_Period);
    barLayout->addWidget(RzDTP_From);
    barLayout->addWidget(makeBuddyLabel(QStringLiteral("至"), RzDTP_To, bar));
    barLayout->addWidget(RzDTP_To);
    barLayout->addSpacing(12);
    barLayout->addWidget(makeBuddyLabel(QStringLiteral("业务员："), RzCmb_YWY, bar));
    barLayout->addWidget(RzCmb_YWY);
    barLayout->addWidget(makeBuddyLabel(QStringLiteral("所属行业："), RzCmb_Trade, bar));
    barLayout->addWidget(RzCmb_Trade);
    barLayout->addWidget(makeBuddyLabel(QStringLiteral("所属省份："), RzCmb_Prov, bar));
    barLayout->addWidget(RzCmb_Prov);
    barLayout->addStretch(1);
    layout->addWidget(bar);

    RzPageCtr_Stat = named(new PageControl(clientArea()), "RzPageCtr_Stat");
    Page_Sales = named(new StatPage({{View::SalesByMonth, QStringLiteral("按月份")},
                                     {View::SalesByMan, QStringLiteral("按业务员")},
                                     {View::SalesByGoods, QStringLiteral("按产品")},
                                     {View::SalesByIndustry, QStringLiteral("按行业")},
                                     {View::SalesByProvince, QStringLiteral("按省份")}}),
                       "Page_Sales");
    Page_Quote = named(new StatPage({{View::QuotesToTrades, QStringLiteral("各产品报价与成交")}}), "Page_Quote");
    Page_Activity = named(new StatPage({{View::FollowsByWeek, QStringLiteral("每周跟进(按业务员)")},
                                        {View::AfterSalesByMonth, QStringLiteral("每月回访与投诉")}}),
                          "Page_Activity");
    Page_Custom = named(new StatPage({{View::CustomersByIndustry, QStringLiteral("按行业")},
                                      {View::CustomersByKind, QStringLiteral("按客户类型")},
                                      {View::CustomersBySource, QStringLiteral("按客户来源")},
                                      {View::CustomersByProvince, QStringLiteral("按省份")},
                                      {View::NewCustomersByMonth, QStringLiteral("每月新增客户")}}),
                        "Page_Custom");
    RzPageCtr_Stat->addTab(Page_Sales, QStringLiteral("销售统计"));
    RzPageCtr_Stat->addTab(Page_Quote, QStringLiteral("报价成交"));
    RzPageCtr_Stat->addTab(Page_Activity, QStringLiteral("业务活动"));
    RzPageCtr_Stat->addTab(Page_Custom, QStringLiteral("客户分布"));
    layout->addWidget(RzPageCtr_Stat, 1);

    RzBit_SavePic = named(new GlyphButton(QStringLiteral("保存图表")), "RzBit_SavePic");
    RzBit_SavePic->setToolTip(QStringLiteral("把当前图表保存为PNG图片"));
    RzBit_Print = named(new GlyphButton(QStringLiteral("打印")), "RzBit_Print");
    RzBit_Print->setToolTip(QStringLiteral("打印当前页的图表和表格"));
    RzBit_Pdf = named(new GlyphButton(QStringLiteral("导出PDF")), "RzBit_Pdf");
    RzBit_Pdf->setToolTip(QStringLiteral("把当前页的图表和表格保存为PDF文件"));
    addFooterButton(RzBit_SavePic);
    addFooterButton(RzBit_Print);
    addFooterButton(RzBit_Pdf);

    connect(RzCmb_Period, qOverload<int>(&QComboBox::currentIndexChanged), this, &TFrm_Statistics::RzCmb_PeriodChange);
    for (DatePicker *d : {RzDTP_From, RzDTP_To})
        connect(d, &QDateEdit::dateChanged, this, &TFrm_Statistics::datesEdited);
    // Filter changes, tab switches and each page's view change all rerun only the shown page. A
    // hidden page keeps its old result until it is shown, when currentChanged reruns it with the
    // current conditions.
    for (DropDown *d : {RzCmb_YWY, RzCmb_Trade, RzCmb_Prov})
        connect(d, qOverload<int>(&QComboBox::currentIndexChanged), this, &TFrm_Statistics::RefreshPage);
    connect(RzPageCtr_Stat, &QTabWidget::currentChanged, this, &TFrm_Statistics::RefreshPage);
    for (StatPage *p : {Page_Sales, Page_Quote, Page_Activity, Page_Custom})
        connect(p, &StatPage::viewChanged, this, &TFrm_Statistics::RefreshPage);
    connect(RzBit_SavePic, &QPushButton::clicked, this, &TFrm_Statistics::RzBit_SavePicClick);
    connect(RzBit_Print, &QPushButton::clicked, this, &TFrm_Statistics::RzBit_PrintClick);
    connect(RzBit_Pdf, &QPushButton::clicked, this, &TFrm_Statistics::RzBit_PdfClick);

    // Filled here, not on showing, so that the opener may set conditions
    // before the window runs its first page.
    Guarded(this, [&] {
        // Each list starts with an "all" item whose value is kAll. Provinces are the top-level
        // D_AreaTree rows (PerNo=0) in ID order, with AreaName as both text and value.
        FillList(sConnStr, DictListSql(QStringLiteral("D_YWY")), RzCmb_YWY, QStringLiteral("-全部业务员-"), kAll);
        FillList(sConnStr, DictListSql(QStringLiteral("D_SSHY")), RzCmb_Trade, QStringLiteral("-全部行业-"), kAll);
        FillList(sConnStr, QStringLiteral("select AreaName,AreaName from D_AreaTree where PerNo=0 order by ID"),
                 RzCmb_Prov, QStringLiteral("-全部省份-"), kAll);
    });
    // Fills the dates from the default period; the RefreshPage inside it returns early because
    // m_ready is still false.
    RzCmb_PeriodChange();
    FormCreate();
}

void TFrm_Statistics::FormShow()
{
    // m_ready is first set here, so the first query runs when the window shows, with any
    // conditions the opener set after construction.
    m_ready = true;
    RefreshPage();
}

stats::Filter TFrm_Statistics::currentFilter() const
{
    stats::Filter f;
    f.from = RzDTP_From->dateValue();
    f.to = RzDTP_To->dateValue();
    // Index 0 is the "all" item and maps to an empty string; a chosen item contributes its shown
    // text, not its value.
    auto chosen = [](const DropDown *d) { return d->currentIndex() > 0 ? d->currentText() : QString(); };
    f.salesMan = chosen(RzCmb_YWY);
    f.industry = chosen(RzCmb_Trade);
    f.province = chosen(RzCmb_Prov);
    return f;
}

StatPage *TFrm_Statistics::currentPage() const
{
    return qobject_cast<StatPage *>(RzPageCtr_Stat->currentWidget());
}

void TFrm_Statistics::RefreshPage()
{
    if (!m_ready)
        return;
    // Only currentPage() is run; run() rebuilds that page's columns, query and chart from scratch.
    Guarded(this, [&] { currentPage()->run(currentFilter()); });
}

void TFrm_Statistics::RzCmb_PeriodChange()
{
    // An empty chooser (index -1) is clamped to the first period.
    const auto period = stats::Period(std::max(0, RzCmb_Period->currentIndex()));
    if (period != stats::Period::Custom) {
        const auto range = stats::periodRange(period, QDate::currentDate());
        // Picker signals are blocked while both dates change; otherwise each change would call
        // datesEdited, switch the period to custom and refresh once per date.
        const QSignalBlocker a(RzDTP_From), b(RzDTP_To);
        RzDTP_From->setDateValue(range.first);
        RzDTP_To->setDateValue(range.second);
    }
    RefreshPage();
}

void TFrm_Statistics::datesEdited()
{
    {
        // Blocked so that selecting the custom item does not call RzCmb_PeriodChange and refresh
        // again. The blocker ends with the inner scope, before RefreshPage runs.
        const QSignalBlocker quiet(RzCmb_Period);
        RzCmb_Period->setCurrentIndex(int(stats::Period::Custom));
    }
    RefreshPage();
}

QString TFrm_Statistics::filterText() const
{
    // For example, with a salesman and a province chosen, their names are joined by a full-width
    // comma; with nothing chosen, the result is 全部.
    QStringList parts;
    for (const DropDown *d : {RzCmb_YWY, RzCmb_Trade, RzCmb_Prov})
        if (d->currentIndex() > 0)
            parts << d->currentText();
    return parts.isEmpty() ? QStringLiteral("全部") : parts.join(QStringLiteral("，"));
}

void TFrm_Statistics::RzBit_SavePicClick()
{
    const QString start = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                              .filePath(QStringLiteral("统计图表.png"));
    QString file = ChooseSaveFile(this, QStringLiteral("保存图表"), start, QStringLiteral("PNG 图片 (*.png)"));
    if (file.isEmpty())
        return;
    // A name typed without an extension gets .png; a name with any other extension is kept as
    // typed.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".png");
    // Through a temporary beside the file: a full disk leaves the older
    // picture as it was and is reported, never a short file as saved.
    SafeFile out(file);
    // Short-circuit order: the chart is grabbed and saved only if the temporary opened, and it is
    // committed only if the PNG was written. The grab is the chart view as it is on screen, at its
    // current size.
    const bool saved = out.open() && currentPage()->chartView->grab().save(out.device(), "PNG") && out.commit();
    if (!saved) {
        ShowError(this, QStringLiteral("图表保存失败：%1\n%2").arg(QDir::toNativeSeparators(file), out.errorString()));
        return;
    }
    MsgBox(this, QStringLiteral("图表已保存到：") + QDir::toNativeSeparators(file), QStringLiteral("提示"),
           QMessageBox::Information);
}

void TFrm_Statistics::RzBit_PrintClick()
{
    // HighResolution makes the printer's logical DPI its real resolution, which PrintPage uses to
    // turn points into device pixels.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(QStringLiteral("统计分析"));
    // With a hook set, the hook gets the configured printer instead of a dialog, and a false
    // return cancels just as a rejected dialog does.
    if (printHook()) {
        if (!printHook()(&printer))
            return;
    } else {
        QPrintDialog dialog(&printer, this);
        dialog.setWindowTitle(QStringLiteral("打印"));
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    // PrintPage returns false if the painter cannot begin, a new page cannot be started, or the
    // painter fails to end.
    if (!PrintPage(&printer))
        ShowError(this, QStringLiteral("打印失败，请检查打印机。"));
}

void TFrm_Statistics::RzBit_PdfClick()
{
    const QString start = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                              .filePath(QStringLiteral("统计分析.pdf"));
    QString file = ChooseSaveFile(this, QStringLiteral("导出PDF"), start, QStringLiteral("PDF 文件 (*.pdf)"));
    if (file.isEmpty())
        return;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".pdf");
    // The PDF engine does not notice failed writes; the file it writes into
    // does, and only a whole file replaces an older one.
    SafeFile out(file);
    // saved carries open's result, so commit is attempted only when the file opened and PrintPage
    // drew every page; PrintPage's painter has ended before commit runs.
    bool saved = out.open();
    if (saved) {
        QPdfWriter pdf(out.device());
        pdf.setResolution(1200); // as a high-resolution printer draws it
        pdf.setPageSize(QPageSize(QPageSize::A4));
        // The margins are in points; PrintPage lays everything out inside the viewport these
        // margins leave.
        pdf.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Point);
        pdf.setTitle(QStringLiteral("统计分析"));
        saved = PrintPage(&pdf);
    }
    if (!saved || !out.commit()) {
        ShowError(this,
                  QStringLiteral("PDF文件保存失败：%1\n%2").arg(QDir::toNativeSeparators(file), out.errorString()));
        return;
    }
    MsgBox(this, QStringLiteral("PDF文件已保存到：") + QDir::toNativeSeparators(file), QStringLiteral("提示"),
           QMessageBox::Information);
}

bool TFrm_Statistics::PrintPage(QPagedPaintDevice *printer)
{
    StatPage *page = currentPage();
    QPainter p;
    if (!p.begin(printer))
        return false;
    const QRect area = p.viewport();
    const double dpi = printer->logicalDpiY();
    // Converts points to device pixels, e.g. at 1200 dpi px(14) = 14 × 1200 / 72 = 233.
    auto px = [dpi](double points) { return int(points * dpi / 72.0); };
    QFont titleFont = style::uiFont(12, true);
    // Setting the size in points after style::uiFont makes the text follow the device's DPI, so it
    // comes out at the same size on a printer and in a PDF.
    titleFont.setPointSizeF(16);
    QFont textFont = style::uiFont(12);
    textFont.setPointSizeF(9.5);
    QFont headFont = textFont;
    headFont.setBold(true);

    int y = 0;
    p.setFont(titleFont);
    const QString title = QStringLiteral("统计分析 — ") + RzPageCtr_Stat->tabText(RzPageCtr_Stat->currentIndex())
                          + QStringLiteral("（") + page->viewCaption() + QStringLiteral("）");
    p.drawText(QRect(0, y, area.width(), px(24)), Qt::AlignHCenter | Qt::AlignVCenter, title);
    y += px(28);
    p.setFont(textFont);
    const int line = px(14);
    // The period-and-filter text and the print date share one row, one aligned left and one
    // aligned right.
    p.drawText(QRect(0, y, area.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("统计期间：%1 至 %2　　筛选：%3")
                   .arg(RzDTP_From->dateValue().toString(QStringLiteral("yyyy-MM-dd")),
                        RzDTP_To->dateValue().toString(QStringLiteral("yyyy-MM-dd")), filterText()));
    p.drawText(QRect(0, y, area.width(), line), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("打印日期：")
                   + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    y += line + px(6);

    // The chart, drawn as it is on screen, scaled to the page's width.
    const QSize shown = page->chartView->size();
    // Keeps the on-screen aspect ratio at the page's width but never more than half the page
    // height, e.g. a 600×400 view on a 9000-pixel-wide area gives 6000, which is then capped.
    // max(1, …) avoids dividing by zero for a view of zero width.
    const int chartHeight = std::min(area.height() / 2, area.width() * shown.height() / std::max(1, shown.width()));
    const QRect chartRect(0, y, area.width(), chartHeight);
    // Draws the view's content into chartRect through the page's painter, keeping its aspect ratio
    // inside that rectangle.
    page->chartView->render(&p, chartRect, page->chartView->rect(), Qt::KeepAspectRatio);
    // lbl_NoData is a separate child widget that this render does not draw, so for an empty result
    // the text is written onto the page here.
    if (page->rows->recordCount() == 0) {
        p.setFont(titleFont);
        p.drawText(chartRect, Qt::AlignCenter, QStringLiteral("没有数据"));
        p.setFont(textFont);
    }
    y += chartHeight + px(10);

    // The table, in the order the grid shows it.
    const QList<DataGrid::Column> cols = page->grid->columns();
    int total = 0;
    for (const auto &c : cols)
        total += c.width;
    QList<int> widths;
    for (const auto &c : cols)
        widths << std::min(area.width() * c.width / std::max(1, total), px(160));
    const int rowHeight = px(16);
    int sheet = 1;
    // Writes the number of the current sheet on the last line of the page.
    auto footer = [&] {
        p.drawText(QRect(0, area.height() - line, area.width(), line), Qt::AlignHCenter | Qt::AlignVCenter,
                   QStringLiteral("第 %1 页").arg(sheet));
    };
    // Fills a band across the summed column widths, boxes each title and moves y below the band.
    // It is called again at the top of every new sheet.
    auto header = [&] {
        p.setFont(headFont);
        int x = 0;
        p.fillRect(QRect(0, y, std::accumulate(widths.begin(), widths.end(), 0), rowHeight), style::kBackgroundBlue);
        for (int c = 0; c < cols.size(); ++c) {
            p.drawRect(QRect(x, y, widths[c], rowHeight));
            p.drawText(QRect(x + px(3), y, widths[c] - px(6), rowHeight), Qt::AlignCenter, cols[c].title);
            x += widths[c];
        }
        y += rowHeight;
        p.setFont(textFont);
    };
    header();
    RecordSet *rows = page->rows;
    for (int r = 0; r < rows->recordCount(); ++r) {
        // Breaks before a row that would reach the page-number line plus a 4-point gap. The first
        // sheet's table starts below the chart; later sheets start at the top with the header
        // repeated.
        if (y + rowHeight > area.height() - line - px(4)) {
            footer();
            // If no new page can be started, the report stops and false is returned.
            if (!printer->newPage())
                return false;
            ++sheet;
            y = 0;
            header();
        }
        int x = 0;
        for (int c = 0; c < cols.size(); ++c) {
            const QString field = cols[c].field;
            // Cells are looked up by field name in the record store, so the printed column order
            // follows the grid's columns, not the query's.
            const QString text = rows->text(r, rows->store().columnIndex(field));
            p.drawRect(QRect(x, y, widths[c], rowHeight));
            // Every column except the first and any Man column is treated as a number and
            // right-aligned.
            const bool number = c > 0 && field != QLatin1String("Man");
            p.drawText(QRect(x + px(3), y, widths[c] - px(6), rowHeight),
                       (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, text);
            x += widths[c];
        }
        y += rowHeight;
    }
    footer();
    // The painter's end result is what the whole report reports as success.
    return p.end();
}

void TFrm_Statistics::setPrintHook(std::function<bool(QPrinter *)> hook)
{
    // Assigning an empty function brings back the real print dialog.
    printHook() = std::move(hook);
}
