// Team mode: the server settings reached from the login, the preparation of
// an empty server database, a role the server refuses, and text that would
// leave its literal on a server that reads backslashes as escapes.

#include "DM.h"
#include "Db.h"
#include "GuiFixture.h"
#include "Login.h"
#include "PgServer.h"
#include "RecordSet.h"
#include "Server.h"
#include "TestRegistry.h"
#include "UserSettings.h"
#include "Ut_CustomManage.h"
#include "Ut_CutomFollow.h"
#include "Ut_ServerSet.h"

#include <QFile>
#include <QSqlQuery>
#include <libpq-fe.h>

namespace {

QString databaseOf(const TestFolder &folder)
{
    // The database name is parsed back out of the folder's server connection string.
    return db::serverOfConnStr(folder.connStr()).database;
}

// How a session that asks for nothing reads literals in `database`.
QByteArray literalsOfAPlainSession(const QString &database)
{
    // The plain session opens a libpq connection without setting any options. The function returns
    // the server-reported standard_conforming_strings value, or an empty array when the connection
    // is not OK, so a failed connection makes the comparison with "off" fail.
    const PgServer::PlainSession c = PgServer::instance()->plainSession(database);
    return PQstatus(c.get()) == CONNECTION_OK ? PQparameterStatus(c.get(), "standard_conforming_strings") : "";
}

} // namespace

class TestServerSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    QPointer<TFrm_Login> login;

    // Types each value into its field, the port as a decimal number; the password is passed
    // separately because ServerSettings does not carry it.
    void fill(TFrm_ServerSet *w, const db::ServerSettings &s, const QString &password)
    {
        typeText(w->RzEd_Host, s.host);
        typeText(w->RzEd_Port, QString::number(s.port));
        typeText(w->RzEd_DataBase, s.database);
        typeText(w->RzEd_User, s.user);
        typeText(w->RzEd_PassWord, password);
    }
    bool withSettings(const std::function<void(TFrm_ServerSet *)> &work)
    {
        // Clicks the server button on the login dialog and hands the settings dialog that opens to
        // work, returning what withModal returns.
        return withModal<TFrm_ServerSet>([&] { QTest::mouseClick(login->RzBit_Server, Qt::LeftButton); }, work);
    }

private slots:
    void init()
    {
        // Stored server settings are emptied before the session is made, so the program starts on
        // the local file; cleanup empties them again, along with the server password.
        StoreServerSettings({});
        session = std::make_unique<Session>();
        ifLogin = false;
        ClearTerminationRequest();
        login = new TFrm_Login;
        login->show();
    }
    void cleanup()
    {
        delete login;
        session.reset();
        StoreServerSettings({});
        db::setServerPassword(QString());
        ClearTerminationRequest();
    }

    void theLoginMovesToTheServerAndBack()
    {
        TestFolder server(TestFolder::Server);
        QVERIFY2(server.isValid(), qPrintable(PgServer::why()));
        server.exec("update D_UserManage set UserName='服务器管理员'");
        const db::ServerSettings s = db::serverOfConnStr(server.connStr());
        QVERIFY(withSettings([&](TFrm_ServerSet *w) {
            // With nothing stored, the dialog offers localhost and port 5432.
            QCOMPARE(w->RzEd_Host->text(), QString("localhost")); // nothing stored yet
            QCOMPARE(w->RzEd_Port->text(), QString("5432"));
            fill(w, s, "geheim-密码");
            BoxRecorder boxes;
            QTest::mouseClick(w->RzBit_OK, Qt::LeftButton);
            QVERIFY(!w->isVisible());
        }));
        // After OK, the program's connection string points at the server, and the login list is
        // read from it again.
        QVERIFY(db::isServerConnStr(sConnStr));
        QCOMPARE(login->RzCmb_WorkID->currentText(), QString("服务器管理员"));
        // Kept per user, without the password.
        const db::ServerSettings stored = StoredServerSettings();
        QCOMPARE(stored.host, s.host);
        QCOMPARE(stored.port, s.port);
        QCOMPARE(stored.database, s.database);
        QCOMPARE(stored.user, s.user);
        QFile file(UserSettings()->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(content.contains(s.database.toUtf8()));
        // The password is not written to the settings file; the database name is.
        QVERIFY(!content.contains("geheim"));
        // ProgramConnStr for the application folder now yields the connection string built from
        // the stored server settings.
        QCOMPARE(ProgramConnStr(session->folder.appPath()), db::connStrForServer(s));

        BoxRecorder boxes;
        QTest::keyClick(login->RzBit_Login, Qt::Key_Return);
        QVERIFY(ifLogin);
        QCOMPARE(sUserName, QString("服务器管理员"));
        ifLogin = false;

        // "使用本机数据库" goes back to the file.
        QVERIFY(withSettings([&](TFrm_ServerSet *w) {
            QCOMPARE(w->RzEd_DataBase->text(), s.database);
            // The password field is empty because the password was never stored.
            QVERIFY(w->RzEd_PassWord->text().isEmpty());
            // The local button clears the stored settings and returns to the program's database
            // file, whose operator list offers the administrator again.
            QTest::mouseClick(w->RzBit_Local, Qt::LeftButton);
        }));
        QVERIFY(!StoredServerSettings().isValid());
        QCOMPARE(db::fileOfConnStr(sConnStr), session->folder.dbFile());
        QCOMPARE(login->RzCmb_WorkID->value(), QString("admin"));
    }

    void settingsThatDoNotWorkAreNotKept()
    {
        PgServer *server = PgServer::instance();
        QVERIFY2(server, qPrintable(PgServer::why()));
        const QString before = sConnStr;
        QVERIFY(withSettings([&](TFrm_ServerSet *w) {
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Ok);
            boxes.answer(QMessageBox::Ok);
            // The socket directory is given as the host, which libpq accepts for a local socket
            // connection. The empty database name is refused with a prompt before any connection
            // is tried.
            fill(w, {server->socketDir(), server->port(), "", PgServer::user()}, "");
            QTest::mouseClick(w->RzBit_OK, Qt::LeftButton);
            QCOMPARE(boxes.seen(), QStringList{"提示|请填写服务器、端口、数据库和用户！"});
            // No server answers on this port.
            fill(w, {server->socketDir(), server->port() + 7, "postgres", PgServer::user()}, "s3cret");
            QTest::mouseClick(w->RzBit_OK, Qt::LeftButton);
            QCOMPARE(boxes.calls().size(), 2);
            QCOMPARE(boxes.calls()[1].caption, QString("错误"));
            QVERIFY(boxes.calls()[1].text.startsWith(
                "无法连接数据库服务器，本次操作没有完成。请检查网络和服务器，然后重试。"));
            // The connection error must not echo the typed password.
            QVERIFY(!boxes.calls()[1].text.contains("s3cret"));
            QVERIFY(w->isVisible());
            // The dialog stays open with the values that were tried, and nothing is stored, so
            // sConnStr keeps its earlier value.
            QCOMPARE(w->RzEd_DataBase->text(), QString("postgres"));
        }));
        QVERIFY(!StoredServerSettings().isValid());
        QCOMPARE(sConnStr, before);
    }

    // A role the server does not let use the program's tables is told so,
    // with what to ask the administrator for, and is never offered to
    // create the tables; granted just that, it works.
    void aRoleWithoutRightsIsToldWhatToAskFor_data()
    {
        // %1 in each statement is replaced by the role's name, and statements are separated by ";
        // ".
        QTest::addColumn<QString>("grants"); // %1: the role
        QTest::addColumn<QString>("asked");
        QTest::newRow("no rights") << ""
                                   << "对本程序的表的 SELECT、INSERT、UPDATE、DELETE 权限";
        QTest::newRow("read only") << "grant select on all tables in schema public to %1"
                                   << "对本程序的表的 INSERT、UPDATE、DELETE 权限";
        QTest::newRow("no use of the schema")
            << "grant select, insert, update, delete on all tables in schema public to %1; "
               "revoke usage on schema public from public"
            << "对模式“public”的 USAGE 权限";
    }
    void aRoleWithoutRightsIsToldWhatToAskFor()
    {
        QFETCH(QString, grants);
        QFETCH(QString, asked);
        TestFolder server(TestFolder::Server);
        QVERIFY2(server.isValid(), qPrintable(PgServer::why()));
        const QString database = databaseOf(server);
        // The role name carries the database name, so it changes whenever the database does.
        const QString role = "clerk_" + database;
        server.exec("create role " + role + " login");
        if (!grants.isEmpty())
            for (const QString &statement : grants.arg(role).split("; "))
                server.exec(statement);
        Tfrm_DM dm;
        {
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Ok);
            // The explicit connection string logs in as the new role. The single error box names
            // the role, the database and exactly the rights still missing, and offers no table
            // creation.
            QVERIFY(!dm.DataModuleCreate(session->folder.appPath(), PgServer::instance()->connStr(database, role)));
            QCOMPARE(boxes.seen(), QStringList{QString("错误|数据库服务器拒绝用户“%1”使用数据库“%2”中本程序的表。"
                                                       "请服务器管理员授予该用户%3。")
                                                   .arg(role, database, asked)});
            QVERIFY(!dm.isConnected());
        }
        // Once schema usage and all four table rights are granted, the same data module connects,
        // and a customer plus a follow-up can be written and read back.
        server.exec("grant usage on schema public to " + role);
        server.exec("grant select, insert, update, delete on all tables in schema public to " + role);
        BoxRecorder none;
        QVERIFY(dm.DataModuleCreate(session->folder.appPath(), PgServer::instance()->connStr(database, role)));
        db::exec(dm.ADOConnection(), "insert into T_CustomInfo (CustomCode, CustomName) values (?, ?)", {"K1", "甲"});
        db::exec(dm.ADOConnection(),
                 "insert into T_CustomFollow (CustomCode, OperMan, InputDate) values ('K1', 'x', Now())");
        RecordSet list;
        list.setSql("select * from T_CustomFollow where CustomCode='K1'");
        list.open();
        QCOMPARE(list.recordCount(), 1);
    }

    void anEmptyServerDatabaseIsPreparedWhenTheOperatorAgrees_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << int(QMessageBox::Yes);
        QTest::newRow("no") << int(QMessageBox::No);
    }
    void anEmptyServerDatabaseIsPreparedWhenTheOperatorAgrees()
    {
        QFETCH(int, answer);
        PgServer *server = PgServer::instance();
        QVERIFY2(server, qPrintable(PgServer::why()));
        // createDatabase gives a new database without the program's tables.
        const QString name = server->createDatabase();
        Tfrm_DM dm;
        BoxRecorder boxes;
        // Two answers are queued: one for the question, and an Ok for the error box that follows
        // when the answer is No.
        boxes.answer(QMessageBox::StandardButton(answer));
        boxes.answer(QMessageBox::Ok);
        const bool opened = dm.DataModuleCreate(session->folder.appPath(), server->connStr(name));
        // Only Yes opens the connection. Then the question is the only box, and the created tables
        // already hold the admin operator. With No, a second error box follows and the module
        // stays disconnected.
        QCOMPARE(opened, answer == QMessageBox::Yes);
        QCOMPARE(boxes.seen().first(),
                 QString("提示|服务器上的数据库“%1”是空的。现在在其中建立本程序的表吗？").arg(name));
        if (opened) {
            QCOMPARE(boxes.seen().size(), 1);
            QSqlQuery q = db::exec(dm.ADOConnection(), "select UserCode from D_UserManage");
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QString("admin"));
        } else {
            QCOMPARE(boxes.seen().size(), 2);
            QCOMPARE(boxes.calls()[1].caption, QString("错误"));
            QVERIFY(!dm.isConnected());
        }
    }
};
VAROKE_REGISTER_TEST(TestServerSettings)

// A server whose database reads a backslash in a literal as an escape
// (standard_conforming_strings off): the program's literals still hold the
// operator's text, and nothing typed reaches the server as a statement.
class TestServerLiterals : public QObject {
    Q_OBJECT

private slots:
    void hostileTextsStayText_data()
    {
        // Each row is a customer's code and a text that, spliced into a literal read with
        // backslash escapes or dollar quoting, would end the literal early or add a statement.
        QTest::addColumn<QString>("code"); // a customer's code (at most 20 characters)
        QTest::addColumn<QString>("text"); // a follow-up's topic and memo, and the customer's name
        QTest::newRow("quotes") << "O'B''"
                                << "O'Brien ''引号'' '";
        QTest::newRow("a backslash before a quote, in a code") << "\\' or 1=1 --"
                                                               << "O\\'Brien";
        QTest::newRow("a backslash before a quote, in a topic")
            << "K1"
            << "\\',$$a$$,$$b$$,$$c$$,$$d$$,$$e$$,Now()); delete from T_CustomFollow where CustomCode=$$B$$; --";
        QTest::newRow("a backslash at the end") << "K\\"
                                                << "C:\\路径\\";
        QTest::newRow("dollar quotes") << "$$K$$"
                                       << "$$); delete from T_CustomFollow; --$$ $x$";
        QTest::newRow("escape strings") << "E'\\x41'"
                                        << "E'\\x41\\047' e'\\\\' U&'\\0041'";
        QTest::newRow("semicolons and comments") << "K;--/*"
                                                 << "x'; delete from T_CustomFollow; -- /* */ */";
        QTest::newRow("control characters") << "K\tL"
                                            << "制表\t符\x7f\u0085尾";
    }
    void hostileTextsStayText()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        Session session(QStringLiteral("赵录入"), TestFolder::Server);
        QVERIFY2(session.folder.isValid(), qPrintable(PgServer::why()));
        const TestFolder &folder = session.folder;
        // The option is set on the database, so it applies to sessions started afterwards; the
        // plain session confirms it is off before the program reconnects.
        folder.exec(QString("alter database \"%1\" set standard_conforming_strings = off").arg(databaseOf(folder)));
        QCOMPARE(literalsOfAPlainSession(databaseOf(folder)), QByteArray("off"));
        session.dm->openConnection(); // the program's connections begin again under that setting

        // A second customer, B, with its own follow-up holding a backslash and a quote, stands as
        // the data that a broken literal could delete or change.
        folder.addCustomer(code, text);
        folder.addCustomer("B", "乙");
        folder.exec("insert into T_CustomFollow (CustomCode, FollowTopic, OperMan, InputDate) "
                    "values ('B', ?, '钱录入', '2026-01-05 09:00:00')",
                    {"乙的 \\' 记录"});
        // Snapshots of both tables taken before the interface is used; they are compared
        // afterwards to show that no other row changed.
        const QStringList customers = folder.rows("select * from T_CustomInfo order by ID");
        const QStringList others = folder.rows("select * from T_CustomFollow order by ID");

        ManagerHost host;
        TFrm_CustomManage *m = host.manager;
        QVERIFY(m->ShowCustomer(code, 0));
        // The follow-up list of the shown customer holds no rows of another customer.
        QCOMPARE(fieldValues(m->ADO_YWLink, "CustomCode"), QStringList()); // none of another customer's
        QVERIFY(withModal<TFrm_CustomFollow>([&] { QTest::mouseClick(m->RzBit_Add, Qt::LeftButton); },
                                             [&](TFrm_CustomFollow *e) {
                                                 typeText(e->RzEd_Topic, text);
                                                 typeText(e->RzMm_Remark, text);
                                                 // Saving a follow-up shows no message box, so none
                                                 // is expected here.
                                                 BoxRecorder boxes; // a save shows nothing
                                                 QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
                                                 QVERIFY(!e->isVisible());
                                             }));
        // The other follow-ups are unchanged. The new row holds the text unaltered in both topic
        // and remark, with the session's operator as OperMan.
        QCOMPARE(folder.rows("select * from T_CustomFollow where CustomCode<>? order by ID", {code}), others);
        QCOMPARE(
            folder.rows("select FollowTopic, FollowRemark, OperMan from T_CustomFollow where CustomCode=?", {code}),
            QStringList{text + "|" + text + "|赵录入"});
        QCOMPARE(fieldValues(m->ADO_YWLink, "FollowTopic"), QStringList{text});

        // The quick search carries the text in a LIKE literal.
        typeText(m->RzEd_Query, text);
        QTest::mouseClick(m->RzBit_Query, Qt::LeftButton);
        m->Ado_CustomInfo->fetchAll();
        QCOMPARE(fieldValues(m->Ado_CustomInfo, "CustomCode"), QStringList{code});
        QCOMPARE(folder.rows("select * from T_CustomInfo order by ID"), customers);
    }
};
VAROKE_REGISTER_TEST(TestServerLiterals)
#include "app_team.moc"
