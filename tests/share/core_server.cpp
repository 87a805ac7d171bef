// Team mode: the program's database on a PostgreSQL server.  Behaviour that
// must not depend on where the database lives runs against both.

#include "AppSettings.h"
#include "Db.h"
#include "Password.h"
#include "PgServer.h"
#include "Server.h"
#include "TestFolder.h"
#include "TestRegistry.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

namespace {
// Adds the int column "storage" that data-driven tests fetch and cast back to TestFolder::Storage.
void addStorageColumn()
{
    QTest::addColumn<int>("storage");
}
// Gives every test that uses it two rows, so the same body runs once on a database file and once
// on the server.
void addStorageRows()
{
    addStorageColumn();
    QTest::newRow("file") << int(TestFolder::File);
    QTest::newRow("server") << int(TestFolder::Server);
}
} // namespace

class TestServer : public QObject {
    Q_OBJECT
private slots:
    // Fails with PgServer::why() as the message when no server could be started. It then binds 41
    // to the placeholder, so getting 42 back shows that the parameter really reached the server.
    void serverStarts()
    {
        QVERIFY2(PgServer::instance(), qPrintable(PgServer::why()));
        db::PrivateConnection c(PgServer::instance()->connStr(QStringLiteral("postgres")));
        QVERIFY(db::isServer(c.db()));
        QSqlQuery q = db::exec(c.db(), QStringLiteral("select 1 + ?"), {41});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 42);
    }

    void connectionStringKeepsItsParts()
    {
        // The host holds ';', '=', '%', a space and non-Latin text, and the database and user
        // names are non-Latin. The round trip through connStrForServer and serverOfConnStr must
        // hand back every part unchanged, and the port as 6543.
        db::ServerSettings s{QStringLiteral("/tmp/a;b=c%d 数据"), 6543, QStringLiteral("库 1"), QStringLiteral("销售")};
        const QString connStr = db::connStrForServer(s);
        QVERIFY(connStr.startsWith(QLatin1String("Provider=QPSQL;")));
        // Searching for "assword" catches both "Password" and "password", so no password of any
        // spelling may be written into the connection string.
        QVERIFY(!connStr.contains(QLatin1String("assword")));
        const db::ServerSettings back = db::serverOfConnStr(connStr);
        QCOMPARE(back.host, s.host);
        QCOMPARE(back.port, 6543);
        QCOMPARE(back.database, s.database);
        QCOMPARE(back.user, s.user);
        // A connection string for a database file must never be taken for a server one.
        QVERIFY(!db::isServerConnStr(db::connStrForFile(QStringLiteral("/tmp/x.mdb"))));
    }

    // Each row pairs a statement as written with what serverSql must make of it. Bracketed and
    // double-quoted names become lower-case quoted names, and each '?' becomes $1, $2 and so on in
    // order. True and False become 1 and 0, and LIKE in any case becomes ILIKE. Text inside
    // single-quoted literals, doubled quotes included, stays as it is. So do words that only
    // contain a keyword.
    void statementsAreTranslatedForTheServer_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bracketed name") << "update D_UserManage set [passWord]=? where UserCode=?"
                                        << "update D_UserManage set \"password\"=$1 where UserCode=$2";
        QTest::newRow("quoted name") << "select * from \"T_CustomInfo\" where \"ID\"=?"
                                     << "select * from \"t_custominfo\" where \"id\"=$1";
        QTest::newRow("booleans") << "select * from T_CustomInfo where ifUse=True and x=false"
                                  << "select * from T_CustomInfo where ifUse=1 and x=0";
        QTest::newRow("like ignores case") << "where CustomName like '%a%' and b not LIKE ?"
                                           << "where CustomName ILIKE '%a%' and b not ILIKE $1";
        QTest::newRow("literals stay as written") << "select 'it''s ? [x] \"y\" true like' from t where a=?"
                                                  << "select 'it''s ? [x] \"y\" true like' from t where a=$1";
        QTest::newRow("words that only contain the keywords") << "select likes, trueName, ifFalse from t"
                                                               << "select likes, trueName, ifFalse from t";
    }
    void statementsAreTranslatedForTheServer()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QCOMPARE(db::serverSql(sql), expected);
    }

    // Prepares a server database and compares every program table with a new database file,
    // ordered by the first column. For D_UserManage the password column is left out, because each
    // side salts its hashes differently.
    void preparedServerHoldsTheProgramsDatabase()
    {
        TestFolder server(TestFolder::Server);
        QVERIFY2(server.isValid(), qPrintable(PgServer::why()));
        TestFolder file;
        db::PrivateConnection c(server.connStr());
        db::verifySchema(c.db());
        for (const QString &t : db::programTables()) {
            // The password hashes differ by their salt.
            const QString columns = t == "D_UserManage" ? "UserCode, UserName, Power, IFSys" : "*";
            const QString sql = "select " + columns + " from " + t + " order by 1";
            QCOMPARE(server.rows(sql), file.rows(sql));
        }
        // The admin's stored password must not be the initial password itself, yet VerifyPassword
        // must accept the initial password against it.
        const QString stored = server.scalar("select PassWord from D_UserManage where UserCode='admin'").toString();
        QVERIFY(stored != QLatin1String(kInitialPassword));
        QVERIFY(VerifyPassword(QString::fromLatin1(kInitialPassword), stored));
    }

    // Starts from a fresh server database that holds one unrelated table. prepareServer must
    // refuse it with a message naming that database, and leave it exactly as it was.
    void aDatabaseWithOtherTablesIsRefused()
    {
        PgServer *server = PgServer::instance();
        QVERIFY2(server, qPrintable(PgServer::why()));
        const QString name = server->createDatabase();
        db::PrivateConnection c(server->connStr(name));
        db::exec(c.db(), "create table Orders (n integer)");
        try {
            // If prepareServer returns normally, QFAIL ends the test there.
            db::prepareServer(c.db(), HashPassword("1"));
            QFAIL("prepared a database that holds other tables");
        } catch (const DbError &e) {
            QCOMPARE(e.message(), QStringLiteral("服务器上的数据库“%1”中已经有表，不能在其中建立本程序的表。"
                                                 "请在服务器上新建一个空数据库，再用它准备。").arg(name));
        }
        // A count of 1 means only Orders exists, so none of the program's tables were created
        // before the refusal. verifySchema then still fails on this database.
        QSqlQuery q = db::exec(c.db(), "select count(*) from information_schema.tables where table_schema = current_schema()");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        QVERIFY_THROWS_EXCEPTION(DbError, db::verifySchema(c.db()));
    }

    void anUnreachableServerIsToldInChinese()
    {
        PgServer *server = PgServer::instance();
        QVERIFY2(server, qPrintable(PgServer::why()));
        // Uses the same socket directory with the port one higher, where the test expects nothing
        // to be listening.
        db::ServerSettings s{server->socketDir(), server->port() + 1, QStringLiteral("postgres"), PgServer::user()};
        // A marker password is set so the test can check that the error text never shows it. It is
        // reset to an empty QString after the catch.
        db::setServerPassword(QStringLiteral("s3cret-不可泄露"));
        try {
            db::open(db::connStrForServer(s), "t");
            QFAIL("opened a server that is not there");
        } catch (const DbError &e) {
            // The failure must carry the code kServerUnavailable and a Chinese message, whatever
            // the driver reported.
            QCOMPARE(e.code(), db::kServerUnavailable);
            QVERIFY(e.message().startsWith(QStringLiteral("无法连接数据库服务器，本次操作没有完成。")));
            QVERIFY(!e.message().contains(QLatin1String("s3cret")));
        }
        db::setServerPassword(QString());
        // A failed open must not leave a connection named "t" registered in QSqlDatabase.
        QVERIFY(!QSqlDatabase::contains("t"));
    }

    void portableStatementsBehaveAlike_data() { addStorageRows(); }
    // Runs the same statements on a file and on a server and expects the same results from each.
    void portableStatementsBehaveAlike()
    {
        QFETCH(int, storage);
        TestFolder folder{TestFolder::Storage(storage)};
        QVERIFY2(folder.isValid(), qPrintable(PgServer::why()));
        // The name holds a single quote, double quotes, a semicolon and a comment marker. It is
        // bound as a parameter and must come back exactly as stored.
        const QString quoted = QStringLiteral("O'Brien \"大\" 公司; --");
        folder.addCustomer("K1", quoted, {{"Spell", "ob"}});
        folder.addCustomer("K2", "beta", {{"ifUse", 0}});
        QCOMPARE(folder.scalar("select CustomName from T_CustomInfo where CustomName=?", {quoted}).toString(), quoted);
        // LIKE ignores the case of Latin letters in both.
        QCOMPARE(folder.rows("select CustomCode from T_CustomInfo where CustomName like '%o''b%'"), QStringList{"K1"});
        // K1 was added without ifUse, yet it is the only row that matches True. K2 was stored with
        // ifUse 0.
        QCOMPARE(folder.rows("select CustomCode from T_CustomInfo where ifUse=True"), QStringList{"K1"});
        QCOMPARE(folder.rows("select CustomCode from T_CustomInfo where ifUse=False"), QStringList{"K2"});
        // Square-bracketed column names must work on both storages.
        QCOMPARE(folder.rows("select [CustomCode] from T_CustomInfo where [Spell]='ob'"), QStringList{"K1"});
        // Now() is local time as text, in the entry-time format.
        folder.exec("insert into T_CustomFollow (CustomCode, OperMan, InputDate) values ('K1', 'x', Now())");
        const QString at = folder.scalar("select InputDate from T_CustomFollow").toString();
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(at).hasMatch(), qPrintable(at));
        // Beyond its shape, the stored time must lie within a minute of the local clock.
        QVERIFY(qAbs(QDateTime::fromString(at, "yyyy-MM-dd HH:mm:ss").secsTo(QDateTime::currentDateTime())) < 60);
        // New keys follow the starter rows.
        folder.exec("insert into D_AreaTree (AreaName, PerNo) values ('新区', 1)");
        QCOMPARE(folder.scalar("select count(*) from D_AreaTree where AreaName='新区'").toInt(), 1);
        // Length limits, unique codes and cascading deletes.
        QVERIFY_THROWS_EXCEPTION(DbError, folder.addCustomer("123456789012345678901", "x"));
        QVERIFY_THROWS_EXCEPTION(DbError, folder.addCustomer("K1", "again"));
        folder.exec("delete from T_CustomInfo where CustomCode='K1'");
        // Deleting K1 must also remove the follow-up that was inserted for it.
        QCOMPARE(folder.scalar("select count(*) from T_CustomFollow").toInt(), 0);
        try {
            // A complaint for the customer 'gone', which does not exist, must be refused with the
            // Chinese message below.
            folder.exec("insert into T_CustomTell (CustomCode) values ('gone')");
            QFAIL("a record of a missing customer was stored");
        } catch (const DbError &e) {
            QVERIFY(e.message().startsWith(QStringLiteral("该客户已被其他操作员删除，记录无法保存。")));
        }
    }
};

VAROKE_REGISTER_TEST(TestServer)
#include "core_server.moc"
