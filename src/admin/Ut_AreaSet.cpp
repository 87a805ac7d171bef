/*
 * Edits a two-level area tree kept in D_AreaTree, shown under a root item that is not a table row.
 * Rows with PerNo 0 are provinces, and rows whose PerNo is a province's ID are its cities.
 * LoadAreaTree rebuilds the whole QTreeWidget, and each item stores a TMTNode. Selecting an item
 * runs RzTVChange, which sets the current-node state (sCurID, iCurLevel, ifAdding) that the add,
 * save and delete handlers read. Each query or statement opens a PrivateConnection of its own, and
 * every change to the table is followed by a full reload or by patching the one renamed item.
 */
#include "Ut_AreaSet.h"

#include "DM.h"
#include "Db.h"
#include "Dialogs.h"
#include "RecordSet.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSqlQuery>
#include <QVBoxLayout>

// Points at the window made last; the destructor clears it only while it still points there.
TFrm_AreaSet *Frm_AreaSet = nullptr;

namespace {

const QString kRootName = QStringLiteral("所属地区");

// The first picture for the root; an area shows the second while highlighted.
QIcon areaIcon(bool area)
{
    QIcon icon(QStringLiteral(":/images/book_closed.png"));
    icon.addFile(QString::fromLatin1(area ? ":/images/book_open.png" : ":/images/book_closed.png"), QSize(),
                 QIcon::Selected);
    return icon;
}

// One statement on a connection of its own.  Unlike RunSQL it passes the
// failure on, so that the operator learns why nothing changed.
void RunStatement(const QString &sql, const QVariantList &params)
{
    RecordSet::completePendingFetches(); // a list still loading would block the write
    db::PrivateConnection connection(sConnStr);
    db::exec(connection.db(), sql, params);
}

// True when the query returns at least one row; only the first row is fetched.
bool HasRows(const QString &sql, const QVariantList &params)
{
    db::PrivateConnection connection(sConnStr);
    QSqlQuery q = db::exec(connection.db(), sql, params);
    return q.next();
}

} // namespace

TFrm_AreaSet::TFrm_AreaSet(QWidget *parent) : TfrmDialog(parent)
{
    Frm_AreaSet = this;
    setObjectName(QStringLiteral("Frm_AreaSet"));
    setWindowTitle(QStringLiteral("地区设置"));
    Label1->setText(QStringLiteral("地区信息的管理"));
    // No exit button: the window closes with Esc or its close box.
    Panel2->hide();
    setClientSize(440, 330);

    auto *layout = new QHBoxLayout(clientArea());
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(12);
    RzTV = named(new QTreeWidget(clientArea()), "RzTV");
    RzTV->setHeaderHidden(true);
    RzTV->setSelectionMode(QAbstractItemView::SingleSelection);
    RzTV->setIconSize(QSize(16, 16));
    RzTV->setFixedWidth(220);
    layout->addWidget(RzTV);

    auto *right = new QVBoxLayout;
    right->setSpacing(10);
    RzLab_CurName = named(new QLabel(QStringLiteral("当前结点：") + kRootName, clientArea()), "RzLab_CurName");
    QPalette blue = RzLab_CurName->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    RzLab_CurName->setPalette(blue);
    RzLab_CurName->setWordWrap(true);
    right->addWidget(RzLab_CurName);
    RzEd_Name = named(new FramedEdit(clientArea()), "RzEd_Name");
    right->addWidget(makeBuddyLabel(QStringLiteral("地区名称："), RzEd_Name, clientArea()));
    right->addWidget(RzEd_Name);
    RzBit_Add = named(new GlyphButton(QStringLiteral("添加下级节点"), clientArea()), "RzBit_Add");
    RzBit_Save = named(new GlyphButton(QStringLiteral("保存节点"), clientArea()), "RzBit_Save");
    RzBit_Delete = named(new GlyphButton(QStringLiteral("删除节点"), clientArea()), "RzBit_Delete");
    right->addSpacing(8);
    for (GlyphButton *b : {RzBit_Add, RzBit_Save, RzBit_Delete}) {
        b->setMinimumHeight(28);
        right->addWidget(b);
    }
    right->addStretch(1);
    layout->addLayout(right, 1);
    // Nothing but an area can be saved or deleted; the root is current at first.
    RzBit_Save->setEnabled(false);
    RzBit_Delete->setEnabled(false);
    // sCurID "0" with iCurLevel 0 is the root's state, so an insert made from here gets PerNO 0
    // and becomes a province.
    sCurID = QStringLiteral("0");

    setTabChain({RzTV, RzEd_Name, RzBit_Add, RzBit_Save, RzBit_Delete});
    // In single-selection mode the first selected item is the only one; a selection cleared to
    // nothing leaves the current-node state as it was.
    connect(RzTV, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem *> selected = RzTV->selectedItems();
        if (!selected.isEmpty())
            RzTVChange(selected.first());
    });
    connect(RzBit_Add, &QPushButton::clicked, this, &TFrm_AreaSet::RzBit_AddClick);
    connect(RzBit_Save, &QPushButton::clicked, this, &TFrm_AreaSet::RzBit_SaveClick);
    connect(RzBit_Delete, &QPushButton::clicked, this, &TFrm_AreaSet::RzBit_DeleteClick);
    FormCreate();
}

TFrm_AreaSet::~TFrm_AreaSet()
{
    if (Frm_AreaSet == this)
        Frm_AreaSet = nullptr;
}

TFrm_AreaSet::TMTNode TFrm_AreaSet::nodeOf(const QTreeWidgetItem *item)
{
    // A null item yields a default TMTNode: empty strings and level 0, the same level as the root.
    return item ? item->data(0, Qt::UserRole).value<TMTNode>() : TMTNode{};
}

QTreeWidgetItem *TFrm_AreaSet::addNode(QTreeWidgetItem *parent, const TMTNode &node)
{
    // A null parent makes a top-level item, and only the root is made that way.
    auto *item = parent ? new QTreeWidgetItem(parent, QStringList{node.sName})
                        : new QTreeWidgetItem(RzTV, QStringList{node.sName});
    item->setIcon(0, areaIcon(node.iLevel > 0));
    item->setData(0, Qt::UserRole, QVariant::fromValue(node));
    return item;
}

QTreeWidgetItem *TFrm_AreaSet::findNode(const QString &id) const
{
    // Walks every item in the tree, root included, and returns the first whose stored ID matches,
    // or null.
    for (QTreeWidgetItemIterator it(RzTV); *it; ++it)
        if (nodeOf(*it).sID == id)
            return *it;
    return nullptr;
}

void TFrm_AreaSet::FormShow()
{
    // LoadAreaTree adds the root before its first query, so the root item is there to select even
    // when the query fails.
    Guarded(this, [&] { LoadAreaTree(); });
    // The root is highlighted and current, as set up when the window was made.
    if (QTreeWidgetItem *root = RzTV->topLevelItem(0)) {
        // Signals are blocked, so highlighting the root does not call RzTVChange.
        const QSignalBlocker quiet(RzTV);
        RzTV->setCurrentItem(root);
    }
    RzTV->setFocus();
}

void TFrm_AreaSet::LoadAreaTree()
{
    {
        const QSignalBlocker quiet(RzTV); // removing nodes selects nothing
        RzTV->clear();
    }
    // The root's fields in TMTNode order: name kRootName, PerNo "0", ID "0", level 0.
    QTreeWidgetItem *root = addNode(nullptr, {kRootName, QStringLiteral("0"), QStringLiteral("0"), 0});
    db::PrivateConnection connection(sConnStr);
    // Provinces are the rows with PerNo 0, each given level 1. Each province's cities are loaded
    // at once on a second connection, while this query is still being read.
    QSqlQuery q = db::exec(connection.db(), QStringLiteral("select * from D_AreaTree where PerNo=0"));
    while (q.next()) {
        const TMTNode node{q.value(QStringLiteral("AreaName")).toString(), q.value(QStringLiteral("PerNo")).toString(),
                           q.value(QStringLiteral("ID")).toString(), 1};
        root->setExpanded(true);
        LoadAreaChildren(node.sID, addNode(root, node));
    }
}

void TFrm_AreaSet::LoadAreaChildren(const QString &perNo, QTreeWidgetItem *parent)
{
    db::PrivateConnection connection(sConnStr);
    // The parent's ID is bound as a number, so "7" becomes 7. Children get level 2 and are not
    // searched for children of their own, so the tree shows at most two levels under the root.
    QSqlQuery q = db::exec(connection.db(), QStringLiteral("select * from D_AreaTree where PerNo=?"),
                           {perNo.toLongLong()});
    while (q.next())
        addNode(parent, {q.value(QStringLiteral("AreaName")).toString(), q.value(QStringLiteral("PerNo")).toString(),
                         q.value(QStringLiteral("ID")).toString(), 2});
}

void TFrm_AreaSet::RzTVChange(QTreeWidgetItem *node)
{
    if (!node)
        return;
    // Stores the node's ID and level as current. Resetting ifAdding means that selecting another
    // node ends any pending add.
    const TMTNode n = nodeOf(node);
    sCurID = n.sID;
    iCurLevel = n.iLevel;
    RzLab_CurName->setText(QStringLiteral("当前节点：") + n.sName);
    ifAdding = false;
    const bool area = n.iLevel > 0;
    // Example: a province (level 1) fills the edit with its name and enables all three buttons. A
    // city (level 2) enables only save and delete. The root clears the edit and enables only add.
    RzEd_Name->setText(area ? n.sName : QString());
    RzBit_Save->setEnabled(area);
    RzBit_Delete->setEnabled(area);
    RzBit_Add->setEnabled(n.iLevel < 2); // a city gets no children
}

void TFrm_AreaSet::RzBit_AddClick()
{
    if (iCurLevel >= 2)
        return;
    RzEd_Name->clear();
    RzEd_Name->setFocus();
    // Save is enabled even at the root, where it is otherwise off, so that the new name can be
    // saved.
    RzBit_Save->setEnabled(true);
    ifAdding = true;
}

void TFrm_AreaSet::RzBit_SaveClick()
{
    const QString name = RzEd_Name->text().trimmed();
    // Example: with a province of ID 7 current, the insert gets PerNO 7 and the new row becomes
    // one of its cities. At the root it gets PerNO 0 and becomes a province. The whole tree is
    // then reloaded.
    if (ifAdding) {
        // The current node stays current, so further names go under it too.
        Guarded(this, [&] {
            RunStatement(QStringLiteral("insert into D_AreaTree(AreaName,PerNO) values(?,?)"),
                         {name, sCurID.toLongLong()});
            RzEd_Name->clear();
            LoadAreaTree();
        });
        return;
    }
    if (iCurLevel == 0)
        return; // the root is not a row
    Guarded(this, [&] {
        RunStatement(QStringLiteral("update D_AreaTree  set AreaName=? where  ID=?"), {name, sCurID.toLongLong()});
        // Only the node that was renamed, and only once the table has the name.
        if (QTreeWidgetItem *item = findNode(sCurID)) {
            // Both the item text and the stored TMTNode change, so a later nodeOf on this item
            // reads the new name.
            TMTNode n = nodeOf(item);
            n.sName = name;
            item->setText(0, name);
            item->setData(0, Qt::UserRole, QVariant::fromValue(n));
        }
    });
}

void TFrm_AreaSet::RzBit_DeleteClick()
{
    // Neither the root nor a node with ID "0" is a row that can be deleted.
    if (iCurLevel == 0 || sCurID == QLatin1String("0"))
        return;
    if (MsgBox(this, QStringLiteral("你确定要删除当前结点吗？"), QStringLiteral("提示"), QMessageBox::Information,
               QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    const qlonglong id = sCurID.toLongLong();
    bool children = false;
    bool checked = false;
    // checked is set only after HasRows returns, so if the lambda stops early the delete goes no
    // further.
    Guarded(this, [&] {
        children = HasRows(QStringLiteral("select * from D_AreaTree where PerNo=?"), {id});
        checked = true;
    });
    if (!checked)
        return;
    if (children
        && MsgBox(this, QStringLiteral("当前节点有下级节点，删除当前节点将一起删除下级节点？"), QStringLiteral("警告"),
                  QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes)
        return;
    bool deleted = false;
    Guarded(this, [&] {
        // The area and its child areas go together or not at all.
        RunStatement(QStringLiteral("Delete from D_AreaTree where ID=? or PerNo=?"), {id, id});
        deleted = true;
    });
    // The tree is reloaded only when the delete statement returned.
    if (!deleted)
        return;
    Guarded(this, [&] { LoadAreaTree(); });
    // The deleted area cannot stay current: the root takes its place, so
    // neither a rename nor a further delete can reach another node.
    QTreeWidgetItem *root = RzTV->topLevelItem(0);
    {
        const QSignalBlocker quiet(RzTV);
        RzTV->setCurrentItem(root);
    }
    // setCurrentItem ran with signals blocked, so RzTVChange is called directly. It resets the ID,
    // level, label, edit, ifAdding and buttons to the root's values.
    RzTVChange(root);
}

bool TFrm_AreaSet::FormKeyPress(QKeyEvent *event)
{
    // Only Esc is handled: it closes the window and returns true; any other key returns false.
    if (event->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return false;
}
