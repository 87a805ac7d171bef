/*
 * The customer manager: a tree of industry and customer-type dictionary entries on the left
 * filters a customer list, and six tabs below it show the chosen customer's detail rows from six
 * tables. Choosing a tree node, running a query or finishing an import rewrites or reopens
 * Ado_CustomInfo. Each move in that list raises afterScroll, which records the current customer's
 * name and code and reloads only the record set of the visible tab; changing tab reloads the same
 * way. runCustomerQuery disconnects that handler while it swaps the SQL and connects it again
 * afterwards. Double-clicking a customer opens the customer editor, possibly several in turn; the
 * add and modify buttons open the current tab's editor on the shared detail record set.
 */
#include "Ut_CustomManage.h"

#include "DM.h"
#include "Db.h"
#include "Dialogs.h"
#include "GridExport.h"
#include "Routines.h"
#include "SqlText.h"
#include "Styling.h"
#include "Ut_CustomInfo.h"
#include "Ut_CustomTell.h"
#include "Ut_CutomFollow.h"
#include "Ut_CutomLinkMan.h"
#include "Ut_GoodsPrice.h"
#include "Ut_ImportCustom.h"
#include "Ut_MoreQuery.h"
#include "Ut_SellAfter.h"
#include "Ut_TradeRecord.h"

#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSplitter>
#include <QSqlQuery>
#include <QTableView>
#include <QVBoxLayout>

// Points at the live manager: the constructor sets it and the destructor clears it only while it
// still points at that instance.
TFrm_CustomManage *Frm_CustomManage = nullptr;

namespace {

using Col = DataGrid::Column;
using Foot = DataGrid::Footer;

// One detail tab: its caption, the table it lists and updates, and the object names of its grid
// and its record set.
struct Tab {
    const char *caption;
    const char *table;
    const char *grid;
    const char *query;
};
// Index t here must match detailQuery(t), detailColumns(t), createEditor(t) and the order of the
// details and grids arrays in the constructor; otherwise one tab's table would be loaded into
// another tab's record set or shown under another's columns.
const Tab kTabs[6] = {
    {"业务联系情况", "T_CustomFollow", "DBGridEh2", "ADO_YWLink"},
    {"客户联系人", "T_CustomLinkMan", "DBGridEh3", "ADO_LinkMan"},
    {"产品报价", "T_CustomGoodsOffer", "DBGridEh4", "ADO_GoodsPrice"},
    {"产品成交记录", "T_CustomBuyGoods", "DBGridEh5", "Ado_TradeRecord"},
    {"售后回访", "T_CustomReturnCall", "DBGridEh6", "ADO_SellAfter"},
    {"客户投诉", "T_CustomTell", "DBGridEh7", "ADO_Tell"},
};

// Columns that are plain: the given width, no title button.
QList<Col> plain(const QList<QPair<QString, QString>> &fields, int width, const QMap<QString, int> &widths = {})
{
    // Extra widths are keyed by the column title, not the field: for the contact tab, 性别 gets 50
    // and the other eleven columns get the default 80.
    QList<Col> cols;
    for (const auto &f : fields)
        cols << Col{f.first, f.second, widths.value(f.second, width)};
    return cols;
}

// Only tab 0 lists each column's flag itself; the other tabs go through plain.
QList<Col> detailColumns(int tab)
{
    switch (tab) {
    case 0:
        return {
            {QStringLiteral("FollowDate"), QStringLiteral("跟进日期"), 80, true},
            {QStringLiteral("FollowTopic"), QStringLiteral("跟进主题"), 100, true},
            {QStringLiteral("Customer"), QStringLiteral("接触人员"), 80, false},
            {QStringLiteral("FollowMan"), QStringLiteral("跟进人"), 80, true},
            {QStringLiteral("FollowStyle"), QStringLiteral("洽谈方式"), 80, true},
            {QStringLiteral("FollowRemark"), QStringLiteral("情况描述"), 200, true},
        };
    case 1:
        return plain({{QStringLiteral("linkMan"), QStringLiteral("联系人姓名")},
                      {QStringLiteral("sex"), QStringLiteral("性别")},
                      {QStringLiteral("birthday"), QStringLiteral("出生年月")},
                      {QStringLiteral("BelongDept"), QStringLiteral("所属部门")},
                      {QStringLiteral("job"), QStringLiteral("职务")},
                      {QStringLiteral("officeTel"), QStringLiteral("办公电话")},
                      {QStringLiteral("Moible"), QStringLiteral("移动电话")},
                      {QStringLiteral("homeTel"), QStringLiteral("家庭电话")},
                      {QStringLiteral("EMail"), QStringLiteral("电子信箱")},
                      {QStringLiteral("Address"), QStringLiteral("详细地址")},
                      {QStringLiteral("PersonLike"), QStringLiteral("个人爱好")},
                      {QStringLiteral("Remark"), QStringLiteral("其他信息")}},
                     80, {{QStringLiteral("性别"), 50}});
    case 2:
        return plain({{QStringLiteral("OfferDate"), QStringLiteral("报价日期")},
                      {QStringLiteral("OfferGoods"), QStringLiteral("商品名称")},
                      {QStringLiteral("norm"), QStringLiteral("规格")},
                      {QStringLiteral("model"), QStringLiteral("型号")},
                      {QStringLiteral("price"), QStringLiteral("单价")},
                      {QStringLiteral("OfferCount"), QStringLiteral("数量")},
                      {QStringLiteral("OfferMan"), QStringLiteral("报价人员")},
                      {QStringLiteral("Remark"), QStringLiteral("其他信息")}},
                     80, {{QStringLiteral("其他信息"), 150}});
    case 3:
        return plain({{QStringLiteral("BuyDate"), QStringLiteral("购买时间")},
                      {QStringLiteral("BuyGoods"), QStringLiteral("商品名称")},
                      {QStringLiteral("norm"), QStringLiteral("规格")},
                      {QStringLiteral("model"), QStringLiteral("型号")},
                      {QStringLiteral("price"), QStringLiteral("单价")},
                      {QStringLiteral("BuyCount"), QStringLiteral("数量")},
                      {QStringLiteral("Chief"), QStringLiteral("经手人")},
                      {QStringLiteral("FromDate"), QStringLiteral("发货日期")},
                      {QStringLiteral("endDate"), QStringLiteral("到货日期")},
                      {QStringLiteral("Remark"), QStringLiteral("其他信息")}},
                     80, {{QStringLiteral("其他信息"), 150}});
    case 4:
        return plain({{QStringLiteral("RCDate"), QStringLiteral("回访日期")},
                      {QStringLiteral("RCMan"), QStringLiteral("回访人")},
                      {QStringLiteral("RCContent"), QStringLiteral("回访主题")},
                      {QStringLiteral("RCResult"), QStringLiteral("回访结果")}},
                     80, {{QStringLiteral("回访主题"), 250}, {QStringLiteral("回访结果"), 300}});
    // Serves tab 5 and any other index.
    default:
        return plain({{QStringLiteral("TellDate"), QStringLiteral("投诉日期")},
                      {QStringLiteral("EnterTainer"), QStringLiteral("接待人员")},
                      {QStringLiteral("TellContent"), QStringLiteral("投诉主题")},
                      {QStringLiteral("DoResult"), QStringLiteral("投诉结果")},
                      {QStringLiteral("DoDate"), QStringLiteral("处理日期")},
                      {QStringLiteral("DoMan"), QStringLiteral("处理人员")}},
                     80, {{QStringLiteral("投诉结果"), 250}});
    }
}

// The first two columns carry the footer: the text 合计 under the code and a row count under the
// name, both tinted with kInfoTip.
QList<Col> customerColumns()
{
    const QColor tip = style::kInfoTip;
    return {
        {QStringLiteral("CustomCode"), QStringLiteral("客户编号"), 100, true, Foot::Text, QStringLiteral("合计"), tip},
        {QStringLiteral("CustomName"), QStringLiteral("客户名称"), 200, true, Foot::Count, {}, tip},
        {QStringLiteral("Tel"), QStringLiteral("联系电话"), 80, true},
        {QStringLiteral("Chief"), QStringLiteral("公司负责人"), 70, true},
        {QStringLiteral("Mobile"), QStringLiteral("手机"), 80, true},
        {QStringLiteral("address"), QStringLiteral("客户地址"), 200, false},
        {QStringLiteral("CustomKind"), QStringLiteral("客户类型"), 80, true},
        {QStringLiteral("TradeName"), QStringLiteral("所属行业"), 70, true},
        {QStringLiteral("CustomSource"), QStringLiteral("客户来源"), 80, true},
        {QStringLiteral("BelongProv"), QStringLiteral("所属省份"), 80, true},
        {QStringLiteral("BelongCity"), QStringLiteral("所属城市"), 80, true},
        {QStringLiteral("MainBusiness"), QStringLiteral("主营业务"), 100, true},
        {QStringLiteral("Email"), QStringLiteral("邮箱"), 80, true},
    };
}

// The normal state is always the closed book; only the selected state depends on entry.
QIcon bookIcon(bool entry)
{
    QIcon icon(QStringLiteral(":/images/book_closed.png"));
    // An entry shows the open book while it is selected; a branch never does.
    icon.addFile(QString::fromLatin1(entry ? ":/images/book_open.png" : ":/images/book_closed.png"), QSize(),
                 QIcon::Selected);
    return icon;
}

} // namespace

// The record sets are created before any grid, because the tab loop binds each grid through
// detailQuery(t) and would otherwise bind a null record set.
TFrm_CustomManage::TFrm_CustomManage(QWidget *parent) : TfrmDialog(parent)
{
    Frm_CustomManage = this;
    setObjectName(QStringLiteral("Frm_CustomManage"));
    // A borderless child filling the main window, not a window of its own.
    setWindowFlags(Qt::Widget);
    setWindowTitle(QString());
    // Hides the parts of the inherited dialog that this embedded page does not use.
    Panel1->setFixedHeight(7);
    Image_bG->hide();
    Label1->hide();
    Panel2->hide();

    Ado_CustomInfo = new RecordSet(this);
    Ado_CustomInfo->setObjectName(QStringLiteral("Ado_CustomInfo"));
    // The first SQL lists every customer; the set is opened only when BuildTree first runs.
    Ado_CustomInfo->setSql(QStringLiteral("select * from T_CustomInfo"));
    Ado_CustomInfo->setUpdateTable(QStringLiteral("T_CustomInfo"));
    // Pointers to the six members so the loop can create them in kTabs order.
    RecordSet **details[6] = {&ADO_YWLink, &ADO_LinkMan, &ADO_GoodsPrice, &Ado_TradeRecord, &ADO_SellAfter, &ADO_Tell};
    for (int t = 0; t < 6; ++t) {
        *details[t] = new RecordSet(this);
        (*details[t])->setObjectName(QString::fromLatin1(kTabs[t].query));
        (*details[t])->setUpdateTable(QString::fromLatin1(kTabs[t].table));
    }

    auto *outer = new QHBoxLayout(clientArea());
    outer->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, clientArea());
    outer->addWidget(split);

    // Left: the tree over a strip with "刷新".
    auto *left = new PlainPanel(split);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    RZTv = new QTreeWidget(left);
    RZTv->setObjectName(QStringLiteral("RZTv"));
    RZTv->setHeaderHidden(true);
    RZTv->setSelectionMode(QAbstractItemView::SingleSelection);
    RZTv->setIconSize(QSize(16, 16));
    leftLayout->addWidget(RZTv, 1);
    auto *strip = new StyledPanel(left);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(4, 4, 4, 4);
    RzBit_Refresh = new GlyphButton(QStringLiteral("刷新"), strip);
    RzBit_Refresh->setObjectName(QStringLiteral("RzBit_Refresh"));
    stripLayout->addWidget(RzBit_Refresh);
    leftLayout->addWidget(strip);
    left->setMinimumWidth(120);

    // Right: the query bar, the customer list, and the six tabs below.
    auto *right = new QWidget(split);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    auto *bar = new StyledPanel(right);
    bar->setFixedHeight(40);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    RzEd_Query = new FramedEdit(bar);
    RzEd_Query->setObjectName(QStringLiteral("RzEd_Query"));
    RzEd_Query->setUpperCase(true);
    RzEd_Query->setToolTip(QStringLiteral("可以输入名称、拼音、客户编号查询"));
    RzEd_Query->setFixedWidth(220);
    RzBit_Query = new GlyphButton(QStringLiteral("查询"), bar);
    RzBit_Query->setObjectName(QStringLiteral("RzBit_Query"));
    RzBit_MoreQuery = new GlyphButton(QStringLiteral("多条件查询"), bar);
    RzBit_MoreQuery->setObjectName(QStringLiteral("RzBit_MoreQuery"));
    RzBit_Export = new GlyphButton(QStringLiteral("导出…"), bar);
    RzBit_Export->setObjectName(QStringLiteral("RzBit_Export"));
    RzBit_Export->setToolTip(QStringLiteral("把客户列表导出到Excel或CSV文件"));
    RzBit_Import = new GlyphButton(QStringLiteral("导入客户…"), bar);
    RzBit_Import->setObjectName(QStringLiteral("RzBit_Import"));
    RzBit_Import->setToolTip(QStringLiteral("从Excel或CSV文件导入客户"));
    barLayout->addWidget(makeBuddyLabel(QStringLiteral("单位信息(模糊)："), RzEd_Query, bar));
    barLayout->addWidget(RzEd_Query);
    barLayout->addWidget(RzBit_Query);
    barLayout->addWidget(RzBit_MoreQuery);
    barLayout->addWidget(RzBit_Export);
    barLayout->addWidget(RzBit_Import);
    barLayout->addStretch(1);
    rightLayout->addWidget(bar);

    auto *vsplit = new QSplitter(Qt::Vertical, right);
    rightLayout->addWidget(vsplit, 1);
    DBGridEh1 = new DataGrid(vsplit);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setToolTip(QStringLiteral("双击可以弹出客户的详细资料"));
    DBGridEh1->setColumns(customerColumns());
    DBGridEh1->setFrozenColumns(2);
    DBGridEh1->setFooterVisible(true);
    DBGridEh1->setFindEnabled(true);
    // Customers are changed only through the editor opened by a double-click.
    DBGridEh1->setReadOnly(true);
    DBGridEh1->setDataSet(Ado_CustomInfo);
    DBGridEh1->setExportName(QStringLiteral("客户列表"));

    auto *bottom = new PlainPanel(vsplit);
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);
    auto *buttons = new StyledPanel(bottom);
    auto *buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(8, 3, 8, 3);
    RzBit_Add = new GlyphButton(QStringLiteral("增加"), buttons);
    RzBit_Add->setObjectName(QStringLiteral("RzBit_Add"));
    RzBit_Modi = new GlyphButton(QStringLiteral("修改"), buttons);
    RzBit_Modi->setObjectName(QStringLiteral("RzBit_Modi"));
    RzBit_Modi->setToolTip(QStringLiteral("修改当前信息"));
    RzBit_Delete = new GlyphButton(QStringLiteral("删除"), buttons);
    RzBit_Delete->setObjectName(QStringLiteral("RzBit_Delete"));
    RzBit_Delete->setToolTip(QStringLiteral("删除当前选择的信息"));
    for (QPushButton *b : {static_cast<QPushButton *>(RzBit_Add), static_cast<QPushButton *>(RzBit_Modi),
                           static_cast<QPushButton *>(RzBit_Delete)}) {
        b->setMinimumWidth(70);
        buttonsLayout->addWidget(b);
    }
    buttonsLayout->addStretch(1);
    bottomLayout->addWidget(buttons);
    RzPageCtr_Info = new PageControl(bottom);
    RzPageCtr_Info->setObjectName(QStringLiteral("RzPageCtr_Info"));
    bottomLayout->addWidget(RzPageCtr_Info, 1);
    // Same order as kTabs, so each created grid lands in its matching member.
    DataGrid **grids[6] = {&DBGridEh2, &DBGridEh3, &DBGridEh4, &DBGridEh5, &DBGridEh6, &DBGridEh7};
    for (int t = 0; t < 6; ++t) {
        // Made without a parent; addTab below gives the page control ownership of the sheet.
        auto *sheet = new QWidget;
        sheet->setObjectName(QStringLiteral("TabSheet%1").arg(t + 1));
        auto *sheetLayout = new QVBoxLayout(sheet);
        sheetLayout->setContentsMargins(0, 0, 0, 0);
        DataGrid *grid = new DataGrid(sheet);
        grid->setObjectName(QString::fromLatin1(kTabs[t].grid));
        grid->setColumns(detailColumns(t));
        grid->setReadOnly(false); // Ctrl+Delete asks and deletes
        // Only the follow-up tab offers find.
        grid->setFindEnabled(t == 0);
        grid->setDataSet(detailQuery(t));
        grid->setExportName(QString::fromUtf8(kTabs[t].caption));
        sheetLayout->addWidget(grid);
        *grids[t] = grid;
        RzPageCtr_Info->addTab(sheet, QString::fromUtf8(kTabs[t].caption));
        // Whichever tab's grid is double-clicked, the handler modifies the current row of the
        // visible tab.
        connect(grid, &DataGrid::doubleClicked, this, &TFrm_CustomManage::DBGridEh2DblClick);
    }
    vsplit->addWidget(DBGridEh1);
    vsplit->addWidget(bottom);
    vsplit->setStretchFactor(0, 1);
    vsplit->setSizes({300, 273});
    split->setStretchFactor(1, 1);
    split->setSizes({169, 800});

    connect(RzBit_Refresh, &QPushButton::clicked, this, &TFrm_CustomManage::RzBit_RefreshClick);
    // Single selection leaves at most one item; a selection cleared to nothing changes no filter.
    connect(RZTv, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem *> selected = RZTv->selectedItems();
        if (!selected.isEmpty())
            RZTvChange(selected.first());
    });
    connect(RzBit_Query, &QPushButton::clicked, this, &TFrm_CustomManage::RzBit_QueryClick);
    connect(RzBit_MoreQuery, &QPushButton::clicked, this, &TFrm_CustomManage::RzBit_MoreQueryClick);
    connect(RzBit_Export, &QPushButton::clicked, this, &TFrm_CustomManage::RzBit_ExportClick);
    connect(RzBit_Import, &QPushButton::clicked, this, &TFrm_CustomManage::RzBit_ImportClick);
    // A tab switch loads that tab's rows for the current customer, since only the visible tab is
    // kept loaded.
    connect(RzPageCtr_Info, &QTabWidget::currentChanged, this, &TFrm_CustomManage::RzPageCtr_InfoChange);
    connect(DBGridEh1, &DataGrid::doubleClicked, this, &TFrm_CustomManage::DBGridEh1DblClick);
    connect(RzBit_Add, &QPushButton::clicked, this, &TFrm_CustomManage::RzBit_AddClick);
    connect(RzBit_Modi, &QPushButton::clicked, this, &TFrm_CustomManage::RzBit_ModiClick);
    connect(RzBit_Delete, &QPushButton::clicked, this, &TFrm_CustomManage::RzBit_DeleteClick);
    // Connected before FormCreate, so any scroll raised from then on reaches the detail reload.
    attachAfterScroll();
    FormCreate();
}

TFrm_CustomManage::~TFrm_CustomManage()
{
    if (Frm_CustomManage == this)
        Frm_CustomManage = nullptr;
}

// Maps a tab index to its record set; 5 and any other index, including -1, give ADO_Tell.
RecordSet *TFrm_CustomManage::detailQuery(int tab) const
{
    switch (tab) {
    case 0: return ADO_YWLink;
    case 1: return ADO_LinkMan;
    case 2: return ADO_GoodsPrice;
    case 3: return Ado_TradeRecord;
    case 4: return ADO_SellAfter;
    default: return ADO_Tell;
    }
}

// Showing and refreshing rebuild the tree the same way.
void TFrm_CustomManage::FormShow()
{
    Guarded(this, [&] { BuildTree(); });
}

void TFrm_CustomManage::RzBit_RefreshClick()
{
    Guarded(this, [&] { BuildTree(); });
}

// Rebuilds both dictionary branches; the customer list is opened only if closed, so a refresh
// leaves an open list and its current filter as they are.
void TFrm_CustomManage::BuildTree()
{
    {
        // The blocker lives only inside the braces, so it silences the clear alone and not the
        // branches added after it.
        const QSignalBlocker quiet(RZTv); // clearing is not a selection by the operator
        RZTv->clear();
    }
    AddDictBranch(QStringLiteral("D_SSHY"), QStringLiteral("所属行业"));
    AddDictBranch(QStringLiteral("D_KHLX"), QStringLiteral("客户类型"));
    if (!Ado_CustomInfo->isOpen())
        Ado_CustomInfo->open();
}

// The branch node stores the kind as both kind and value at level 0; each entry stores its
// dictionary name as value at level 1. RZTvChange tells a branch from an entry by comparing value
// with kind.
void TFrm_CustomManage::AddDictBranch(const QString &kind, const QString &caption)
{
    auto *branch = new QTreeWidgetItem(RZTv, QStringList{caption});
    branch->setIcon(0, bookIcon(false));
    branch->setData(0, Qt::UserRole, QVariant::fromValue(TMTNode{caption, kind, kind, 0}));

    // A separate connection built from sConnStr reads the dictionary rows.
    db::PrivateConnection connection(sConnStr);
    QSqlQuery q = db::exec(connection.db(), QStringLiteral("select * from D_Dict where DictKind=") + QuotedStr(kind));
    while (q.next()) {
        const QString name = q.value(QStringLiteral("DictName")).toString();
        // Expanded only once a first entry is read, so a kind with no entries stays collapsed.
        branch->setExpanded(true);
        auto *entry = new QTreeWidgetItem(branch, QStringList{name});
        entry->setIcon(0, bookIcon(true));
        entry->setData(0, Qt::UserRole, QVariant::fromValue(TMTNode{name, kind, name, 1}));
    }
}

void TFrm_CustomManage::RZTvChange(QTreeWidgetItem *node)
{
    if (!node)
        return;
    const TMTNode n = node->data(0, Qt::UserRole).value<TMTNode>();
    // The kind is trimmed before comparing; the value is used as stored.
    sNodeKind = n.sKind.trimmed();
    sNodeValue = n.sValue;
    // Maps each dictionary kind to the customer column it filters.
    const struct {
        const char *kind;
        const char *column;
    } filters[] = {{"D_SSHY", "TradeName"}, {"D_KHLX", "CustomKind"}};
    // The two kinds differ, so at most one filter matches; a node of any other kind leaves the
    // list as it is.
    for (const auto &f : filters) {
        if (sNodeKind != QLatin1String(f.kind))
            continue;
        Guarded(this, [&] {
            Ado_CustomInfo->close();
            // Example: the entry 机械 under 所属行业 has value 机械, so the list shows rows with TradeName
            // equal to QuotedStr(机械); the branch itself has value D_SSHY, equal to its kind, and
            // lists every customer.
            if (sNodeValue != QLatin1String(f.kind))
                Ado_CustomInfo->setSql(QStringLiteral("select * from T_CustomInfo where ") + QLatin1String(f.column)
                                       + QLatin1Char('=') + QuotedStr(sNodeValue));
            else
                Ado_CustomInfo->setSql(QStringLiteral("select * from T_CustomInfo"));
            Ado_CustomInfo->open();
        });
    }
}

// The kept handle makes repeated calls connect only once.
void TFrm_CustomManage::attachAfterScroll()
{
    if (!m_afterScroll)
        m_afterScroll = connect(Ado_CustomInfo, &RecordSet::afterScroll, this,
                                &TFrm_CustomManage::Ado_CustomInfoAfterScroll);
}

void TFrm_CustomManage::detachAfterScroll()
{
    // Resetting the handle lets attachAfterScroll connect again.
    disconnect(m_afterScroll);
    m_afterScroll = {};
}

// Swaps the customer list's SQL without reloading the detail tab on every intermediate scroll
// during close and open.
void TFrm_CustomManage::runCustomerQuery(const QString &sql)
{
    Guarded(this, [&] {
        {
            detachAfterScroll();
            // Attached again even when the query fails, so that the detail
            // lists keep following the customer list.
            struct Reattach {
                TFrm_CustomManage *self;
                // Runs when the inner block ends, also when open throws, so the handler is back in
                // either case.
                ~Reattach() { self->attachAfterScroll(); }
            } reattach{this};
            Ado_CustomInfo->close();
            Ado_CustomInfo->setSql(sql);
            Ado_CustomInfo->open();
        }
        // Called after the handler is back, so any afterScroll this move raises reloads the
        // details for the first row.
        Ado_CustomInfo->first();
    });
}

// The typed text is matched against code, name and spell, joined with or, so a row matching any
// one of them is listed.
void TFrm_CustomManage::RzBit_QueryClick()
{
    const QString t = RzEd_Query->text().trimmed();
    runCustomerQuery(QStringLiteral("select * from T_CustomInfo where ") + LikeContains(QStringLiteral("CustomCode"), t)
                     + QStringLiteral(" or ") + LikeContains(QStringLiteral("CustomName"), t) + QStringLiteral(" or ")
                     + LikeContains(QStringLiteral("Spell"), t));
}

bool TFrm_CustomManage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == RzEd_Query && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Return or Enter in the query field runs the query and is consumed; other keys go on to
        // the base filter.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            RzBit_QueryClick();
            return true;
        }
    }
    return TfrmDialog::eventFilter(watched, event);
}

// The condition is appended after where 1=1, so sWhere must be empty or begin with a connective
// such as and.
void TFrm_CustomManage::RzBit_MoreQueryClick()
{
    QPointer<TFrm_MoreQuery> dialog = new TFrm_MoreQuery(this);
    // The QPointer turns null if the dialog is deleted during exec, and the check below then skips
    // the query.
    dialog->exec();
    // The dialog is released once control returns to the event loop.
    if (dialog && dialog->ifOK)
        runCustomerQuery(QStringLiteral("select * from T_CustomInfo where 1=1 ") + dialog->sWhere);
}

void TFrm_CustomManage::RzBit_ExportClick()
{
    ExportGrid(DBGridEh1);
}

void TFrm_CustomManage::RzBit_ImportClick()
{
    // An import adds customers: the same right as "增加客户".
    if (!HasRight(QStringLiteral("01"))) {
        MsgBox(this, QStringLiteral("你没有增加客户的权限！"), QStringLiteral("提示"), QMessageBox::Information);
        return;
    }
    QPointer<TFrm_ImportCustom> wizard = new TFrm_ImportCustom(this);
    // Reopens with the list's current SQL, so the imported customers appear under whatever filter
    // is active.
    wizard->onImported = [this] {
        Guarded(this, [&] {
            Ado_CustomInfo->close();
            Ado_CustomInfo->open();
        });
    };
    wizard->exec();
}

// Records the current customer, then reloads the visible tab with the code just read.
void TFrm_CustomManage::Ado_CustomInfoAfterScroll()
{
    Guarded(this, [&] {
        sCurCustomName = Ado_CustomInfo->fieldText(QStringLiteral("CustomName")).trimmed();
        sCurCustomCode = Ado_CustomInfo->fieldText(QStringLiteral("CustomCode")).trimmed();
    });
    RzPageCtr_InfoChange();
}

// Only the visible tab is queried; the others load when chosen. Example: tab 1 with code C001
// gives select * from T_CustomLinkMan where CustomCode=QuotedStr(C001) order by ID desc, so the
// newest rows come first.
void TFrm_CustomManage::RzPageCtr_InfoChange()
{
    const int tab = RzPageCtr_Info->currentIndex();
    // -1 means the page control has no tabs; nothing is loaded.
    if (tab < 0)
        return;
    Guarded(this, [&] {
        RecordSet *q = detailQuery(tab);
        q->close();
        q->setSql(QStringLiteral("select * from ") + QString::fromLatin1(kTabs[tab].table)
                  + QStringLiteral(" where CustomCode=") + QuotedStr(sCurCustomCode)
                  + QStringLiteral(" order by  ID desc"));
        q->open();
    });
}

// The editor is opened by the row's ID, not its customer code.
void TFrm_CustomManage::DBGridEh1DblClick()
{
    if (!Ado_CustomInfo->isOpen() || Ado_CustomInfo->isEmpty())
        return;
    EditCustomer(Ado_CustomInfo->fieldText(QStringLiteral("ID")));
}

// Opens editors one after another. An editor sets sOpenCustomID when the operator picks a listed
// possible duplicate. Example: editing 5 and clicking duplicate 9 opens the editor for 9 next; the
// loop stops once an editor leaves sOpenCustomID empty or has been deleted.
void TFrm_CustomManage::EditCustomer(const QString &customID)
{
    QString next = customID;
    while (!next.isEmpty()) {
        QPointer<TFrm_CustomInfo> editor = new TFrm_CustomInfo(this);
        editor->ifAdd = false;
        editor->sCustomID = next;
        editor->exec();
        // The editor is released once control returns to the event loop.
        next = editor ? editor->sOpenCustomID : QString();
    }
}

// Builds the editor for a tab; any index outside 0 to 5 gives null, and openEditor then does
// nothing.
RecordEditor *TFrm_CustomManage::createEditor(int tab)
{
    switch (tab) {
    case 0: return new TFrm_CustomFollow(this);
    case 1: return new TFrm_CustomLinkMan(this);
    case 2: return new TFrm_GoodsPrice(this);
    case 3: return new TFrm_TradeRecord(this);
    case 4: return new TFrm_SeffAfter(this);
    case 5: return new TFrm_CustomTell(this);
    default: return nullptr;
    }
}

// Needs a current customer, and for a change also a current detail row. The editor receives the
// customer's name and code, plus the tab's record set and its current SQL.
void TFrm_CustomManage::openEditor(bool add)
{
    const int tab = RzPageCtr_Info->currentIndex();
    // With no current tab (-1), detail falls to ADO_Tell, but createEditor(-1) returns null, so no
    // editor opens.
    RecordSet *detail = detailQuery(tab);
    if (!Ado_CustomInfo->isOpen() || Ado_CustomInfo->isEmpty())
        return;
    if (!add && (!detail->isOpen() || detail->isEmpty()))
        return;
    Guarded(this, [&] {
        QPointer<RecordEditor> editor = createEditor(tab);
        if (!editor)
            return;
        // Lists are filled before the fields are set.
        editor->FillLists();
        editor->RzEd_CustomName->setText(sCurCustomName);
        editor->ifAdd = add;
        editor->sCustomCode = sCurCustomCode;
        editor->sListSQL = detail->sql();
        editor->qryList = detail;
        // A change edits the detail's current row, named by its ID.
        if (!add)
            editor->sRecordID = detail->fieldText(QStringLiteral("ID"));
        editor->exec();
    });
}

void TFrm_CustomManage::RzBit_AddClick()
{
    openEditor(true);
}

void TFrm_CustomManage::RzBit_ModiClick()
{
    openEditor(false);
}

void TFrm_CustomManage::DBGridEh2DblClick()
{
    RzBit_ModiClick();
}

void TFrm_CustomManage::RzBit_DeleteClick()
{
    // The message names the visible tab; the deleted row is the current row of that tab's record
    // set.
    const QString message = QStringLiteral("你确定要删除<") + RzPageCtr_Info->tabText(RzPageCtr_Info->currentIndex())
                            + QStringLiteral("> 的当前信息吗？");
    DeleteDetailRow(detailQuery(RzPageCtr_Info->currentIndex()), message);
}

// Selects a customer by code and optionally a tab; true only when the customer became current. It
// first checks the database, then searches the loaded list. If the code is missing from the list,
// for example because the list is filtered to another industry, the list is replaced by that one
// customer and searched again.
bool TFrm_CustomManage::ShowCustomer(const QString &code, int tab)
{
    auto rowOf = [&] {
        Ado_CustomInfo->fetchAll();
        const int column = Ado_CustomInfo->store().columnIndex(QStringLiteral("CustomCode"));
        for (int r = 0; r < Ado_CustomInfo->recordCount(); ++r)
            if (Ado_CustomInfo->text(r, column) == code)
                return r;
        return -1;
    };
    // The list may still hold a customer deleted since it was loaded.
    if (!HasRecord(sConnStr, QStringLiteral("select 1 from T_CustomInfo where CustomCode=?"), {code}))
        return false;
    bool shown = false;
    Guarded(this, [&] {
        if (!Ado_CustomInfo->isOpen())
            Ado_CustomInfo->open();
        int row = rowOf();
        if (row < 0) {
            // Replaces the operator's current filter with a list holding only this code.
            runCustomerQuery(QStringLiteral("select * from T_CustomInfo where CustomCode=") + QuotedStr(code));
            row = rowOf();
        }
        if (row < 0)
            return;
        Ado_CustomInfo->setRecNo(row);
        // An out-of-range tab, such as -1, keeps the current tab.
        if (tab >= 0 && tab < RzPageCtr_Info->count())
            RzPageCtr_Info->setCurrentIndex(tab);
        // sCurCustomCode is the trimmed code set by afterScroll, so the result is true only when
        // that move updated it to exactly code.
        shown = sCurCustomCode == code;
    });
    return shown;
}

// Does nothing on a closed or empty record set. Yes is the default button, and only a No answer
// stops the delete.
void TFrm_CustomManage::DeleteDetailRow(RecordSet *query, const QString &message)
{
    if (!query->isOpen() || query->isEmpty())
        return;
    if (MsgBox(this, message, QStringLiteral("提示"), QMessageBox::Information, QMessageBox::Yes | QMessageBox::No,
               QMessageBox::Yes)
        == QMessageBox::No)
        return;
    Guarded(this, [&] { query->deleteRecord(); });
}
