// The area tree editor: provinces and cities added, renamed and deleted, and
// what reaches D_AreaTree.

#include "DM.h"
#include "GuiFixture.h"
#include "TestRegistry.h"
#include "Ut_AreaSet.h"
#include "Ut_CRM.h"
#include "Ut_CustomInfo.h"

namespace {

// Box texts in the caption|text form that BoxRecorder::seen() gives. The first question comes with
// every deletion; the second is asked only for a node with children.
const QString kDeleteQuestion = QStringLiteral("提示|你确定要删除当前结点吗？");
const QString kChildrenQuestion = QStringLiteral("警告|当前节点有下级节点，删除当前节点将一起删除下级节点？");
// Names of the direct children in tree order, to compare with the stored names in ID order.
QStringList childTexts(const QTreeWidgetItem *item)
{
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

// Every node as "name|PerNo|ID|level", depth first.
QStringList records(QTreeWidget *tree)
{
    QStringList out;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        // nodeOf gives the data the window stored on the item, so the comparison covers what the
        // window keeps and not only the shown text.
        const TFrm_AreaSet::TMTNode n = TFrm_AreaSet::nodeOf(*it);
        out << QStringLiteral("%1|%2|%3|%4").arg(n.sName, n.sPerNo, n.sID).arg(n.iLevel);
    }
    return out;
}

} // namespace

// Drives the area editor with clicks and keys, and checks both its widgets and D_AreaTree after
// each step. Every case gets a fresh Session and a new window.
class TestAreaSet : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    // A QPointer, so it turns null when the window deletes itself on Escape, and cleanup's delete
    // then does nothing.
    QPointer<TFrm_AreaSet> w;

    TestFolder &folder() { return session->folder; }
    // Rows as "ID|AreaName|PerNo" in ID order, for whole-table before and after comparisons.
    QStringList table() { return folder().rows("select ID, AreaName, PerNo from D_AreaTree order by ID"); }
    // Names of the children of perNo in ID order; "0" gives the provinces.
    QStringList stored(const QString &perNo)
    {
        return folder().rows("select AreaName from D_AreaTree where PerNo=? order by ID", {perNo});
    }
    // The ID as text, the form that sCurID and PerNo comparisons use.
    QString idOf(const QString &name)
    {
        return folder().scalar("select ID from D_AreaTree where AreaName=?", {name}).toString();
    }
    // The single top-level item, the 所属地区 root.
    QTreeWidgetItem *root() { return w->RzTV->topLevelItem(0); }

    // Types into the name box, then clicks Save, which adds or renames depending on the window's
    // mode.
    void save(const QString &name)
    {
        typeText(w->RzEd_Name, name);
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
    }

    // The tree matches the table: root, provinces, their cities.
    void checkTreeMatchesTable()
    {
        QStringList expected{"所属地区|0|0|0"};
        // For example, province row "浙江省|0|7" is expected as "浙江省|0|7|1", followed by its cities
        // (those with PerNo 7), each suffixed "|2". This is the depth-first order records() walks.
        for (const QString &p : folder().rows("select AreaName, PerNo, ID from D_AreaTree where PerNo=0 order by ID")) {
            expected << p + "|1";
            for (const QString &c : folder().rows(
                     "select AreaName, PerNo, ID from D_AreaTree where PerNo=? order by ID", {p.section('|', 2)}))
                expected << c + "|2";
        }
        QCOMPARE(records(w->RzTV), expected);
    }

    // The state with the root current and nothing being added: only Add is enabled and the name
    // box is empty. The label text differs between the opening state and the state after a
    // deletion, so callers pass it.
    void checkRootIsCurrent(const QString &label)
    {
        QCOMPARE(w->RzLab_CurName->text(), label);
        QCOMPARE(w->sCurID, QString("0"));
        QCOMPARE(w->iCurLevel, 0);
        QVERIFY(!w->ifAdding);
        QCOMPARE(w->RzEd_Name->text(), QString());
        QVERIFY(w->RzBit_Add->isEnabled());
        QVERIFY(!w->RzBit_Save->isEnabled());
        QVERIFY(!w->RzBit_Delete->isEnabled());
        QCOMPARE(w->RzTV->selectedItems(), QList<QTreeWidgetItem *>{root()});
    }

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        // Each case gets its own database through Session, for the storage of the current global
        // data row.
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        w = new TFrm_AreaSet;
        w->show();
        // Only a warning: the focus comparisons fail later if activation did not happen.
        if (!QTest::qWaitForWindowActive(w))
            qWarning("the area editor did not become the active window");
    }
    void cleanup()
    {
        delete w;
        session.reset();
    }

    void opensWithTheRootCurrent()
    {
        QCOMPARE(w->windowTitle(), QString("地区设置"));
        QCOMPARE(w->Label1->text(), QString("地区信息的管理"));
        QVERIFY(!w->Panel2->isVisible());
        QVERIFY(!w->RzBtn_Exit->isVisible());
        QCOMPARE(w->RzTV->topLevelItemCount(), 1);
        QCOMPARE(root()->text(0), QString("所属地区"));
        QVERIFY(root()->isExpanded());
        // The root's children are the provinces as stored. The fixture data holds 广东省 with four
        // cities.
        QCOMPARE(childTexts(root()), stored("0"));
        for (int i = 0; i < root()->childCount(); ++i)
            QVERIFY(!root()->child(i)->isExpanded());
        QCOMPARE(childTexts(treeItem(w->RzTV, "广东省")), (QStringList{"广州市", "深圳市", "东莞市", "佛山市"}));
        checkTreeMatchesTable();
        checkRootIsCurrent("当前结点：所属地区");
        QCOMPARE(w->focusWidget(), w->RzTV);
        QCOMPARE(w->RzLab_CurName->palette().color(QPalette::WindowText), QColor(Qt::blue));
    }

    // Rows below a city are never loaded.
    void onlyTwoLevelsAreLoaded()
    {
        // A third level is added under a city. The window reads the tree only when it is built, so
        // a new window is made to load it.
        folder().exec("insert into D_AreaTree(AreaName,PerNo) values('中关村', ?)", {idOf("海淀区")});
        delete w;
        w = new TFrm_AreaSet;
        w->show();
        QVERIFY(!treeItem(w->RzTV, "中关村"));
        QCOMPARE(treeItem(w->RzTV, "海淀区")->childCount(), 0);
    }

    // Each area shows the second picture while it is highlighted; the root never does.
    void nodeImages()
    {
        // Icons are compared as 16-pixel images, since QIcon values themselves cannot be compared.
        const QImage first = QIcon(":/images/book_closed.png").pixmap(16).toImage();
        const QImage second = QIcon(":/images/book_open.png").pixmap(16).toImage();
        QTreeWidgetItem *province = treeItem(w->RzTV, "北京市");
        QTreeWidgetItem *city = treeItem(w->RzTV, "朝阳区");
        for (QTreeWidgetItem *item : {root(), province, city})
            QCOMPARE(item->icon(0).pixmap(16, QIcon::Normal).toImage(), first);
        // The Selected-mode pixmap is the picture shown while an item is highlighted.
        QCOMPARE(root()->icon(0).pixmap(16, QIcon::Selected).toImage(), first);
        QCOMPARE(province->icon(0).pixmap(16, QIcon::Selected).toImage(), second);
        QCOMPARE(city->icon(0).pixmap(16, QIcon::Selected).toImage(), second);
    }

    void selectingANode_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("canAdd");
        QTest::newRow("province") << "浙江省" << 1 << true;
        QTest::newRow("city") << "宁波市" << 2 << false;
        QTest::newRow("root") << "所属地区" << 0 << true;
    }
    void selectingANode()
    {
        QFETCH(QString, name);
        QFETCH(int, level);
        QFETCH(bool, canAdd);
        clickNode(w->RzTV, "深圳市"); // from a node that is not the root
        // Add ends up disabled at a city, so canAdd shows whether selecting the target level turns
        // it back on.
        QTest::mouseClick(w->RzBit_Add, Qt::LeftButton);
        QVERIFY(!w->RzBit_Add->isEnabled());
        clickNode(w->RzTV, name);
        QCOMPARE(w->RzLab_CurName->text(), "当前节点：" + name);
        QCOMPARE(w->iCurLevel, level);
        // The root has no row: its ID is "0", the PerNo that provinces carry.
        QCOMPARE(w->sCurID, level == 0 ? QString("0") : idOf(name));
        QVERIFY(!w->ifAdding);
        QCOMPARE(w->RzEd_Name->text(), level == 0 ? QString() : name);
        QCOMPARE(w->RzBit_Save->isEnabled(), level > 0);
        QCOMPARE(w->RzBit_Delete->isEnabled(), level > 0);
        QCOMPARE(w->RzBit_Add->isEnabled(), canAdd);
    }

    void addingProvincesUnderTheRoot()
    {
        // At the root, Add starts adding provinces and moves the focus to the name box.
        QTest::mouseClick(w->RzBit_Add, Qt::LeftButton);
        QVERIFY(w->ifAdding);
        QVERIFY(w->RzBit_Save->isEnabled());
        QCOMPARE(w->focusWidget(), w->RzEd_Name);
        const QStringList before = stored("0");
        // Leading and trailing spaces are trimmed and the quote is kept, so the name is stored as
        // O'Brien省.
        save("  O'Brien省 ");
        QCOMPARE(stored("0"), before + QStringList{"O'Brien省"});
        // The box is emptied, and adding continues under the same parent for the next name.
        QCOMPARE(w->RzEd_Name->text(), QString());
        QCOMPARE(childTexts(root()), stored("0"));
        // Still adding to the root: a second name in a row.
        save("北京'市");
        QCOMPARE(stored("0"), before + QStringList({"O'Brien省", "北京'市"}));
        checkTreeMatchesTable();
        QCOMPARE(w->sCurID, QString("0"));
        QCOMPARE(w->RzLab_CurName->text(), QString("当前结点：所属地区"));
    }

    void addingSeveralCitiesToAProvince()
    {
        clickNode(w->RzTV, "四川省");
        const QString sichuan = idOf("四川省");
        // Every row outside 四川省's children, to show that adding touches nothing else.
        const QStringList others = folder().rows("select ID, AreaName, PerNo from D_AreaTree where PerNo<>?",
                                                 {sichuan});
        QTest::mouseClick(w->RzBit_Add, Qt::LeftButton);
        QCOMPARE(w->RzEd_Name->text(), QString());
        save("乐山市");
        save("德阳'市");
        // The two existing cities plus the two new ones, in ID order.
        QCOMPARE(stored(sichuan), (QStringList{"成都市", "绵阳市", "乐山市", "德阳'市"}));
        QCOMPARE(folder().rows("select ID, AreaName, PerNo from D_AreaTree where PerNo<>?", {sichuan}), others);
        // The rebuilt tree holds them, collapsed under their province, and
        // highlights nothing.
        QCOMPARE(childTexts(treeItem(w->RzTV, "四川省")), stored(sichuan));
        QVERIFY(!treeItem(w->RzTV, "四川省")->isExpanded());
        QVERIFY(w->RzTV->selectedItems().isEmpty());
        QCOMPARE(w->RzLab_CurName->text(), QString("当前节点：四川省"));
        QCOMPARE(w->sCurID, sichuan);
        // An empty name is not refused.
        save("   ");
        // Spaces trim to an empty name, which is still stored: the count grows from 4 to 5.
        QCOMPARE(stored(sichuan).size(), 5);
        QCOMPARE(stored(sichuan).last(), QString());
    }

    void renamingKeepsTheNodeAndItsLabel()
    {
        clickNode(w->RzTV, "上海市");
        const QString id = idOf("上海市");
        const QStringList before = table();
        save(" 上海'市 ");
        // The expected table: the renamed row keeps its ID and PerNo 0, and only its name changes.
        QStringList after = before;
        for (QString &row : after)
            if (row.section('|', 0, 0) == id)
                row = id + "|上海'市|0";
        QCOMPARE(table(), after);
        // The item stays current and in place; both its text and its stored node data change.
        QCOMPARE(treeItem(w->RzTV, "上海'市"), w->RzTV->currentItem());
        QCOMPARE(TFrm_AreaSet::nodeOf(w->RzTV->currentItem()).sName, QString("上海'市"));
        // The label keeps the old name until another node is selected.
        QCOMPARE(w->RzLab_CurName->text(), QString("当前节点：上海市")); // until the next selection
        checkTreeMatchesTable();
        clickNode(w->RzTV, "江苏省");
        clickNode(w->RzTV, "上海'市");
        QCOMPARE(w->RzLab_CurName->text(), QString("当前节点：上海'市"));
        QCOMPARE(w->RzEd_Name->text(), QString("上海'市"));
    }

    void deletingAProvinceWithCities_data()
    {
        // answers are given in order to the boxes as they come, questions is what must be seen,
        // and deleted says whether rows go.
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<bool>("deleted");
        const QList<int> no{QMessageBox::No}, yesNo{QMessageBox::Yes, QMessageBox::No},
            yesYes{QMessageBox::Yes, QMessageBox::Yes};
        QTest::newRow("no") << no << QStringList{kDeleteQuestion} << false;
        // A Yes to the first question brings the second, because the province has cities; a No
        // there keeps everything.
        QTest::newRow("yes, then no") << yesNo << QStringList{kDeleteQuestion, kChildrenQuestion} << false;
        QTest::newRow("yes twice") << yesYes << QStringList{kDeleteQuestion, kChildrenQuestion} << true;
    }
    void deletingAProvinceWithCities()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, questions);
        QFETCH(bool, deleted);
        clickNode(w->RzTV, "广东省");
        const QString id = idOf("广东省");
        const QStringList before = table();
        BoxRecorder boxes;
        // The answers are queued before the click, so each box that appears during it gets the
        // next one.
        for (int a : answers)
            boxes.answer(QMessageBox::StandardButton(a));
        QTest::mouseClick(w->RzBit_Delete, Qt::LeftButton);
        QCOMPARE(boxes.seen(), questions);
        QCOMPARE(boxes.calls()[0].icon, QMessageBox::Information);
        QCOMPARE(boxes.calls()[0].buttons, (QMessageBox::Yes | QMessageBox::No));
        if (questions.size() > 1) {
            QCOMPARE(boxes.calls()[1].icon, QMessageBox::Warning);
            QCOMPARE(boxes.calls()[1].buttons, (QMessageBox::Yes | QMessageBox::No));
        }
        if (!deleted) {
            QCOMPARE(table(), before);
            QCOMPARE(w->RzLab_CurName->text(), QString("当前节点：广东省"));
            return;
        }
        QStringList after;
        // The province's own row (by ID) and its cities' rows (by PerNo) are removed.
        for (const QString &row : before)
            if (row.section('|', 0, 0) != id && row.section('|', 2) != id)
                after << row;
        QCOMPARE(table(), after);
        // 广东省 and its four cities: five rows.
        QCOMPARE(after.size(), before.size() - 5);
        checkTreeMatchesTable();
        QVERIFY(!treeItem(w->RzTV, "广东省"));
        // The deleted area is no longer current: nothing can act on it, or
        // on another node in its place.
        checkRootIsCurrent("当前节点：所属地区");
        const QStringList tree = records(w->RzTV);
        typeText(w->RzEd_Name, "改名");
        // The slots are called directly, past the disabled buttons, to show they do nothing when
        // no node is current: the table, the tree and the box count all stay the same.
        w->RzBit_SaveClick();
        w->RzBit_DeleteClick();
        QCOMPARE(table(), after);
        QCOMPARE(records(w->RzTV), tree);
        // Only the two deletion questions; neither slot opened a box.
        QCOMPARE(boxes.calls().size(), 2);
    }

    void deletingACityAsksOnce()
    {
        clickNode(w->RzTV, "温州市");
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Yes);
        QTest::mouseClick(w->RzBit_Delete, Qt::LeftButton);
        // A city has no children, so only the first question comes.
        QCOMPARE(boxes.seen(), QStringList{kDeleteQuestion});
        QCOMPARE(stored(idOf("浙江省")), (QStringList{"杭州市", "宁波市"}));
        QVERIFY(!treeItem(w->RzTV, "温州市"));
        checkTreeMatchesTable();
    }

    void theRootCannotBeDeleted()
    {
        clickNode(w->RzTV, "北京市");
        clickNode(w->RzTV, "所属地区");
        QVERIFY(!w->RzBit_Delete->isEnabled());
        BoxRecorder boxes; // any box fails the test
        // Direct calls reach the slots even with the buttons off; at the root they must neither
        // ask nor write.
        w->RzBit_DeleteClick();
        w->RzBit_SaveClick();
        QCOMPARE(boxes.calls().size(), 0);
        checkTreeMatchesTable();
    }

    // A statement the database refuses is reported; nothing pretends it worked.
    void refusedStatementsAreReported()
    {
        // refuseWrites makes the database reject inserts and updates of names starting with X,
        // with the given message. The window must show that message in an 错误 box.
        folder().refuseWrites("no_x_insert", "insert", "D_AreaTree", "new.AreaName like 'X%'", "地区名称不合规定");
        folder().refuseWrites("no_x_update", "update", "D_AreaTree", "new.AreaName like 'X%'", "地区名称不合规定");
        const QStringList before = table();
        BoxRecorder boxes;
        // One Ok for the refused insert and one for the refused rename.
        boxes.answer(QMessageBox::Ok);
        boxes.answer(QMessageBox::Ok);
        clickNode(w->RzTV, "江苏省");
        QTest::mouseClick(w->RzBit_Add, Qt::LeftButton);
        save("X城");
        QCOMPARE(w->RzEd_Name->text(), QString("X城")); // kept, to be corrected
        QVERIFY(w->ifAdding);
        // The window is still adding after the refusal, so the corrected name is added under 江苏省.
        save("无锡'新区");
        QCOMPARE(stored(idOf("江苏省")).last(), QString("无锡'新区"));

        clickNode(w->RzTV, "苏州市");
        save("X州");
        QCOMPARE(boxes.seen(), (QStringList{"错误|地区名称不合规定", "错误|地区名称不合规定"}));
        // A refused rename leaves the item's text and node data as they were.
        QCOMPARE(w->RzTV->currentItem()->text(0), QString("苏州市"));
        QCOMPARE(TFrm_AreaSet::nodeOf(w->RzTV->currentItem()).sName, QString("苏州市"));
        // Only the corrected insert got in: one row more.
        QCOMPARE(table().size(), before.size() + 1);
        QVERIFY(w->isVisible());
    }

    void escapeClosesTheWindow()
    {
        clickNode(w->RzTV, "北京市");
        QTest::keyClick(w->RzEd_Name, Qt::Key_Escape);
        // The window is deleted later; flushing the deferred deletes lets the QPointer turn null.
        flushDeletes();
        QVERIFY(!w);
    }

    // From the main window's menu; the customer editor's province and city
    // lists show the new areas the next time they are filled.
    void menuOpensItAndTheDropDownsFollow()
    {
        // The fixture window is dropped, so only the one opened from the menu exists.
        delete w;
        TFrm_CRM crm;
        crm.resize(1000, 600);
        crm.show();
        // N9 is the menu action that opens the editor as a modal child of the main window.
        QVERIFY(withModal<TFrm_AreaSet>([&] { crm.N9->trigger(); },
                                        [&](TFrm_AreaSet *area) {
                                            QCOMPARE(area->parentWidget(), &crm);
                                            QTest::mouseClick(area->RzBit_Add, Qt::LeftButton);
                                            typeText(area->RzEd_Name, "O'Brien省");
                                            QTest::mouseClick(area->RzBit_Save, Qt::LeftButton);
                                            clickNode(area->RzTV, "O'Brien省");
                                            QTest::mouseClick(area->RzBit_Add, Qt::LeftButton);
                                            typeText(area->RzEd_Name, "北京'市");
                                            QTest::mouseClick(area->RzBit_Save, Qt::LeftButton);
                                        }));
        // No global editor instance is left once the menu's editor has closed.
        QVERIFY(!Frm_AreaSet);
        QStringList provinces, cities;
        QVERIFY(withModal<TFrm_CustomInfo>([&] { QTest::mouseClick(crm.RzBitBtn1, Qt::LeftButton); },
                                           [&](TFrm_CustomInfo *editor) {
                                               provinces = items(editor->RzCmb_Prov);
                                               // Picking the new province fills the city list from
                                               // D_AreaTree at that moment.
                                               QVERIFY(pick(editor->RzCmb_Prov, "O'Brien省"));
                                               cities = items(editor->RzCmb_City);
                                           }));
        QCOMPARE(provinces.last(), QString("O'Brien省"));
        // The city list starts with its placeholder entry, followed by the city added under the
        // new province.
        QCOMPARE(cities, (QStringList{"-选择城市-", "北京'市"}));
    }
};
VAROKE_REGISTER_TEST(TestAreaSet)

#include "admin_area.moc"
