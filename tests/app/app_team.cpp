// Team mode at start-up: the server settings reached from the login, and
// the preparation of an empty server database.

#include "DM.h"
#include "GuiFixture.h"
#include "Login.h"
#include "PgServer.h"
#include "Server.h"
#include "TestRegistry.h"
#include "Ut_ServerSet.h"

#include <QFile>
#include <QSettings>
#include <QSqlQuery>

class TestServerSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    QPointer<TFrm_Login> login;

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
        return withModal<TFrm_ServerSet>([&] { QTest::mouseClick(login->RzBit_Server, Qt::LeftButton); }, work);
    }

private slots:
    void init()
    {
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
            QCOMPARE(w->RzEd_Host->text(), QString("localhost")); // nothing stored yet
            QCOMPARE(w->RzEd_Port->text(), QString("5432"));
            fill(w, s, "geheim-密码");
            BoxRecorder boxes;
            QTest::mouseClick(w->RzBit_OK, Qt::LeftButton);
            QVERIFY(!w->isVisible());
        }));
        QVERIFY(db::isServerConnStr(sConnStr));
        QCOMPARE(login->RzCmb_WorkID->currentText(), QString("服务器管理员"));
        // Kept per user, without the password.
        const db::ServerSettings stored = StoredServerSettings();
        QCOMPARE(stored.host, s.host);
        QCOMPARE(stored.port, s.port);
        QCOMPARE(stored.database, s.database);
        QCOMPARE(stored.user, s.user);
        QSettings settings(QSettings::UserScope, "VarokeCRM", "VarokeCRM");
        QFile file(settings.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(content.contains(s.database.toUtf8()));
        QVERIFY(!content.contains("geheim"));
        QCOMPARE(ProgramConnStr(session->folder.appPath()), db::connStrForServer(s));

        BoxRecorder boxes;
        QTest::keyClick(login->RzBit_Login, Qt::Key_Return);
        QVERIFY(ifLogin);
        QCOMPARE(sUserName, QString("服务器管理员"));
        ifLogin = false;

        // "使用本机数据库" goes back to the file.
        QVERIFY(withSettings([&](TFrm_ServerSet *w) {
            QCOMPARE(w->RzEd_DataBase->text(), s.database);
            QVERIFY(w->RzEd_PassWord->text().isEmpty());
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
            fill(w, {server->socketDir(), server->port(), "", PgServer::user()}, "");
            QTest::mouseClick(w->RzBit_OK, Qt::LeftButton);
            QCOMPARE(boxes.seen(), QStringList{"提示|请填写服务器、端口、数据库和用户！"});
            // No server answers on this port.
            fill(w, {server->socketDir(), server->port() + 7, "postgres", PgServer::user()}, "s3cret");
            QTest::mouseClick(w->RzBit_OK, Qt::LeftButton);
            QCOMPARE(boxes.calls().size(), 2);
            QCOMPARE(boxes.calls()[1].caption, QString("错误"));
            QVERIFY(boxes.calls()[1].text.startsWith("无法连接数据库服务器，本次操作没有完成。请检查网络和服务器，然后重试。"));
            QVERIFY(!boxes.calls()[1].text.contains("s3cret"));
            QVERIFY(w->isVisible());
            QCOMPARE(w->RzEd_DataBase->text(), QString("postgres"));
        }));
        QVERIFY(!StoredServerSettings().isValid());
        QCOMPARE(sConnStr, before);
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
        const QString name = server->createDatabase();
        Tfrm_DM dm;
        BoxRecorder boxes;
        boxes.answer(QMessageBox::StandardButton(answer));
        boxes.answer(QMessageBox::Ok);
        const bool opened = dm.DataModuleCreate(session->folder.appPath(), server->connStr(name));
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
#include "app_team.moc"
