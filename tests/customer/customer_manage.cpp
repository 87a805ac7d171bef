// The customer manager: tree, customer list, quick query, detail lists, and
// the main window's customer buttons.

#include "DM.h"
#include "GuiFixture.h"
#include "RecordSet.h"
#include "TestRegistry.h"
#include "Ut_CRM.h"
#include "Ut_CustomInfo.h"
#include "Ut_CustomManage.h"
#include "Ut_CutomFollow.h"

#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Three customers in the starter dictionary's industries and types, with
// follow-ups and one record in each of the other tables for K1.
void addCustomers(TestFolder &f)
{
    // K1 is the only customer in 制造业 and the only 重点客户, so clicking either entry leaves just K1.
    // Its Spell BJHXKJ is one of the three columns the quick query searches.
    f.addCustomer("K1", "北京华信科技", {{"TradeName", "制造业"}, {"CustomKind", "重点客户"}, {"Spell", "BJHXKJ"}});
    // K2's Spell SHHDMY lets the lower-case query "shhd" find it, because the query text is
    // upper-cased before it is matched.
    f.addCustomer("K2", "上海宏达贸易", {{"TradeName", "批发零售"}, {"CustomKind", "普通客户"}, {"Spell", "SHHDMY"}});
    // K3 has no Spell and an apostrophe in its name, so a query can reach it only by code or name,
    // and finding it shows that the quote is doubled in the SQL.
    f.addCustomer("K3", "O'Brien Trading", {{"TradeName", "-其它行业-"}, {"CustomKind", "普通客户"}});
    // The three follow-ups go in this order, and the list shows them reversed (签约, 报价, 第一次拜访),
    // which firstShowing checks.
    for (const char *topic : {"第一次拜访", "报价", "签约"})
        f.exec("insert into T_CustomFollow(CustomCode,FollowTopic,OperMan,InputDate) values('K1',?,'x',Now())",
               {topic});
    // K2 gets exactly one follow-up, so moving to K2 must show a one-row list.
    f.exec("insert into T_CustomFollow(CustomCode,FollowTopic,OperMan,InputDate) values('K2','电话','x',Now())");
    // Each other detail table gets one row for K1 and none for K2, so every tab shows one record
    // for K1 and is empty for K2.
    for (const char *t :
         {"T_CustomLinkMan", "T_CustomGoodsOffer", "T_CustomBuyGoods", "T_CustomReturnCall", "T_CustomTell"})
        f.exec(QString("insert into %1(CustomCode,OperMan,InputDate) values('K1','x',Now())").arg(t));
}
} // namespace

// Drives the manager window directly through a ManagerHost. Each case starts from a fresh session
// holding the three customers and a newly opened manager.
class TestCustomManage : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    // The host owns the manager window. cleanup resets it before the session, so the window is
    // destroyed while the session still exists.
    std::unique_ptr<ManagerHost> host;
    // Points into the host. It is valid only while host lives and must not be used after cleanup.
    TFrm_CustomManage *m = nullptr;

    void openManager()
    {
        // Building the host builds the manager. m is read from the new host each time, so it never
        // refers to a manager from an earlier case.
        host = std::make_unique<ManagerHost>();
        m = host->manager;
    }

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        // Customers are added before openManager, so the first tree and list the manager builds
        // already contain them.
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        addCustomers(session->folder);
        openManager();
    }
    void cleanup()
    {
        host.reset();
        session.reset();
    }

    void firstShowing()
    {
        QCOMPARE(m->RZTv->topLevelItemCount(), 2);
        QTreeWidgetItem *industries = m->RZTv->topLevelItem(0);
        QCOMPARE(industries->text(0), QString("所属行业"));
        QCOMPARE(m->RZTv->topLevelItem(1)->text(0), QString("客户类型"));
        QVERIFY(industries->isExpanded());
        QStringList entries;
        for (int i = 0; i < industries->childCount(); ++i)
            entries << industries->child(i)->text(0);
        QCOMPARE(entries, session->folder.rows("select DictName from D_Dict where DictKind='D_SSHY' order by ID"));
        // An entry stores its dictionary kind in sKind and its name in sValue at level 1. A branch
        // stores the kind itself in sValue at level 0, so a click handler can tell the two apart
        // by iLevel.
        const TMTNode entry = industries->child(0)->data(0, Qt::UserRole).value<TMTNode>();
        QCOMPARE(entry.sKind, QString("D_SSHY"));
        QCOMPARE(entry.sValue, QString("制造业"));
        QCOMPARE(entry.iLevel, 1);
        const TMTNode branch = industries->data(0, Qt::UserRole).value<TMTNode>();
        QCOMPARE(branch.sValue, QString("D_SSHY"));
        QCOMPARE(branch.iLevel, 0);
        // At first no node is selected, yet the list already holds every customer.
        QVERIFY(m->RZTv->selectedItems().isEmpty());

        QCOMPARE(fieldValues(m->Ado_CustomInfo, "CustomCode"), (QStringList{"K1", "K2", "K3"}));
        // The first row is current, and its code and name have been copied into sCurCustomCode and
        // sCurCustomName.
        QCOMPARE(m->Ado_CustomInfo->recNo(), 0);
        QCOMPARE(m->sCurCustomCode, QString("K1"));
        QCOMPARE(m->sCurCustomName, QString("北京华信科技"));
        QCOMPARE(m->RzPageCtr_Info->currentIndex(), 0);
        QCOMPARE(fieldValues(m->ADO_YWLink, "FollowTopic"), (QStringList{"签约", "报价", "第一次拜访"}));
        QCOMPARE(m->DBGridEh1->footerText(0), QString("合计"));
        // The footer counts the list's rows: 3 customers.
        QCOMPARE(m->DBGridEh1->footerText(1), QString("3"));
        QCOMPARE(m->DBGridEh1->view()->model()->headerData(0, Qt::Horizontal).toString(), QString("客户编号"));
        QCOMPARE(m->DBGridEh1->view()->horizontalHeader()->sectionSize(1), 200);
    }

    // Every node shows the closed book; an entry shows the open one while
    // it is selected, a branch never does.
    void treeImages()
    {
        // QIcon has no pixel comparison, so both files are rendered to 16-pixel images. The first
        // check guards against identical images, which would make the later comparisons prove
        // nothing.
        const QImage closed = QIcon(":/images/book_closed.png").pixmap(16).toImage();
        const QImage open = QIcon(":/images/book_open.png").pixmap(16).toImage();
        QVERIFY(closed != open);
        QTreeWidgetItem *branch = m->RZTv->topLevelItem(0);
        QTreeWidgetItem *entry = branch->child(0);
        for (QTreeWidgetItem *item : {branch, entry})
            QCOMPARE(item->icon(0).pixmap(16, QIcon::Normal).toImage(), closed);
        // In Selected mode the branch keeps the closed book while the entry switches to the open
        // one.
        QCOMPARE(branch->icon(0).pixmap(16, QIcon::Selected).toImage(), closed);
        QCOMPARE(entry->icon(0).pixmap(16, QIcon::Selected).toImage(), open);
    }

    // The follow-up list sorts by its titles and finds; the other lists do
    // neither.
    void followUpListSortsAndFinds()
    {
        QHeaderView *header = m->DBGridEh2->view()->horizontalHeader();
        // Clicks 5 pixels into the visible start of a section, at half the header's height, so the
        // click lands on that column's title.
        auto clickTitle = [&](int column) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        };
        clickTitle(1); // 跟进主题, by pinyin: bao, di, qian
        QCOMPARE(fieldValues(m->ADO_YWLink, "FollowTopic"), (QStringList{"报价", "第一次拜访", "签约"}));
        // A second click on the same title reverses the order.
        clickTitle(1);
        QCOMPARE(fieldValues(m->ADO_YWLink, "FollowTopic"), (QStringList{"签约", "第一次拜访", "报价"}));
        clickTitle(2); // 接触人员: no title button
        QCOMPARE(fieldValues(m->ADO_YWLink, "FollowTopic"), (QStringList{"签约", "第一次拜访", "报价"}));
        // Ctrl+F on the follow-up grid opens a find dialog. It is closed so that it does not stay
        // open during the steps that follow.
        QTest::keyClick(m->DBGridEh2->view(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(m->DBGridEh2->findDialog());
        m->DBGridEh2->findDialog()->close();
        // Page 1 brings up the contact grid, where Ctrl+F opens nothing and a click on the first
        // title, at x=5, leaves sortField empty.
        m->RzPageCtr_Info->setCurrentIndex(1);
        QTest::keyClick(m->DBGridEh3->view(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(!m->DBGridEh3->findDialog());
        QHeaderView *contacts = m->DBGridEh3->view()->horizontalHeader();
        QTest::mouseClick(contacts->viewport(), Qt::LeftButton, {}, QPoint(5, contacts->height() / 2));
        QCOMPARE(m->ADO_LinkMan->sortField(), QString());
    }

    // Each row names the node to click and the codes the list should then hold. Branches show
    // everyone, and entries filter by their own value.
    void treeNodesFilterTheList_data()
    {
        QTest::addColumn<QString>("nodeText");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("industry branch") << "所属行业" << QStringList{"K1", "K2", "K3"};
        QTest::newRow("industry entry") << "制造业" << QStringList{"K1"};
        QTest::newRow("type branch") << "客户类型" << QStringList{"K1", "K2", "K3"};
        QTest::newRow("type entry") << "普通客户" << QStringList{"K2", "K3"};
    }
    void treeNodesFilterTheList()
    {
        QFETCH(QString, nodeText);
        QFETCH(QStringList, expected);
        // Clicking a different node first makes the next click a change of selection; clicking the
        // node that is already selected changes nothing.
        clickNode(m->RZTv, "批发零售"); // start from another node
        clickNode(m->RZTv, nodeText);
        QCOMPARE(fieldValues(m->Ado_CustomInfo, "CustomCode"), expected);
        // The first row of the filtered list becomes the current customer.
        QCOMPARE(m->sCurCustomCode, expected.first());
    }

    // A customer of a placeholder industry is under no entry; an entry
    // without customers empties the list but keeps the current customer.
    void entryWithoutCustomers()
    {
        clickNode(m->RZTv, "餐饮酒店");
        QVERIFY(m->Ado_CustomInfo->isEmpty());
        // Although the list is empty, the current customer stays K1 and its three follow-ups
        // remain shown.
        QCOMPARE(m->sCurCustomCode, QString("K1"));
        QCOMPARE(fieldValues(m->ADO_YWLink, "FollowTopic").size(), 3);
        QCOMPARE(m->DBGridEh1->footerText(1), QString("0"));
        BoxRecorder boxes;
        // While the list is empty, neither Add nor Modi opens a follow-up editor.
        QVERIFY(!withModal<TFrm_CustomFollow>([&] {
            QTest::mouseClick(m->RzBit_Add, Qt::LeftButton);
            QTest::mouseClick(m->RzBit_Modi, Qt::LeftButton);
        }));
        // Delete still asks, and a Yes removes one of K1's follow-ups, because the detail list
        // still belongs to K1: 3 rows become 2.
        boxes.answer(QMessageBox::Yes);
        QTest::mouseClick(m->RzBit_Delete, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{"提示|你确定要删除<业务联系情况> 的当前信息吗？"});
        QCOMPARE(session->folder.scalar("select count(*) from T_CustomFollow where CustomCode='K1'").toInt(), 2);
    }

    void quickQuery_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty lists all") << "" << QStringList{"K1", "K2", "K3"};
        QTest::newRow("name") << "华信" << QStringList{"K1"};
        QTest::newRow("code") << "k2" << QStringList{"K2"};
        QTest::newRow("initials in lower case") << "shhd" << QStringList{"K2"};
        QTest::newRow("quote") << "o'brien" << QStringList{"K3"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }
    void quickQuery()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        // The query ignores the tree filter: after clicking 制造业, which holds only K1, "k2" still
        // finds K2.
        clickNode(m->RZTv, "制造业");
        typeText(m->RzEd_Query, typed);
        // The edit upper-cases what is typed, so "o'brien" reads "O'BRIEN".
        QCOMPARE(m->RzEd_Query->text(), typed.toUpper());
        QTest::keyClick(m->RzEd_Query, Qt::Key_Return);
        QCOMPARE(fieldValues(m->Ado_CustomInfo, "CustomCode"), expected);
        // When nothing matches, the current code and name are cleared, and the follow-up list is
        // left open and empty rather than closed.
        QCOMPARE(m->sCurCustomCode, expected.isEmpty() ? QString() : expected.first());
        if (expected.isEmpty()) {
            QCOMPARE(m->sCurCustomName, QString());
            QVERIFY(m->ADO_YWLink->isOpen());
            QVERIFY(m->ADO_YWLink->isEmpty());
        }
        // For "o'brien" the literal becomes '%O''BRIEN%', with the quote doubled. The same literal
        // is tested against code, name and Spell.
        const QString literal = "'%" + typed.toUpper().replace("'", "''") + "%'";
        QCOMPARE(m->Ado_CustomInfo->sql(), "select * from T_CustomInfo where CustomCode like " + literal
                                               + " or CustomName like " + literal + " or Spell like " + literal);
        // The tree keeps its selection.
        QCOMPARE(m->RZTv->selectedItems().first()->text(0), QString("制造业"));
    }

    // The detail list is loaded once per query: the handler is detached
    // while the list runs and attached again, also when the query fails.
    void afterScrollDuringQueries()
    {
        // Counts how often the follow-up list opens. One open per query shows it was not reloaded
        // once for each row the customer list passed through.
        QSignalSpy reloads(m->ADO_YWLink, &RecordSet::afterOpen);
        QTest::mouseClick(m->RzBit_Query, Qt::LeftButton);
        QCOMPARE(reloads.size(), 1);
        clickNode(m->RZTv, "普通客户");
        QCOMPARE(reloads.size(), 2);

        // With the table renamed, the next query fails.
        session->folder.exec("alter table T_CustomInfo rename to T_Gone");
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(m->RzBit_Query, Qt::LeftButton);
        // The failure produces one box, captioned 错误, that names the missing table, and the
        // customer list is left closed.
        QCOMPARE(boxes.calls().size(), 1);
        QCOMPARE(boxes.calls()[0].caption, QString("错误"));
        QVERIFY(boxes.calls()[0].text.contains("T_CustomInfo", Qt::CaseInsensitive));
        QVERIFY(!m->Ado_CustomInfo->isOpen());
        session->folder.exec("alter table T_Gone rename to T_CustomInfo");
        clickNode(m->RZTv, "所属行业");
        QCOMPARE(m->sCurCustomCode, QString("K1"));
        // Moving to row 1 reloads K2's follow-ups. This shows the scroll handler was attached
        // again after the failed query.
        m->Ado_CustomInfo->setRecNo(1); // the operator moves in the list
        QCOMPARE(m->sCurCustomCode, QString("K2"));
        QCOMPARE(fieldValues(m->ADO_YWLink, "FollowTopic"), QStringList{"电话"});
    }

    void clickingTheSelectedNodeChangesNothing()
    {
        clickNode(m->RZTv, "制造业");
        typeText(m->RzEd_Query, "上海");
        QTest::mouseClick(m->RzBit_Query, Qt::LeftButton);
        QCOMPARE(fieldValues(m->Ado_CustomInfo, "CustomCode"), QStringList{"K2"});
        // Clicking the selected node does not rerun its filter, so the query's result, K2, stays
        // even though 制造业 holds only K1.
        clickNode(m->RZTv, "制造业");
        QCOMPARE(fieldValues(m->Ado_CustomInfo, "CustomCode"), QStringList{"K2"});
    }

    void refreshRebuildsOnlyTheTree()
    {
        clickNode(m->RZTv, "普通客户");
        m->Ado_CustomInfo->setRecNo(1);
        const QString sql = m->Ado_CustomInfo->sql();
        // A new dictionary entry and a new customer, K9, are written behind the manager's back.
        session->folder.exec("insert into D_Dict(DictKind,DictName) values('D_KHLX','VIP客户')");
        session->folder.addCustomer("K9", "新来的", {{"CustomKind", "普通客户"}});
        QSignalSpy reopened(m->Ado_CustomInfo, &RecordSet::afterOpen);
        // Refresh rebuilds the tree, so VIP客户 appears and nothing is selected. The list is not
        // reopened: the same SQL, the same row, and no K9.
        QTest::mouseClick(m->RzBit_Refresh, Qt::LeftButton);
        QVERIFY(treeItem(m->RZTv, "VIP客户"));
        QVERIFY(m->RZTv->selectedItems().isEmpty());
        QCOMPARE(reopened.size(), 0);
        QCOMPARE(m->Ado_CustomInfo->sql(), sql);
        QCOMPARE(m->Ado_CustomInfo->recNo(), 1);
        QCOMPARE(fieldValues(m->Ado_CustomInfo, "CustomCode"), (QStringList{"K2", "K3"}));
    }

    void tabsLoadTheirOwnList()
    {
        const QStringList tables = {"T_CustomFollow",   "T_CustomLinkMan",    "T_CustomGoodsOffer",
                                    "T_CustomBuyGoods", "T_CustomReturnCall", "T_CustomTell"};
        // Tabs 1 to 5. Each tab's list holds K1's single row from tables[t], loaded when that tab
        // is shown.
        for (int t = 1; t < 6; ++t) {
            m->RzPageCtr_Info->setCurrentIndex(t);
            QCOMPARE(m->detailQuery(t)->recordCount(), 1);
            QVERIFY(m->detailQuery(t)->sql().contains(tables[t]));
        }
        m->Ado_CustomInfo->setRecNo(1); // K2: only the active tab follows
        // Tab 5 is active and is reloaded for K2, which leaves it empty. Tab 4 still holds K1's
        // row.
        QCOMPARE(m->detailQuery(5)->recordCount(), 0);
        QCOMPARE(m->detailQuery(4)->recordCount(), 1);
        QCOMPARE(m->detailQuery(5)->sql(),
                 QString("select * from T_CustomTell where CustomCode='K2' order by  ID desc"));
        QStringList titles;
        for (int c = 0; c < m->DBGridEh7->columns().size(); ++c)
            titles << m->DBGridEh7->columns()[c].title;
        QCOMPARE(titles, (QStringList{"投诉日期", "接待人员", "投诉主题", "投诉结果", "处理日期", "处理人员"}));
    }

    void deletingADetailRow()
    {
        // Page 3 is the buy-goods list, the table named in the question.
        m->RzPageCtr_Info->setCurrentIndex(3);
        BoxRecorder boxes;
        boxes.answer(QMessageBox::No);
        QTest::mouseClick(m->RzBit_Delete, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{"提示|你确定要删除<产品成交记录> 的当前信息吗？"});
        // The question defaults to Yes and uses the information icon.
        QCOMPARE(boxes.calls()[0].defaultButton, QMessageBox::Yes);
        QCOMPARE(boxes.calls()[0].icon, QMessageBox::Information);
        QCOMPARE(session->folder.scalar("select count(*) from T_CustomBuyGoods").toInt(), 1);
        boxes.answer(QMessageBox::Yes);
        QTest::mouseClick(m->RzBit_Delete, Qt::LeftButton);
        QCOMPARE(session->folder.scalar("select count(*) from T_CustomBuyGoods").toInt(), 0);
        QVERIFY(m->Ado_TradeRecord->isEmpty());
        QTest::mouseClick(m->RzBit_Delete, Qt::LeftButton); // nothing left: no question
        // The box count stays at 2, so the third click asked nothing.
        QCOMPARE(boxes.calls().size(), 2);

        // Ctrl+Delete in a detail grid asks the grid's own question.
        m->RzPageCtr_Info->setCurrentIndex(0);
        boxes.answer(QMessageBox::Yes);
        // Ctrl+Delete answered Yes removes the current follow-up, 签约, the first row, and adds a
        // third box.
        QTest::keyClick(m->DBGridEh2->view(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(boxes.calls().size(), 3);
        QCOMPARE(fieldValues(m->ADO_YWLink, "FollowTopic"), (QStringList{"报价", "第一次拜访"}));
    }

    void doubleClickOpensTheCustomerEditor()
    {
        // Row 1 is K2. Double-clicking view row 1 opens the editor in change mode, with ifAdd
        // false, on that customer's ID and code.
        m->Ado_CustomInfo->setRecNo(1);
        QString seenId;
        bool changeMode = false;
        QTableView *view = m->DBGridEh1->view();
        QVERIFY(withModal<TFrm_CustomInfo>([&] { doubleClick(view, view->model()->index(1, 3)); },
                                           [&](TFrm_CustomInfo *editor) {
                                               seenId = editor->sCustomID;
                                               changeMode = !editor->ifAdd;
                                               QCOMPARE(editor->RzEd_CustomCode->text(), QString("K2"));
                                           }));
        QCOMPARE(seenId, session->folder.scalar("select ID from T_CustomInfo where CustomCode='K2'").toString());
        QVERIFY(changeMode);
    }

    // A large list shows at once and completes in the background.
    void largeListStaysResponsive()
    {
        // Adds 150000 customers in 制造业 with a long Remark, so reading the list takes a while. The
        // padding expression differs by storage because the server and the file take different SQL
        // functions.
        session->folder.exec("with recursive n(i) as (select 1 union all select i+1 from n where i<150000) "
                             "insert into T_CustomInfo(CustomCode,CustomName,TradeName,Remark) "
                             "select 'B'||i, '批量客户'||i, '制造业', "
                             + QString(session->folder.storage() == TestFolder::Server ? "repeat(md5(i::text), 6)"
                                                                                       : "hex(randomblob(100))")
                             + " from n");
        // The branch lists everyone: 150000 + 3 = 150003 rows.
        clickNode(m->RZTv, "所属行业");
        // The first rows are there and the current customer taken while
        // the rest is still being read.
        QVERIFY(m->Ado_CustomInfo->isFetching());
        QVERIFY(m->Ado_CustomInfo->recordCount() < 150003);
        QCOMPARE(m->sCurCustomCode, QString("K1"));
        // Waits up to 20000 ms for the background read to finish and the footer to show all 150003
        // rows.
        QTRY_COMPARE_WITH_TIMEOUT(m->DBGridEh1->footerText(1), QString("150003"), 20000);
    }
};
// Registers the class with the test runner, so its cases run once for each storage row.
VAROKE_REGISTER_TEST(TestCustomManage)

// The main window's customer buttons, which work through the manager.
class TestCustomerButtons : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    // The main window. Showing it sets Frm_CustomManage, through which these cases reach the
    // manager.
    std::unique_ptr<TFrm_CRM> crm;

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        addCustomers(session->folder);
        crm = std::make_unique<TFrm_CRM>();
        // The window is shown at a fixed size before Frm_CustomManage is checked, because the
        // cases need that manager to exist.
        crm->resize(1100, 700);
        crm->show();
        QVERIFY(Frm_CustomManage);
    }
    void cleanup()
    {
        crm.reset();
        session.reset();
    }

    void deleteCustomerAsksAndCascades()
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        // 普通客户 filters the list to K2 and K3, and row 1 is K3.
        QTreeWidgetItem *general = treeItem(m->RZTv, "普通客户");
        m->RZTv->setCurrentItem(general);
        m->Ado_CustomInfo->setRecNo(1); // K3
        BoxRecorder boxes;
        boxes.answer(QMessageBox::No);
        QTest::mouseClick(crm->RzBitBtn2, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{"提示|确定要删除当前客户吗？如果删除将删除与客户相关的所有信息！！！"});
        // The delete question defaults to No. Answering No leaves all 3 customers.
        QCOMPARE(boxes.calls()[0].defaultButton, QMessageBox::No);
        QCOMPARE(session->folder.scalar("select count(*) from T_CustomInfo").toInt(), 3);

        // Deleting K2 removes its follow-up too. The list is reread with the same filter, leaving
        // only K3, which becomes current at row 0.
        m->Ado_CustomInfo->first(); // K2
        boxes.answer(QMessageBox::Yes);
        QTest::mouseClick(crm->RzBitBtn2, Qt::LeftButton);
        QCOMPARE(session->folder.rows("select CustomCode from T_CustomInfo order by ID"), (QStringList{"K1", "K3"}));
        QCOMPARE(session->folder.scalar("select count(*) from T_CustomFollow where CustomCode='K2'").toInt(), 0);
        QCOMPARE(fieldValues(m->Ado_CustomInfo, "CustomCode"), QStringList{"K3"}); // the filter survives
        QCOMPARE(m->Ado_CustomInfo->recNo(), 0);
        QCOMPARE(m->sCurCustomCode, QString("K3"));

        // Deleting a customer with records in all six tables leaves none behind.
        m->RZTv->setCurrentItem(treeItem(m->RZTv, "重点客户"));
        boxes.answer(QMessageBox::Yes);
        QTest::mouseClick(crm->RzBitBtn2, Qt::LeftButton);
        for (const char *t : {"T_CustomFollow", "T_CustomLinkMan", "T_CustomGoodsOffer", "T_CustomBuyGoods",
                              "T_CustomReturnCall", "T_CustomTell"})
            QCOMPARE(session->folder.scalar(QString("select count(*) from %1 where CustomCode='K1'").arg(t)).toInt(),
                     0);
        QVERIFY(m->Ado_CustomInfo->isEmpty());

        // With the list empty, a Yes deletes nothing, so only K3 remains.
        boxes.answer(QMessageBox::Yes); // an empty list: nothing happens after the question
        QTest::mouseClick(crm->RzBitBtn2, Qt::LeftButton);
        QCOMPARE(session->folder.scalar("select count(*) from T_CustomInfo").toInt(), 1);
    }

    void deleteCustomerShowsAWaitCursorWhileItRuns()
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        // The cursor as the list is read again, after the cascade ran.
        QList<int> shapes;
        // Records the override cursor each time the list closes, or -1 if none is set.
        const QMetaObject::Connection watch = connect(m->Ado_CustomInfo, &RecordSet::afterClose, [&] {
            shapes << (QApplication::overrideCursor() ? int(QApplication::overrideCursor()->shape()) : -1);
        });
        m->RZTv->setCurrentItem(treeItem(m->RZTv, "重点客户")); // K1, records in all six tables
        shapes.clear();
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Yes);
        QTest::mouseClick(crm->RzBitBtn2, Qt::LeftButton);
        disconnect(watch);
        // The list closed exactly once, under the wait cursor, and the cursor was restored
        // afterwards.
        QCOMPARE(shapes, QList<int>{int(Qt::WaitCursor)});
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(session->folder.scalar("select count(*) from T_CustomInfo where CustomCode='K1'").toInt(), 0);

        // A refused delete is reported with the normal cursor back.
        m->RZTv->setCurrentItem(treeItem(m->RZTv, "普通客户"));
        // Finishes any background reads before writes to T_CustomInfo are refused.
        RecordSet::completePendingFetches();
        session->folder.refuseWrites("keep", "delete", "T_CustomInfo", "1=1", "客户已锁定");
        bool cursorAtError = true;
        boxes.clear();
        boxes.answer(QMessageBox::Yes);
        // The first Yes answers the question. The handler then notes whether an override cursor
        // was still active when the error box appeared.
        boxes.answerWith([&](const MsgBoxCall &) {
            cursorAtError = QApplication::overrideCursor() != nullptr;
            return QMessageBox::Ok;
        });
        QTest::mouseClick(crm->RzBitBtn2, Qt::LeftButton);
        // A question and then an error with the refusal message. The cursor was already restored,
        // and both remaining customers are still there.
        QCOMPARE(boxes.calls().size(), 2);
        QVERIFY(boxes.calls()[1].text.contains("客户已锁定"));
        QVERIFY(!cursorAtError);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(session->folder.scalar("select count(*) from T_CustomInfo").toInt(), 2);
    }

    void addCustomerOpensTheEditorForANewCustomer()
    {
        bool addMode = false;
        QPointer<TFrm_CustomInfo> shown;
        QVERIFY(withModal<TFrm_CustomInfo>([&] { QTest::mouseClick(crm->RzBitBtn1, Qt::LeftButton); },
                                           [&](TFrm_CustomInfo *editor) {
                                               addMode = editor->ifAdd;
                                               shown = editor;
                                           }));
        QVERIFY(addMode);
        // The QPointer is null, so the editor was deleted when it closed.
        QVERIFY(!shown); // released when it closed
    }
};
VAROKE_REGISTER_TEST(TestCustomerButtons)

#include "customer_manage.moc"
