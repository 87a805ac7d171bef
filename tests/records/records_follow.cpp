// The follow-up editor and the pattern all record editors share: opened by
// the manager, saved through the manager's list, the list run again.

#include "DM.h"
#include "Db.h"
#include "GuiFixture.h"
#include "PgServer.h"
#include "RecordSet.h"
#include "Server.h"
#include "SqlText.h"
#include "TestRegistry.h"
#include "Ut_CustomManage.h"
#include "Ut_CutomFollow.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTableView>
#include <QVBoxLayout>

// Drives the follow-up editor through the customer manager. Each case starts from one customer and
// one follow-up row whose topic and contact are stored with surrounding blanks. The case opens the
// editor with the add or modify button, or by a double click on the list, then fills or reads the
// controls and saves or exits. Afterwards it checks both the T_CustomFollow table and the
// manager's ADO_YWLink list, whose SQL must stay as it was. Other cases pin down the exact INSERT
// and UPDATE text, the tab order, the message for a blank topic, stored placeholders, dropped or
// unreachable server connections, and a write refused by a trigger.
class TestFollowEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    std::unique_ptr<ManagerHost> host;
    // Set in init to the host's manager, and valid only between init and cleanup.
    TFrm_CustomManage *m = nullptr;

    // Opens the editor with "增加" or "修改" and runs `work` on it while it is up.
    void withEditor(QPushButton *button, std::function<void(TFrm_CustomFollow *)> work)
    {
        // Fails the case when the click does not bring up a TFrm_CustomFollow.
        QVERIFY(withModal<TFrm_CustomFollow>([&] { QTest::mouseClick(button, Qt::LeftButton); }, work));
    }

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        session = std::make_unique<Session>(QStringLiteral("赵录入"), storageOfGlobalRow());
        session->folder.addCustomer("O'B-1", "O'Brien 贸易");
        // The doubled quote keeps the apostrophe inside the code literal. The blanks around the
        // topic and the contact let changingARecord check that they are trimmed on display but
        // kept on save.
        session->folder.exec(
            "insert into T_CustomFollow(CustomCode,FollowDate,FollowTopic,FollowMan,FollowStyle,Customer,"
            "FollowRemark,OperMan,InputDate) values('O''B-1','2026-01-05','  旧主题  ','李娜','电话',"
            "' 陈经理 ','备注','钱录入','2026-01-05 09:00:00')");
        host = std::make_unique<ManagerHost>();
        m = host->manager;
        // The manager must start on the seeded customer, because the editor takes sCustomCode from
        // it.
        QCOMPARE(m->sCurCustomCode, QString("O'B-1"));
    }
    void cleanup()
    {
        host.reset();
        session.reset();
    }

    void addingARecord()
    {
        BoxRecorder boxes; // a successful save shows nothing
        // The list's query is kept to show that saving reruns the list without changing its SQL,
        // and that the editor receives the same text as sListSQL.
        const QString sql = m->ADO_YWLink->sql();
        withEditor(m->RzBit_Add, [&](TFrm_CustomFollow *e) {
            QCOMPARE(e->Label1->text(), QString("业务跟进情况"));
            QCOMPARE(e->RzEd_CustomName->text(), QString("O'Brien 贸易"));
            QVERIFY(!e->RzEd_CustomName->isEnabled());
            QVERIFY(e->ifAdd);
            QCOMPARE(e->sCustomCode, QString("O'B-1"));
            QCOMPARE(e->sListSQL, sql);
            QCOMPARE(e->RzDTP->date(), QDate::currentDate());
            QCOMPARE(e->RzCmb_YWY->currentText(), QString("-选择业务员-"));
            QCOMPARE(e->RzCmb_QTFS->currentText(), QString("-选择方式-"));
            // The salesperson list holds one placeholder plus one entry for each D_YWY row in
            // D_Dict.
            QCOMPARE(e->RzCmb_YWY->count(),
                     1 + session->folder.scalar("select count(*) from D_Dict where DictKind='D_YWY'").toInt());
            typeText(e->RzEd_Topic, "  O'Brien 的需求  ");
            typeText(e->RzEd_custom, "  周总 ");
            e->RzDTP->setDate(QDate(2026, 12, 9));
            pick(e->RzCmb_YWY, "王强");
            pick(e->RzCmb_QTFS, "上门拜访");
            typeText(e->RzMm_Remark, "第一行\n第二行 'x'");
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(!e->isVisible());
        });
        // The topic keeps its blanks while the contact is stored trimmed. The remark's line break
        // and quote come back unchanged, and OperMan is this session's operator, not the one on
        // the seeded row.
        QCOMPARE(session->folder.rows("select CustomCode, FollowDate, FollowTopic, FollowMan, FollowStyle, Customer, "
                                      "FollowRemark, OperMan from T_CustomFollow order by ID desc limit 1"),
                 QStringList{"O'B-1|2026-12-09|  O'Brien 的需求  |王强|上门拜访|周总|第一行\n第二行 'x'|赵录入"});
        const QString stamp =
            session->folder.scalar("select InputDate from T_CustomFollow order by ID desc").toString();
        // InputDate comes from the database's Now() in the insert, so it must lie within a minute
        // of the test's clock.
        QVERIFY(qAbs(QDateTime::fromString(stamp, "yyyy-MM-dd HH:mm:ss").secsTo(QDateTime::currentDateTime())) < 60);
        // The list was run again, with the new row ahead of the seeded one.
        QCOMPARE(fieldValues(m->ADO_YWLink, "FollowTopic"), (QStringList{"  O'Brien 的需求  ", "  旧主题  "}));
        QCOMPARE(m->ADO_YWLink->sql(), sql);
    }

    // With ordinary values the statements read exactly as written by hand;
    // a quote stays inside its literal.
    void statementsOfTheEditor()
    {
        withEditor(m->RzBit_Add, [&](TFrm_CustomFollow *e) {
            typeText(e->RzEd_Topic, " 报价 ");
            typeText(e->RzEd_custom, " 周总 ");
            e->RzDTP->setDate(QDate(2026, 12, 9));
            pick(e->RzCmb_YWY, "王强");
            pick(e->RzCmb_QTFS, "电话");
            typeText(e->RzMm_Remark, "面谈");
            e->sCustomCode = "C001";
            // The topic keeps its blanks, the contact is trimmed, the date is written as
            // yyyy-MM-dd, and InputDate is left to the database's Now().
            QCOMPARE(
                e->InsertSQL(),
                QString("Insert into T_CustomFollow(CustomCode,FollowDate,FollowTopic,FollowMan,FollowStyle,Customer,"
                        "FollowRemark,OperMan,InputDate) values('C001','2026-12-09',' 报价 ','王强','电话','周总',"
                        "'面谈','赵录入',Now())"));
            // sRecordID goes into the where clause without quotes, so it has to read as a whole
            // number.
            e->sRecordID = "17";
            QCOMPARE(e->UpdateSQL(),
                     QString("update  T_CustomFollow set FollowDate='2026-12-09',FollowTopic=' 报价 ',FollowMan='王强',"
                             "FollowStyle='电话',Customer='周总',FollowRemark='面谈' where ID=17"));
            typeText(e->RzEd_Topic, "it's");
            QVERIFY(e->UpdateSQL().contains("FollowTopic='it''s'"));
            // An ID that is not a plain number makes UpdateSQL throw DbError instead of returning
            // a statement.
            e->sRecordID = "17 or 1=1";
            QVERIFY_THROWS_EXCEPTION(DbError, e->UpdateSQL());
        });
    }

    // Tab follows the editor's order and goes on from the memo and the date.
    void tabOrder()
    {
        withEditor(m->RzBit_Add, [&](TFrm_CustomFollow *e) {
            const QList<QWidget *> controls = {e->RzBtn_Exit, e->RzBit_Save,  e->RzEd_Topic, e->RzDTP,
                                               e->RzCmb_QTFS, e->RzMm_Remark, e->RzCmb_YWY,  e->RzEd_custom};
            // Starting from the topic, eight Tab presses visit every control once and wrap back to
            // the topic, passing through the memo and the date picker on the way.
            QCOMPARE(tabWalk(e->RzEd_Topic, controls, 8),
                     (QStringList{"RzDTP", "RzCmb_QTFS", "RzMm_Remark", "RzCmb_YWY", "RzEd_custom", "RzBtn_Exit",
                                  "RzBit_Save", "RzEd_Topic"}));
            // The memo stays empty, which shows that Tab moved the focus rather than being typed
            // into it.
            QCOMPARE(e->RzMm_Remark->toPlainText(), QString());
        });
    }

    void blankTopicIsRefused()
    {
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        withEditor(m->RzBit_Add, [&](TFrm_CustomFollow *e) {
            // A topic of blanks only counts as empty.
            typeText(e->RzEd_Topic, "   ");
            typeText(e->RzEd_custom, "有内容");
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            // The refused save leaves the editor open with the other input kept.
            QVERIFY(e->isVisible());
            QCOMPARE(e->RzEd_custom->text(), QString("有内容"));
        });
        // The box is a single information box titled 提示, and since nothing was inserted, the
        // seeded row is still the only one.
        QCOMPARE(boxes.seen(), QStringList{"提示|跟进主题不能为空！"});
        QCOMPARE(boxes.calls()[0].icon, QMessageBox::Information);
        QCOMPARE(session->folder.scalar("select count(*) from T_CustomFollow").toInt(), 1);
    }

    // Lists left at their placeholders store the placeholder; a typed
    // name that is not in the dictionary is stored as typed.
    void placeholdersAndTypedNames()
    {
        withEditor(m->RzBit_Add, [&](TFrm_CustomFollow *e) {
            typeText(e->RzEd_Topic, "回访");
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
        });
        withEditor(m->RzBit_Add, [&](TFrm_CustomFollow *e) {
            typeText(e->RzEd_Topic, "再访");
            typeText(e->RzCmb_YWY->lineEdit(), "外聘的 D'Arcy");
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
        });
        // The untouched lists save their placeholder text as is, and a name typed into the
        // editable list, apostrophe included, is saved exactly as typed.
        QCOMPARE(session->folder.rows("select FollowMan, FollowStyle from T_CustomFollow where ID > 1 order by ID"),
                 (QStringList{"-选择业务员-|-选择方式-", "外聘的 D'Arcy|-选择方式-"}));
    }

    // "修改" shows the row trimmed; what the operator leaves alone is saved
    // back as stored, blanks and all; saving keeps who entered it and when.
    void changingARecord()
    {
        withEditor(m->RzBit_Modi, [&](TFrm_CustomFollow *e) {
            QVERIFY(!e->ifAdd);
            // The editor works on the list's current row, which is the only row here.
            QCOMPARE(e->sRecordID, session->folder.scalar("select ID from T_CustomFollow").toString());
            // The topic was stored with blanks but is shown trimmed.
            QCOMPARE(e->RzEd_Topic->text(), QString("旧主题"));
            QCOMPARE(e->RzEd_custom->text(), QString("陈经理"));
            QCOMPARE(e->RzDTP->date(), QDate(2026, 1, 5));
            QCOMPARE(e->RzCmb_YWY->currentText(), QString("李娜"));
            QCOMPARE(e->RzCmb_QTFS->currentText(), QString("电话"));
            QCOMPARE(e->RzMm_Remark->toPlainText(), QString("备注"));
            pick(e->RzCmb_QTFS, "电子邮件");
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
        });
        // Only FollowStyle changed. The topic and contact keep their stored blanks, and OperMan
        // and InputDate stay those of the seeded row instead of taking the current operator and
        // time.
        QCOMPARE(
            session->folder.rows("select FollowTopic, FollowStyle, Customer, OperMan, InputDate from T_CustomFollow"),
            QStringList{"  旧主题  |电子邮件| 陈经理 |钱录入|2026-01-05 09:00:00"});
        QCOMPARE(fieldValues(m->ADO_YWLink, "FollowTopic"), QStringList{"  旧主题  "});

        // A double click on the list does the same as "修改".
        bool changing = false;
        // The double click lands on a cell of the first row.
        QTableView *view = m->DBGridEh2->view();
        QVERIFY(withModal<TFrm_CustomFollow>([&] { doubleClick(view, view->model()->index(0, 1)); },
                                             [&](TFrm_CustomFollow *e) { changing = !e->ifAdd; }));
        QVERIFY(changing);
    }

    void exitWritesNothing()
    {
        withEditor(m->RzBit_Add, [&](TFrm_CustomFollow *e) {
            typeText(e->RzEd_Topic, "不保存");
            QTest::mouseClick(e->RzBtn_Exit, Qt::LeftButton);
        });
        QCOMPARE(session->folder.scalar("select count(*) from T_CustomFollow").toInt(), 1);
        QCOMPARE(fieldValues(m->ADO_YWLink, "FollowTopic"), QStringList{"  旧主题  "});
    }

    // A server that ended the program's connections is connected to again
    // without a word; one that cannot be reached is reported in Chinese, the
    // editor keeps its input, and the next "保存" saves it once.
    void serverGoneKeepsTheInput()
    {
        // Only the server storage can lose its connections.
        if (session->folder.storage() != TestFolder::Server)
            QSKIP("a file cannot go away");
        const QString database = db::serverOfConnStr(session->folder.connStr()).database;
        db::PrivateConnection admin(PgServer::instance()->connStr("postgres"));
        auto onServer = [&](const QString &sql) { db::exec(admin.db(), sql); };
        // Ends every backend connected to the test database, the program's own connections
        // included.
        const QString dropAll = QString("select pg_terminate_backend(pid) from pg_stat_activity where datname = %1")
                                    .arg(QuotedStr(database));
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        withEditor(m->RzBit_Add, [&](TFrm_CustomFollow *e) {
            typeText(e->RzEd_Topic, "重连后的主题");
            onServer(dropAll);
            // Gives the server time to end the sessions before the save is tried.
            QTest::qWait(200);
            // The save reconnects by itself and succeeds with no message.
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QCOMPARE(boxes.seen(), QStringList());
            QVERIFY(!e->isVisible());
        });

        withEditor(m->RzBit_Add, [&](TFrm_CustomFollow *e) {
            typeText(e->RzEd_Topic, "断线时的主题");
            // With connections barred, the save cannot reconnect and has to report the failure.
            onServer(QString("alter database \"%1\" allow_connections false").arg(database));
            onServer(dropAll);
            QTest::qWait(200);
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            // Connections are allowed again before the second click on 保存.
            onServer(QString("alter database \"%1\" allow_connections true").arg(database));
            QVERIFY(e->isVisible());
            QCOMPARE(e->RzEd_Topic->text(), QString("断线时的主题"));
            QCOMPARE(boxes.calls().size(), 1);
            QVERIFY(boxes.calls()[0].text.startsWith(
                "无法连接数据库服务器，本次操作没有完成。请检查网络和服务器，然后重试。"));
            // Retrying once the server is back saves the input, and the box count stays at one.
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(!e->isVisible());
        });
        QCOMPARE(boxes.calls().size(), 1);
        QCOMPARE(
            session->folder.rows("select FollowTopic from T_CustomFollow where FollowTopic like '%的主题' order by ID"),
            (QStringList{"重连后的主题", "断线时的主题"}));
        // The list shows newest first, so the second topic leads.
        QCOMPARE(fieldValues(m->ADO_YWLink, "FollowTopic").mid(0, 2), (QStringList{"断线时的主题", "重连后的主题"}));
    }

    // When the database refuses the statement the error is reported, the
    // editor stays open with its input, and the list keeps its own query.
    void refusedStatement()
    {
        const bool server = session->folder.storage() == TestFolder::Server;
        // Installs the trigger named refuse, which the drop below removes; the message given here
        // is the text the error box must show.
        session->folder.refuseWrites("refuse", "insert", "T_CustomFollow", "1=1", "磁盘已满");
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        const QString sql = m->ADO_YWLink->sql();
        withEditor(m->RzBit_Add, [&](TFrm_CustomFollow *e) {
            typeText(e->RzEd_Topic, "会失败");
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(e->isVisible());
            QCOMPARE(e->RzEd_Topic->text(), QString("会失败"));
            // After the failure the list is left closed but keeps its SQL.
            QVERIFY(!m->ADO_YWLink->isOpen());
            QCOMPARE(m->ADO_YWLink->sql(), sql);
            // The server form of DROP TRIGGER names the table, and the file form does not.
            session->folder.exec(server ? "drop trigger refuse on T_CustomFollow" : "drop trigger refuse");
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(!e->isVisible());
        });
        QCOMPARE(boxes.seen(), QStringList{"错误|磁盘已满"});
        // The successful save reopened the list, with the new row first.
        QVERIFY(m->ADO_YWLink->isOpen());
        QCOMPARE(fieldValues(m->ADO_YWLink, "FollowTopic"), (QStringList{"会失败", "  旧主题  "}));
    }

    void noCustomerNoEditor()
    {
        // A query that matches no customer leaves the manager with no current customer.
        typeText(m->RzEd_Query, "没有这个客户");
        QTest::mouseClick(m->RzBit_Query, Qt::LeftButton);
        QVERIFY(m->Ado_CustomInfo->isEmpty());
        // Neither button may open an editor while there is no current customer.
        QVERIFY(!withModal<TFrm_CustomFollow>([&] {
            QTest::mouseClick(m->RzBit_Add, Qt::LeftButton);
            QTest::mouseClick(m->RzBit_Modi, Qt::LeftButton);
        }));
    }
};
VAROKE_REGISTER_TEST(TestFollowEditor)

#include "records_follow.moc"
