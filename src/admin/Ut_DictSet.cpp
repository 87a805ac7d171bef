/*
 * Edits the entries of D_Dict one kind at a time. A west-side tab bar lists the kinds in kKinds.
 * Picking a tab reopens the RecordSet ADO_Dict on that kind's DictKind code and retitles the
 * grid's single DictName column. The grid edits the record set directly, and beforePost stamps the
 * current kind on every row written. The add, save and delete buttons first commit the grid's open
 * edit, and Ctrl+Del in the grid is suppressed.
 */
#include "Ut_DictSet.h"

#include "Dialogs.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTableView>

TFrm_DictSet *Frm_DictSet = nullptr;

namespace {

struct DictKind {
    const char *caption; // the tab
    const char *title;   // the grid's column
    const char *code;    // D_Dict.DictKind
};
// In the order of the tabs.
const DictKind kKinds[] = {
    {"所属行业", "所属行业名称", "D_SSHY"}, {"客户类型", "客户类型名称", "D_KHLX"},
    {"客户来源", "客户来源名称", "D_KHLY"}, {"单位部门", "单位部门名称", "D_DWBM"},
    {"职务", "职务名称", "D_ZW"},           {"商品名称", "商品名称名称", "D_SPMC"},
    {"洽谈方式", "洽谈方式名称", "D_QTFS"}, {"活跃程序", "活跃程度名称", "D_HYCD"},
    {"业务员", "业务员姓名", "D_YWY"},
};
// Nine kinds. A tab index is an index into kKinds, and RzTabChange checks it against this count.
constexpr int kKindCount = int(sizeof kKinds / sizeof kKinds[0]);

} // namespace

SideTabBar::SideTabBar(QWidget *parent) : QTabBar(parent)
{
    setShape(QTabBar::RoundedWest);
    setExpanding(false);
    setDrawBase(false);
}

QSize SideTabBar::tabSizeHint(int index) const
{
    // A west tab is measured as if its caption ran downwards; it runs across.
    QSize size = QTabBar::tabSizeHint(index).transposed();
    // Example: a west tab hinted 30 wide by 80 tall becomes 80 by 30. With a 20-pixel font height,
    // its height then rises to max(30, 32) = 32.
    size.setHeight(qMax(size.height(), fontMetrics().height() + 12));
    return size;
}

void SideTabBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab tab;
        initStyleOption(&tab, i);
        // The tab shape keeps its west orientation, so the tabs themselves stay along the left
        // side.
        painter.drawControl(QStyle::CE_TabBarTabShape, tab);
        // The caption is drawn as on a north tab, in the same rectangle.
        tab.shape = QTabBar::RoundedNorth;
        painter.drawControl(QStyle::CE_TabBarTabLabel, tab);
    }
}

TFrm_DictSet::TFrm_DictSet(QWidget *parent) : TfrmDialog(parent)
{
    Frm_DictSet = this;
    setObjectName(QStringLiteral("Frm_DictSet"));
    setWindowTitle(QStringLiteral("字典设置"));
    // Only the system menu in the title bar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    Label1->setText(QStringLiteral("设置程序所需要的基本信息"));
    setClientSize(360, 400);

    ADO_Dict = named(new RecordSet(this), "ADO_Dict");
    // Writes made through the record set go to D_Dict.
    ADO_Dict->setUpdateTable(QStringLiteral("D_Dict"));
    ADO_Dict->beforePost = [this] { return ADO_DictBeforePost(); };

    auto *layout = new QHBoxLayout(clientArea());
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(0);
    RzTab = named(new SideTabBar(clientArea()), "RzTab");
    for (const DictKind &k : kKinds)
        RzTab->addTab(QString::fromUtf8(k.caption));
    layout->addWidget(RzTab, 0, Qt::AlignTop);

    DBGridEh1 = named(new DataGrid(clientArea()), "DBGridEh1");
    // One column, titled for the first kind, since the first tab is current at the start.
    DBGridEh1->setColumns({{QStringLiteral("DictName"), QString::fromUtf8(kKinds[0].title), 200}});
    DBGridEh1->setEditable(true);
    DBGridEh1->setDataSet(ADO_Dict);
    // Grid key presses pass through DBGridEh1KeyDown, which may change key through its reference.
    DBGridEh1->keyDown = [this](int &key, Qt::KeyboardModifiers shift) { DBGridEh1KeyDown(key, shift); };
    layout->addWidget(DBGridEh1, 1);

    RzBit_Add = named(new GlyphButton(QStringLiteral("增加")), "RzBit_Add");
    RzBit_Save = named(new GlyphButton(QStringLiteral("保存")), "RzBit_Save");
    RzBit_Delete = named(new GlyphButton(QStringLiteral("删除")), "RzBit_Delete");
    for (GlyphButton *b : {RzBit_Add, RzBit_Save, RzBit_Delete})
        addFooterButton(b);

    connect(RzTab, &QTabBar::currentChanged, this, &TFrm_DictSet::RzTabChange);
    connect(RzBit_Add, &QPushButton::clicked, this, &TFrm_DictSet::RzBit_AddClick);
    connect(RzBit_Save, &QPushButton::clicked, this, &TFrm_DictSet::RzBit_SaveClick);
    connect(RzBit_Delete, &QPushButton::clicked, this, &TFrm_DictSet::RzBit_DeleteClick);
    FormCreate();
}

TFrm_DictSet::~TFrm_DictSet()
{
    if (Frm_DictSet == this)
        Frm_DictSet = nullptr;
}

void TFrm_DictSet::FormShow()
{
    // Each show reopens the first kind's list.
    CurDictKind = QString::fromLatin1(kKinds[0].code);
    Guarded(this, [&] { OpenDict(CurDictKind); });
}

void TFrm_DictSet::RzTabChange(int index)
{
    // An index of -1 (no current tab), or one past the table, does nothing.
    if (index < 0 || index >= kKindCount)
        return;
    // A row typed but not saved is dropped with the list it was typed into.
    QList<DataGrid::Column> columns = DBGridEh1->columns();
    columns[0].title = QString::fromUtf8(kKinds[index].title);
    DBGridEh1->setColumns(columns);
    CurDictKind = QString::fromLatin1(kKinds[index].code);
    Guarded(this, [&] { OpenDict(CurDictKind); });
}

void TFrm_DictSet::OpenDict(const QString &kind)
{
    ADO_Dict->close();
    // The kind is bound as a parameter; the record set is closed first and then reopened on the
    // new query.
    ADO_Dict->setSql(QStringLiteral("select * from D_Dict where DictKind=?"), {kind});
    ADO_Dict->open();
}

void TFrm_DictSet::RzBit_AddClick()
{
    Guarded(this, [&] {
        // commitEdit passes the grid's open cell edit to the record set before the append.
        DBGridEh1->commitEdit();
        if (!ADO_Dict->isOpen())
            return;
        ADO_Dict->append();
        if (ADO_Dict->state() != RecordSet::Insert)
            return; // the row being edited could not be written
        QTableView *view = DBGridEh1->view();
        view->setFocus();
        // Focus goes to the view, and the current cell opens for typing.
        view->edit(view->currentIndex());
    });
}

void TFrm_DictSet::RzBit_SaveClick()
{
    Guarded(this, [&] {
        DBGridEh1->commitEdit();
        // Posts only in Edit or Insert; in any other state there is nothing pending, and post is
        // skipped.
        if (ADO_Dict->state() == RecordSet::Edit || ADO_Dict->state() == RecordSet::Insert)
            ADO_Dict->post();
    });
}

bool TFrm_DictSet::ADO_DictBeforePost()
{
    // Every write, from "保存" or from the grid moving on, files the row
    // under the list on show.
    if (ADO_Dict->state() == RecordSet::Edit || ADO_Dict->state() == RecordSet::Insert)
        ADO_Dict->setFieldValue(QStringLiteral("DictKind"), CurDictKind);
    // Always true, so no write is stopped here.
    return true;
}

void TFrm_DictSet::RzBit_DeleteClick()
{
    Guarded(this, [&] { DBGridEh1->commitEdit(); });
    // An empty or closed list has no current row to delete.
    if (!ADO_Dict->isOpen() || ADO_Dict->isEmpty())
        return;
    // The question names the current kind through the grid's column title, e.g.
    // "你确定要删除当前<职务名称>吗？".
    const QString question = QStringLiteral("你确定要删除当前<") + DBGridEh1->columns()[0].title
                             + QStringLiteral(">吗？");
    if (MsgBox(this, question, QStringLiteral("提示"), QMessageBox::Information, QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    Guarded(this, [&] { ADO_Dict->deleteRecord(); });
}

// Setting key to 0 drops Ctrl+Del; Del without Ctrl and every other key pass through unchanged.
void TFrm_DictSet::DBGridEh1KeyDown(int &key, Qt::KeyboardModifiers shift)
{
    // Rows go only through "删除" and its question.
    if ((shift & Qt::ControlModifier) && key == Qt::Key_Delete)
        key = 0;
}

bool TFrm_DictSet::FormKeyPress(QKeyEvent *event)
{
    // Only Esc is handled: it closes the window and returns true; other keys return false.
    if (event->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return false;
}
