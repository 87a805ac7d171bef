// Bound controls store what they show however the text got there (on the
// database file and on a server); the grid footer speaks to assistive
// technology; a write that waits on a lock shows the wait cursor.

#include "Controls.h"
#include "DataGrid.h"
#include "GuiFixture.h"
#include "RecordSet.h"
#include "Routines.h"
#include "TestRegistry.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <atomic>
#include <future>
#include <sqlite3.h>
#include <thread>

class TestBoundControls : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void init() { session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow()); }
    void cleanup() { session.reset(); }

    // Every way text reaches a control without a key press ends up in the row.
    void textSetWithoutTypingIsStored()
    {
        QWidget window;
        RecordSet set(&window);
        set.setSql("select * from T_CustomInfo where 1=0");
        set.setUpdateTable("T_CustomInfo");
        auto *name = new BoundEdit(&window);
        auto *address = new BoundEdit(&window);
        auto *tel = new BoundEdit(&window);
        auto *fax = new BoundEdit(&window);
        auto *chief = new BoundEdit(&window);
        auto *remark = new BoundMemo(&window);
        auto *inUse = new BoundCheckBox(QStringLiteral("是否使用"), &window);
        name->bind(&set, "CustomName");
        address->bind(&set, "address");
        tel->bind(&set, "Tel");
        fax->bind(&set, "Fax");
        chief->bind(&set, "Chief");
        remark->bind(&set, "Remark");
        inUse->bind(&set, "ifUse");
        window.show();
        set.open();
        set.append();
        QVERIFY(inUse->isChecked()); // the column's default shows

        name->setText("代码写入"); // code
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(address);
        QVERIFY(a);
        a->setText(QAccessible::Value, "读屏写入"); // assistive technology: set the value
        QAccessibleInterface *t = QAccessible::queryAccessibleInterface(tel);
        QVERIFY(t && t->editableTextInterface());
        t->editableTextInterface()->insertText(0, "010-12345678"); // assistive technology: insert
        QGuiApplication::clipboard()->setText("粘贴的传真");
        fax->paste();
        QAccessibleInterface *m = QAccessible::queryAccessibleInterface(remark);
        QVERIFY(m && m->editableTextInterface());
        m->editableTextInterface()->insertText(0, "备注\n第二行");
        QAccessibleInterface *c = QAccessible::queryAccessibleInterface(inUse);
        QVERIFY(c && c->actionInterface());
        c->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(!inUse->isChecked());

        set.setFieldValue("CustomCode", "K1");
        chief->blockSignals(true); // code that says nothing of its change
        chief->setText("悄悄写入");
        chief->blockSignals(false);
        QVERIFY(set.post());
        QCOMPARE(session->folder.rows("select CustomName,address,Tel,Fax,Chief,Remark,ifUse from T_CustomInfo"),
                 QStringList{"代码写入|读屏写入|010-12345678|粘贴的传真|悄悄写入|备注\n第二行|0"});
        // What the link shows of the stored row does not count as a change.
        QCOMPARE(set.state(), RecordSet::Browse);
        QCOMPARE(name->text(), QString("代码写入"));
    }

    // Showing a row is not writing it: moving between rows changes nothing.
    void showingARowDoesNotEditIt()
    {
        session->folder.addCustomer("A", "甲", {{"ifUse", 0}});
        session->folder.addCustomer("B", "乙", {{"Remark", "备注\r\n第二行"}});
        QWidget window;
        RecordSet set(&window);
        set.setSql("select * from T_CustomInfo order by CustomCode");
        set.setUpdateTable("T_CustomInfo");
        auto *name = new BoundEdit(&window);
        auto *remark = new BoundMemo(&window);
        auto *inUse = new BoundCheckBox(QStringLiteral("是否使用"), &window);
        name->bind(&set, "CustomName");
        remark->bind(&set, "Remark");
        inUse->bind(&set, "ifUse");
        set.open();
        set.next();
        QCOMPARE(remark->toPlainText(), QString("备注\n第二行"));
        set.edit(); // an editor opened on the row and saved without a change
        QVERIFY(set.post());
        set.first();
        QCOMPARE(set.state(), RecordSet::Browse);
        QCOMPARE(name->text(), QString("甲"));
        QVERIFY(!inUse->isChecked());
        QCOMPARE(session->folder.rows("select CustomName,Remark,ifUse from T_CustomInfo order by CustomCode"),
                 (QStringList{"甲||0", "乙|备注\r\n第二行|1"}));
    }
};
VAROKE_REGISTER_TEST(TestBoundControls)

class TestFooterAccessibility : public QObject {
    Q_OBJECT

private slots:
    void footerTellsItsTextAndCount()
    {
        Session session;
        session.folder.addCustomer("C1", "甲");
        session.folder.addCustomer("C2", "乙");
        RecordSet set;
        set.setSql("select * from T_CustomInfo");
        set.setUpdateTable("T_CustomInfo");
        DataGrid grid;
        grid.setColumns({{"CustomCode", "客户编号", 100, true, DataGrid::Footer::Text, "合计", {}},
                         {"CustomName", "客户名称", 200, true, DataGrid::Footer::Count, {}, {}},
                         {"address", "客户地址", 200, false, DataGrid::Footer::None, {}, {}}});
        grid.setFooterVisible(true);
        grid.setDataSet(&set);
        grid.show();
        set.open();
        auto *footer = grid.findChild<QWidget *>("footer");
        QVERIFY(footer);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(footer);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Footer);
        QCOMPARE(a->text(QAccessible::Name), QString("合计 2"));
        QCOMPARE(a->text(QAccessible::Description), QString("客户编号：合计；客户名称：2"));
        // It is found from the grid, as a screen reader walks the window.
        QAccessibleInterface *g = QAccessible::queryAccessibleInterface(&grid);
        bool reachable = false;
        for (int i = 0; i < g->childCount(); ++i)
            reachable = reachable || g->child(i) == a;
        QVERIFY(reachable);
        set.deleteRecord();
        QCOMPARE(a->text(QAccessible::Name), QString("合计 1"));
        set.close();
        QCOMPARE(a->text(QAccessible::Name), QString("合计 0"));
    }
};
VAROKE_REGISTER_TEST(TestFooterAccessibility)

class TestWaitCursor : public QObject {
    Q_OBJECT

private slots:
    // Another program holds the file for a moment: the write waits for it
    // with the wait cursor up, then goes through; the cursor goes back.
    void aWriteWaitingOnALockShowsTheWaitCursor()
    {
        Session session;
        std::promise<void> locked;
        std::atomic<int> seen{-1};
        std::thread other([&] {
            FileLocker locker(session.folder.dbFile());
            locked.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            // The window's thread is inside the write, waiting for this lock.
            const QCursor *cursor = QGuiApplication::overrideCursor();
            seen = cursor ? int(cursor->shape()) : -2;
        });
        locked.get_future().wait();
        const db::LockWaitTally before = db::lockWaitTally();
        const bool ran = RunSQL(session.folder.connStr(),
                                "insert into D_Dict(DictKind,DictName) values('D_ZW','经理')");
        other.join();
        const db::LockWaitTally wait = db::lockWaitTally() - before;
        QCOMPARE(wait.waits, 1); // it did wait, and not in vain
        QCOMPARE(wait.gaveUp, 0);
        QVERIFY(ran);
        QCOMPARE(seen.load(), int(Qt::WaitCursor));
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};
VAROKE_REGISTER_TEST(TestWaitCursor)

#include "gui_reliability.moc"
