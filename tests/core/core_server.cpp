// Team mode: the program's database on a PostgreSQL server.  Behaviour that
// must not depend on where the database lives runs against both.

#include "AppSettings.h"
#include "Db.h"
#include "Engine.h"
#include "Password.h"
#include "PgServer.h"
#include "RecordSet.h"
#include "Server.h"
#include "ServerCopy.h"
#include "ServerRows.h"
#include "SqlText.h"
#include "TestFolder.h"
#include "TestRegistry.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <libpq-fe.h>
#include <memory>

namespace {

// A role of the tests' cluster (roles are the cluster's, not a database's).
void ensureRole(const QString &role, bool login)
{
    // Connects as the administrator to the maintenance database and creates the role only when
    // pg_roles lacks it, because roles outlive each test's database and creating an existing role
    // fails. The name is spliced into the statement as written, so callers pass plain lower-case
    // identifiers.
    db::PrivateConnection admin(PgServer::instance()->connStr(QStringLiteral("postgres")));
    QSqlQuery q = db::exec(admin.db(), QStringLiteral("select 1 from pg_roles where rolname = ?"), {role});
    if (!q.next())
        db::exec(admin.db(), QStringLiteral("create role %1 %2").arg(role, login ? "login" : "nologin"));
}

// The program's connection string for `database`, logging in as `user`.
} // namespace

class TestServer : public QObject {
    Q_OBJECT
private slots:
    // When no server could be started, why() gives the reason. A bound ? must reach the server as
    // a value: 1 + 41 comes back as 42.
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
        // The host holds a semicolon, an equals sign, a percent sign and non-ASCII text, and the
        // database name holds a space. These are characters a key=value string could split on, so
        // the round trip proves they are carried intact.
        db::ServerSettings s{QStringLiteral("/tmp/a;b=c%d 数据"), 6543, QStringLiteral("库 1"), QStringLiteral("销售")};
        const QString connStr = db::connStrForServer(s);
        QVERIFY(connStr.startsWith(QLatin1String("Provider=QPSQL;")));
        // Matches both "Password" and "password": the password is never part of the connection
        // string.
        QVERIFY(!connStr.contains(QLatin1String("assword")));
        const db::ServerSettings back = db::serverOfConnStr(connStr);
        QCOMPARE(back.host, s.host);
        QCOMPARE(back.port, 6543);
        QCOMPARE(back.database, s.database);
        QCOMPARE(back.user, s.user);
        QVERIFY(!db::isServerConnStr(db::connStrForFile(QStringLiteral("/tmp/x.mdb"))));
    }

    // Each row pins serverSql's exact output. Bracketed and quoted names become lower-case
    // double-quoted names, each ? becomes $1, $2… in order, and whole-word True/False become 1/0.
    // LIKE becomes the ~~~ operator, ifnull becomes coalesce, and comments become blanks. Literals
    // holding a backslash get the E form with doubled backslashes; other literals pass unchanged.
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
        QTest::newRow("like folds") << "where CustomName like '%a%' and b LIKE ?"
                                    << "where CustomName OPERATOR(public.~~~) '%a%' and b OPERATOR(public.~~~) $1";
        // Only a backslash escape clause is dropped; the E-form literal keeps the doubled
        // backslash, and a backslash is PostgreSQL's default LIKE escape. Other escape characters
        // are refused below.
        QTest::newRow("a backslash escape goes")
            << "where a like '%x\\%%' escape '\\' and b like ? escape  '\\' or c=1"
            << "where a OPERATOR(public.~~~) E'%x\\\\%%' and b OPERATOR(public.~~~) $1 or c=1";
        // A backslash is itself in SQLite; the escape form says so to a
        // server whatever its standard_conforming_strings.
        QTest::newRow("a backslash in a literal") << "select 'C:\\dir\\', 'it''s \\'' -- x', 'plain' from t"
                                                  << "select E'C:\\\\dir\\\\', E'it''s \\\\'' -- x', 'plain' from t";
        QTest::newRow("a literal right after a word") << "select'a\\b'"
                                                      << "select E'a\\\\b'";
        // Each comment turns into one space, and a ? inside a comment is not a mark, so b's mark
        // is still $1.
        QTest::newRow("block comments are blank") << "select/* ? [x] 'y */a from t where b=? /* ? */"
                                                  << "select a from t where b=$1  ";
        QTest::newRow("a comment ends at its first end") << "select 1 /* /* */, ? /* ? ["
                                                         << "select 1  , $1  ";
        // $$, E'' and $1 inside a literal are neither rewritten nor counted, so the mark after the
        // literal is still $1.
        QTest::newRow("dollar signs and E stay text") << "select '$$ E''x'' $1' from t where a=?"
                                                      << "select '$$ E''x'' $1' from t where a=$1";
        QTest::newRow("literals stay as written") << "select 'it''s ? [x] \"y\" true like' from t where a=?"
                                                  << "select 'it''s ? [x] \"y\" true like' from t where a=$1";
        QTest::newRow("ifnull") << "select ifnull(TradeName,'') from t"
                                << "select coalesce(TradeName,'') from t";
        QTest::newRow("words that only contain the keywords") << "select likes, trueName, ifFalse from t"
                                                              << "select likes, trueName, ifFalse from t";
    }
    void statementsAreTranslatedForTheServer()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QCOMPARE(db::serverSql(sql), expected);
    }

    // What the translator cannot carry over with the same meaning it refuses
    // rather than send something else.
    void untranslatableStatementsAreRefused_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("another escape character") << "where a like '%x!%%' escape '!'";
        QTest::newRow("escape in capitals") << "where a LIKE ? ESCAPE '!'";
        QTest::newRow("an escape given as a value") << "where a like ? escape ?";
        QTest::newRow("a numbered mark") << "where a=?1 and b=?2";
    }
    // serverSql throws DbError instead of returning text for these: escape characters other than a
    // backslash, ESCAPE in capitals, an escape bound as a value, and numbered ?1-style marks.
    void untranslatableStatementsAreRefused()
    {
        QFETCH(QString, sql);
        QVERIFY_THROWS_EXCEPTION(DbError, db::serverSql(sql));
    }

    // Every program table of a freshly prepared server must hold the same rows as a new database
    // file. D_UserManage leaves out the password column, since salted hashes differ. The
    // administrator's stored value must then be a hash that verifies against the initial password,
    // not the password itself.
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
        const QString stored = server.scalar("select PassWord from D_UserManage where UserCode='admin'").toString();
        QVERIFY(stored != QLatin1String(kInitialPassword));
        QVERIFY(VerifyPassword(QString::fromLatin1(kInitialPassword), stored));
    }

    // Only a database that holds nothing is prepared: whatever else it
    // holds, in any schema and of any owner (also what the program's role
    // cannot see), is refused and nothing is created.  The program's role
    // here is an ordinary one that owns the database, as the setup guide
    // makes it.
    void onlyAnEmptyDatabaseIsPrepared_data()
    {
        QTest::addColumn<QString>("setup"); // run by the superuser; ; separates statements
        QTest::addColumn<QString>("found"); // what the refusal names; empty: prepared
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("a table of its own")
            << "create table public.orders (n integer); alter table public.orders owner to varoke_app"
            << "table orders";
        QTest::newRow("a table of another role")
            << "create table public.orders (n integer); alter table public.orders owner to varoke_other"
            << "table orders";
        QTest::newRow("a table in another schema") << "create schema sales; create table sales.orders (n integer)"
                                                   << "schema sales、table sales.orders";
        QTest::newRow("an empty schema") << "create schema sales"
                                         << "schema sales";
        QTest::newRow("a view") << "create view public.v as select 1 as n"
                                << "view v";
        QTest::newRow("a sequence") << "create sequence public.s"
                                    << "sequence s";
        QTest::newRow("a function") << "create function public.lower(text) returns text language sql as 'select $1'"
                                    << "function lower(text)";
        QTest::newRow("a type") << "create type public.mood as enum ('ok')"
                                << "type mood";
        QTest::newRow("rights granted ahead to another role")
            << "alter default privileges for role varoke_app in schema public grant all on tables to varoke_other"
            << "default privileges on new relations belonging to role varoke_app in schema public";
    }
    // Each row makes a fresh database, hands it to varoke_app and runs the setup as the superuser,
    // then prepares it as varoke_app. With nothing found, preparing and verifying succeed.
    // Otherwise the DbError names the database and the objects found, no program table exists
    // afterwards, and verifySchema fails.
    void onlyAnEmptyDatabaseIsPrepared()
    {
        QFETCH(QString, setup);
        QFETCH(QString, found);
        PgServer *server = PgServer::instance();
        QVERIFY2(server, qPrintable(PgServer::why()));
        ensureRole("varoke_app", true);
        ensureRole("varoke_other", false);
        const QString name = server->createDatabase();
        {
            db::PrivateConnection admin(server->connStr(name));
            db::exec(admin.db(), "alter database " + name + " owner to varoke_app");
            // Statements are split on "; " and empty pieces are skipped, so the empty row runs
            // nothing. A setup statement must not itself contain "; ".
            for (const QString &statement : setup.split("; ", Qt::SkipEmptyParts))
                db::exec(admin.db(), statement);
        }
        db::PrivateConnection c(PgServer::instance()->connStr(name, "varoke_app"));
        if (found.isEmpty()) {
            db::prepareServer(c.db(), HashPassword("1"));
            db::verifySchema(c.db());
            return;
        }
        try {
            db::prepareServer(c.db(), HashPassword("1"));
            QFAIL("prepared a database that is not empty");
        } catch (const DbError &e) {
            QCOMPARE(e.message(),
                     QStringLiteral("服务器上的数据库“%1”不是空的（其中已有 %2），不能在其中建立本程序的表。"
                                    "请在服务器上新建一个空数据库，再用它准备。")
                         .arg(name, found));
        }
        // The table name is looked up in lower case, because the server stores unquoted names that
        // way.
        QSqlQuery q = db::exec(c.db(), "select count(*) from pg_class where relname = 'd_usermanage'");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QVERIFY_THROWS_EXCEPTION(DbError, db::verifySchema(c.db()));
    }

    // Nothing listens on the port after the server's own. The password is set to a recognisable
    // value so the test can check it never appears in the message. Afterwards the password is
    // cleared, and the failed open must not leave a connection named "t" registered.
    void anUnreachableServerIsToldInChinese()
    {
        PgServer *server = PgServer::instance();
        QVERIFY2(server, qPrintable(PgServer::why()));
        db::ServerSettings s{server->socketDir(), server->port() + 1, QStringLiteral("postgres"), PgServer::user()};
        db::setServerPassword(QStringLiteral("s3cret-不可泄露"));
        try {
            db::open(db::connStrForServer(s), "t");
            QFAIL("opened a server that is not there");
        } catch (const DbError &e) {
            QCOMPARE(e.code(), db::kServerUnavailable);
            QVERIFY(e.message().startsWith(QStringLiteral("无法连接数据库服务器，本次操作没有完成。")));
            QVERIFY(!e.message().contains(QLatin1String("s3cret")));
        }
        db::setServerPassword(QString());
        QVERIFY(!QSqlDatabase::contains("t"));
    }

    void portableStatementsBehaveAlike_data() { addStorageRows(); }
    // The test runs once for each storage row that addStorageRows adds. The customer name holds a
    // single quote, double quotes, a semicolon and a comment marker, and a bound parameter must
    // return it unchanged.
    void portableStatementsBehaveAlike()
    {
        QFETCH(int, storage);
        TestFolder folder{TestFolder::Storage(storage)};
        QVERIFY2(folder.isValid(), qPrintable(PgServer::why()));
        const QString quoted = QStringLiteral("O'Brien \"大\" 公司; --");
        folder.addCustomer("K1", quoted, {{"Spell", "ob"}});
        folder.addCustomer("K2", "beta", {{"ifUse", 0}});
        QCOMPARE(folder.scalar("select CustomName from T_CustomInfo where CustomName=?", {quoted}).toString(), quoted);
        // LIKE ignores the case of Latin letters in both.
        QCOMPARE(folder.rows("select CustomCode from T_CustomInfo where CustomName like '%o''b%'"), QStringList{"K1"});
        QCOMPARE(folder.rows("select CustomCode from T_CustomInfo where ifUse=True"), QStringList{"K1"});
        QCOMPARE(folder.rows("select CustomCode from T_CustomInfo where ifUse=False"), QStringList{"K2"});
        QCOMPARE(folder.rows("select [CustomCode] from T_CustomInfo where [Spell]='ob'"), QStringList{"K1"});
        // Now() is local time as text, in the entry-time format.
        folder.exec("insert into T_CustomFollow (CustomCode, OperMan, InputDate) values ('K1', 'x', Now())");
        const QString at = folder.scalar("select InputDate from T_CustomFollow").toString();
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(at).hasMatch(),
                 qPrintable(at));
        // Sixty seconds of slack allows for a slow run. Comparing with local current time also
        // checks that Now() gives local time, not UTC.
        QVERIFY(qAbs(QDateTime::fromString(at, "yyyy-MM-dd HH:mm:ss").secsTo(QDateTime::currentDateTime())) < 60);
        // New keys follow the starter rows.
        folder.exec("insert into D_AreaTree (AreaName, PerNo) values ('新区', 1)");
        QCOMPARE(folder.scalar("select count(*) from D_AreaTree where AreaName='新区'").toInt(), 1);
        // Length limits, unique codes and cascading deletes.
        QVERIFY_THROWS_EXCEPTION(DbError, folder.addCustomer("123456789012345678901", "x"));
        QVERIFY_THROWS_EXCEPTION(DbError, folder.addCustomer("K1", "again"));
        folder.exec("delete from T_CustomInfo where CustomCode='K1'");
        QCOMPARE(folder.scalar("select count(*) from T_CustomFollow").toInt(), 0);
        // Inserting a record for a customer code that does not exist must fail with the message
        // for a customer deleted by another operator.
        try {
            folder.exec("insert into T_CustomTell (CustomCode) values ('gone')");
            QFAIL("a record of a missing customer was stored");
        } catch (const DbError &e) {
            QVERIFY(e.message().startsWith(QStringLiteral("该客户已被其他操作员删除，记录无法保存。")));
        }
    }
};

// The record-set layer on both: what reaches the table, and the lost-update
// check between two connections.
class TestServerRecordSet : public QObject {
    Q_OBJECT

    std::unique_ptr<TestFolder> folder;

    // Replaces the folder and opens the shared connection on it. Each test here calls this first,
    // so cleanup always has the same names to close.
    void openFolder(int storage)
    {
        folder = std::make_unique<TestFolder>(TestFolder::Storage(storage));
        QVERIFY2(folder->isValid(), qPrintable(PgServer::why()));
        db::open(folder->connStr(), db::kSharedConnection);
    }

private slots:
    // Record sets on each connection name are closed before the connection is removed, and the
    // folder is dropped last.
    void cleanup()
    {
        for (const char *name : {db::kSharedConnection, "other"}) {
            RecordSet::closeAllOnConnection(name);
            db::closeAndRemove(name);
        }
        folder.reset();
    }

    void writesReachTheTable_data() { addStorageRows(); }
    // The test runs for each storage row. It checks that appending, editing, sorting, finding and
    // deleting through a RecordSet reach the table, with quotes kept as typed.
    void writesReachTheTable()
    {
        QFETCH(int, storage);
        openFolder(storage);
        folder->addCustomer("A", "张伟");
        RecordSet set;
        set.setSql("select * from T_CustomInfo where CustomCode<>? order by ID", {"none"});
        set.setUpdateTable("T_CustomInfo");
        set.open();
        QCOMPARE(set.recordCount(), 1);
        QCOMPARE(set.fieldText("customname"), QString("张伟"));

        set.append();
        // The table's default for ifUse is shown before anything is posted.
        QCOMPARE(set.fieldText("ifUse"), QString("1")); // the table's default, shown
        set.setFieldValue("CustomCode", "O'Brien");
        set.setFieldValue("CustomName", "阿明 \"大\" O'Brien");
        QVERIFY(set.post());
        // The new row's ID is filled in from the table once the post succeeds.
        QVERIFY(set.fieldValue("ID").toInt() > 0);
        QCOMPARE(folder->rows("select CustomCode, CustomName, ifUse from T_CustomInfo where CustomCode=?", {"O'Brien"}),
                 QStringList{"O'Brien|阿明 \"大\" O'Brien|1"});

        set.first();
        set.setFieldValue("Tel", "010-'1'");
        QVERIFY(set.post());
        QCOMPARE(folder->scalar("select Tel from T_CustomInfo where CustomCode='A'").toString(), QString("010-'1'"));
        QCOMPARE(set.fieldText("Tel"), QString("010-'1'"));

        set.sortBy("CustomName", Qt::AscendingOrder);
        QCOMPARE(set.text(0, set.store().columnIndex("CustomName")), QString("阿明 \"大\" O'Brien"));
        // The lower-case needle finds the upper-case name at row 0 after the sort, because Latin
        // case is ignored.
        QCOMPARE(set.findNext("o'brien", {"CustomName"}), 0);

        set.first();
        set.deleteRecord();
        QCOMPARE(folder->rows("select CustomCode from T_CustomInfo"), QStringList{"A"});
        // Posting a second customer with code A throws. cancel() then drops the unsaved append, so
        // the set is left browsing.
        QVERIFY_THROWS_EXCEPTION(DbError, [&] {
            set.append();
            set.setFieldValue("CustomCode", "A");
            set.post();
        }());
        set.cancel();
    }

    void lostUpdateIsCaughtAcrossConnections_data() { addStorageRows(); }
    // Two record sets on separate connections hold the same row. Once theirs saves, the stored
    // stamp changes, mine's post throws RowConflict::Changed, and mine stays in Edit with nothing
    // written. rebaseCurrentRow lets the next post keep their Tel and add mine's Remark. After
    // theirs deletes the row, mine's post throws Deleted instead.
    void lostUpdateIsCaughtAcrossConnections()
    {
        QFETCH(int, storage);
        openFolder(storage);
        folder->addCustomer("A", "甲");
        db::open(folder->connStr(), "other");
        RecordSet mine, theirs(nullptr, "other");
        for (RecordSet *set : {&mine, &theirs}) {
            set->setSql("select * from T_CustomInfo order by ID");
            set->setUpdateTable("T_CustomInfo");
            set->open();
        }
        // The stamp is read on the shared connection, apart from both record sets, so it shows
        // what is stored, not what either set holds.
        const QSqlDatabase shared = QSqlDatabase::database(db::kSharedConnection, false);
        const QByteArray stamp = StoredRowStamp(shared, "T_CustomInfo", "ID", mine.fieldValue("ID"));
        QVERIFY(!stamp.isNull());

        theirs.setFieldValue("Tel", "theirs");
        QVERIFY(theirs.post());
        QVERIFY(StoredRowStamp(shared, "T_CustomInfo", "ID", mine.fieldValue("ID")) != stamp);

        mine.setFieldValue("Remark", "mine");
        try {
            mine.post();
            QFAIL("a change of someone else's was overwritten");
        } catch (const RowConflict &e) {
            QCOMPARE(e.kind(), RowConflict::Changed);
            QCOMPARE(e.message(), QStringLiteral("该记录已被其他操作员修改，修改没有保存。"));
        }
        QCOMPARE(mine.state(), RecordSet::Edit);
        QCOMPARE(folder->rows("select Tel, Remark from T_CustomInfo"), QStringList{"theirs|"});
        mine.rebaseCurrentRow(); // overwrite, knowingly
        QVERIFY(mine.post());
        QCOMPARE(folder->rows("select Tel, Remark from T_CustomInfo"), QStringList{"theirs|mine"});

        theirs.deleteRecord();
        // A null stamp is how a row that no longer exists reads.
        QVERIFY(StoredRowStamp(shared, "T_CustomInfo", "ID", mine.fieldValue("ID")).isNull());
        mine.setFieldValue("Tel", "gone");
        try {
            mine.post();
            QFAIL("a change to a deleted record was reported as saved");
        } catch (const RowConflict &e) {
            QCOMPARE(e.kind(), RowConflict::Deleted);
        }
        QCOMPARE(folder->scalar("select count(*) from T_CustomInfo").toInt(), 0);
        // A list run again shows the others' changes.
        folder->addCustomer("B", "乙");
        mine.cancel();
        mine.open();
        QCOMPARE(mine.recordCount(), 1);
        QCOMPARE(mine.fieldText("CustomCode"), QString("B"));
    }

    // On a database whose own setting reads backslashes in literals as
    // escapes, every connection of the program still reads literals and
    // bound values as written: the program's, a private one, a list's
    // reader, one opened again after the server dropped it, and one where a
    // statement turned the setting off.  A session that cannot have the
    // setting is refused.
    void everyConnectionReadsLiteralsAsWritten()
    {
        // The database's own default turns standard_conforming_strings off, so every new session
        // starts with backslashes read as escapes unless the program sets it back.
        folder = std::make_unique<TestFolder>(TestFolder::Server);
        QVERIFY2(folder->isValid(), qPrintable(PgServer::why()));
        const QString database = db::serverOfConnStr(folder->connStr()).database;
        folder->exec(QString("alter database \"%1\" set standard_conforming_strings = off").arg(database));
        // Backslashes, a doubled backslash, quotes, \x41, $$ and E'\n' would each read differently
        // if backslashes were escapes.
        const QString text = "C:\\dir\\ it's \\' \\\\ \\x41 $$ E'\\n'";

        // A session that does not read them as written is refused.
        const PgServer::PlainSession plain = PgServer::instance()->plainSession(database);
        // The plain session skips the program's setup, so the server reports the setting as off.
        // configureSession must refuse it with a message that names the setting.
        QCOMPARE(PQstatus(plain.get()), CONNECTION_OK);
        QCOMPARE(QByteArray(PQparameterStatus(plain.get(), "standard_conforming_strings")), QByteArray("off"));
        try {
            db::configureSession(plain.get());
            QFAIL("a session that reads backslashes as escapes was accepted");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains("standard_conforming_strings"), qPrintable(e.message()));
        }

        db::open(folder->connStr(), db::kSharedConnection);
        QSqlDatabase shared = QSqlDatabase::database(db::kSharedConnection, false);
        db::PrivateConnection other(folder->connStr());
        // Each call writes the text through a bound value and reads it back. It then matches the
        // row with a literal built by QuotedStr, and a count of 1 shows the literal means the same
        // text on this connection. Each call needs its own code, because codes are unique.
        auto roundTrip = [&](const QSqlDatabase &c, const QString &code) {
            db::exec(c, "insert into T_CustomInfo (CustomCode, CustomName) values (?, ?)", {code, text});
            QSqlQuery bound = db::exec(c, "select CustomName from T_CustomInfo where CustomCode=?", {code});
            QVERIFY(bound.next());
            QCOMPARE(bound.value(0).toString(), text);
            QSqlQuery literal = db::exec(c, "select count(*) from T_CustomInfo where CustomCode=" + QuotedStr(code)
                                                + " and CustomName=" + QuotedStr(text));
            QVERIFY(literal.next());
            QCOMPARE(literal.value(0).toInt(), 1);
        };
        roundTrip(shared, "shared");
        roundTrip(other.db(), "private");

        // A list reads on a reader of its own, set up as the program's
        // connection is.
        RecordSet list;
        // The list's query reports its reader's own settings. They are compared with the shared
        // connection's, whose lock_timeout must be 2s.
        list.setSql("select CustomCode, CustomName, current_setting('standard_conforming_strings') as literals, "
                    "current_setting('TimeZone') as zone, current_setting('lock_timeout') as waits "
                    "from T_CustomInfo where CustomName="
                    + QuotedStr(text) + " order by CustomCode");
        list.open();
        list.fetchAll();
        QCOMPARE(list.recordCount(), 2);
        // Only the two rows written so far match the text, ordered by code.
        QCOMPARE(list.text(0, 0) + "," + list.text(1, 0), QString("private,shared"));
        QCOMPARE(list.fieldText("CustomName"), text);
        QSqlQuery mine = db::exec(shared, "select current_setting('TimeZone'), current_setting('lock_timeout')");
        QVERIFY(mine.next());
        QCOMPARE(list.fieldText("literals"), QString("on"));
        QCOMPARE(list.fieldText("zone"), mine.value(0).toString());
        QCOMPARE(list.fieldText("waits"), mine.value(1).toString());
        QCOMPARE(mine.value(1).toString(), QString("2s"));

        // Opened again after the server ended it.
        db::PrivateConnection admin(PgServer::instance()->connStr("postgres"));
        // Ends every other backend of the test database, the shared connection included. The wait
        // gives them time to go before roundTrip reuses the shared connection.
        db::exec(admin.db(),
                 "select pg_terminate_backend(pid) from pg_stat_activity where datname = ? and pid <> pg_backend_pid()",
                 {database});
        QTest::qWait(200);
        roundTrip(shared, "reopened");

        // Turned off by something the session ran: set back before the next
        // statement.
        db::exec(shared, "select set_config('standard_conforming_strings', 'off', 1 = 0)");
        roundTrip(shared, "set back");
        QSqlQuery now = db::exec(shared, "show standard_conforming_strings");
        QVERIFY(now.next());
        QCOMPARE(now.value(0).toString(), QString("on"));
    }

    // The server's rows come in slices too, each list on a reader of its
    // own: other lists and statements run meanwhile.
    void serverListsLoadInSlices()
    {
        // 120000 rows, each with a 192-character Remark (six 32-character md5 digests), are too
        // many to arrive within open(). While the first rows are visible, another list and a
        // shared statement still run. fetchFinished fires once, when the last row arrives. Closing
        // mid-load leaves the shared connection usable, and opening again loads everything.
        openFolder(TestFolder::Server);
        folder->exec("insert into T_CustomInfo (CustomCode, CustomName, Remark) "
                     "select 'C' || lpad(i::text, 6, '0'), '客户' || i, repeat(md5(i::text), 6) "
                     "from generate_series(1, 120000) as i");
        RecordSet set;
        QSignalSpy finished(&set, &RecordSet::fetchFinished);
        set.setSql("select * from T_CustomInfo order by ID");
        set.open();
        QVERIFY(set.isFetching());
        QVERIFY(set.recordCount() > 0);
        // Some rows but not all means open() returned before the load finished.
        QVERIFY(set.recordCount() < 120000);
        QCOMPARE(set.fieldText("CustomCode"), QString("C000001"));

        RecordSet other;
        other.setSql("select count(*) from T_CustomInfo");
        other.open();
        QCOMPARE(other.fieldText("count"), QString("120000"));
        QSqlQuery count = db::exec(QSqlDatabase::database(db::kSharedConnection, false), "select count(*) from D_Dict");
        QVERIFY(count.next());
        QVERIFY(set.isFetching());
        QTRY_VERIFY_WITH_TIMEOUT(!set.isFetching(), 20000);
        QCOMPARE(set.recordCount(), 120000);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(set.text(119999, set.store().columnIndex("CustomCode")), QString("C120000"));

        set.open();
        QVERIFY(set.isFetching());
        set.close(); // closing while loading drops the rest; the connection stays usable
        QSqlQuery q = db::exec(QSqlDatabase::database(db::kSharedConnection, false), "select count(*) from D_Dict");
        QVERIFY(q.next());
        QVERIFY(q.value(0).toInt() > 0);
        set.open();
        QTRY_VERIFY_WITH_TIMEOUT(!set.isFetching(), 20000);
        QCOMPARE(set.recordCount(), 120000);
    }

    // A list closed while the server is still producing its rows stops it:
    // closing does not wait for rows nobody will read, and the next list
    // reads as usual.
    void closingALoadingListDoesNotWaitForTheServer()
    {
        openFolder(TestFolder::Server);
        RecordSet set;
        // The second branch sleeps 30 seconds, so after the first 5000 rows the server still owes
        // one more. A close that waited for it would exceed the 10-second limit below.
        set.setSql("select i::text as n from generate_series(1, 5000) as i union all select 'end' from pg_sleep(30)");
        set.open();
        QVERIFY(set.isFetching());
        QElapsedTimer clock;
        clock.start();
        set.close();
        QVERIFY2(clock.elapsed() < 10000, "closing waited for the rest of the rows");
        RecordSet next;
        next.setSql("select count(*) from D_Dict");
        next.open();
        QVERIFY(next.fieldText("count").toInt() > 0);
    }

    // A connection the server ended while idle is opened again for the next
    // statement; a server that cannot be reached is told in Chinese, and the
    // try after it is back connects again.
    void aDroppedConnectionIsReopenedOnTheNextTry()
    {
        // The first drop ends an idle shared connection. An update that touches no row must still
        // succeed, which shows the connection was opened again. With connections refused, the same
        // statement and a new Transaction both fail with kServerUnavailable. Once connections are
        // allowed again, a transaction owns and is active, and a list reads the administrator.
        openFolder(TestFolder::Server);
        QSqlDatabase shared = QSqlDatabase::database(db::kSharedConnection, false);
        const QString database = db::serverOfConnStr(folder->connStr()).database;
        db::PrivateConnection admin(PgServer::instance()->connStr("postgres"));
        auto dropAll = [&] {
            // No pid is excluded here, because the admin connection is on the maintenance database
            // and is not ended by this.
            db::exec(admin.db(), "select pg_terminate_backend(pid) from pg_stat_activity where datname = ?",
                     {database});
            QTest::qWait(200);
        };
        dropAll();
        // The where 1=0 clause lets the statement run without changing any row, so only the
        // reconnection is under test.
        QCOMPARE(db::exec(shared, "update T_CustomInfo set Tel='x' where 1=0").numRowsAffected(), 0);

        db::exec(admin.db(), QString("alter database \"%1\" allow_connections false").arg(database));
        dropAll();
        try {
            db::exec(shared, "update T_CustomInfo set Tel='x' where 1=0");
            QFAIL("a statement without a server was reported as done");
        } catch (const DbError &e) {
            QCOMPARE(e.code(), db::kServerUnavailable);
            QVERIFY(e.message().startsWith(
                QStringLiteral("无法连接数据库服务器，本次操作没有完成。请检查网络和服务器，然后重试。")));
        }
        QVERIFY_THROWS_EXCEPTION(DbError, db::Transaction{shared});
        db::exec(admin.db(), QString("alter database \"%1\" allow_connections true").arg(database));
        {
            db::Transaction transaction(shared);
            QVERIFY(transaction.owns());
            QVERIFY(transaction.active());
        }
        RecordSet set;
        set.setSql("select * from D_UserManage");
        set.open();
        QCOMPARE(set.fieldText("UserCode"), QString("admin"));
    }
};

// Moving a database file to a server and a server's rows to a file.
class TestServerCopy : public QObject {
    Q_OBJECT

    static QString dump(const TestFolder &f)
    {
        // Joins every program table's rows, ordered by the first column and each prefixed with its
        // table's name, so a whole database compares in one QCOMPARE.
        QStringList all;
        for (const QString &t : db::programTables())
            all << t + ":" + f.rows("select * from " + t + " order by 1").join("\n");
        return all.join("\n");
    }

private slots:
    // The file holds a quote in a code, a tab, a backslash, quotes and a newline in a name, a null
    // Tel, ifUse 0, a decimal price with dates, and a gap in the IDs. The upload replaces the
    // server's own customer and matches the file table by table. A customer added afterwards gets
    // the same ID on both. A snapshot back to a file passes SQLite's integrity check and keeps
    // each value and its storage type.
    void uploadThenSnapshotKeepsEveryValue()
    {
        TestFolder file;
        file.addCustomer("K'1", "O'Brien\t\\ \"大\"\n第二行", {{"Tel", QVariant()}, {"ifUse", 0}});
        file.addCustomer("K2", "乙");
        file.addCustomer("K3", "丙");
        file.exec("insert into T_CustomGoodsOffer (CustomCode, price, OfferCount, OfferDate, InputDate) "
                  "values ('K3', 12.5, 3, '2026-01-02', '2026-01-02 03:04:05')");
        // Deleting K2 leaves a hole in the IDs, which the upload must keep.
        file.exec("delete from T_CustomInfo where CustomCode='K2'"); // keys with gaps
        TestFolder server(TestFolder::Server);
        QVERIFY2(server.isValid(), qPrintable(PgServer::why()));
        server.addCustomer("OLD", "将被替换");
        {
            db::PrivateConnection c(server.connStr());
            UploadDatabaseFile(file.dbFile(), c.db());
        }
        // The administrator's hash travels too: the password stays the same.
        QCOMPARE(dump(server), dump(file));
        server.addCustomer("K4", "丁");
        file.addCustomer("K4", "丁");
        QCOMPARE(server.scalar("select ID from T_CustomInfo where CustomCode='K4'").toInt(),
                 file.scalar("select ID from T_CustomInfo where CustomCode='K4'").toInt());

        const QString snapshot = file.appPath() + "快照 1.mdb";
        {
            db::PrivateConnection c(server.connStr());
            SnapshotServer(c.db(), snapshot);
        }
        db::PrivateConnection back(db::connStrForFile(snapshot));
        db::verifySchema(back.db());
        QSqlQuery q = db::exec(back.db(), "PRAGMA integrity_check");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("ok"));
        // Values keep their kinds, as the file stores them.
        QSqlQuery types = db::exec(back.db(),
                                   "select typeof(ID), typeof(ifUse), typeof(Tel) from T_CustomInfo "
                                   "where CustomCode=?",
                                   {"K'1"});
        QVERIFY(types.next());
        QCOMPARE(types.value(0).toString() + "," + types.value(1).toString() + "," + types.value(2).toString(),
                 QString("integer,integer,null"));
        QCOMPARE(db::exec(back.db(), "select typeof(price) from T_CustomGoodsOffer").next(), true);
        for (const QString &t : db::programTables()) {
            QStringList rows;
            QSqlQuery all = db::exec(back.db(), "select * from " + t + " order by 1");
            while (all.next()) {
                QStringList values;
                for (int i = 0; i < all.record().count(); ++i)
                    values << all.value(i).toString();
                rows << values.join('|');
            }
            QCOMPARE(rows, file.rows("select * from " + t + " order by 1"));
        }
    }

    // A file the server cannot take leaves the server as it was.
    void aFailedUploadChangesNothing()
    {
        // SQLite stores the text in PerNo anyway, but the server refuses it, so the upload throws
        // and the server's dump must be unchanged. A file that does not exist also throws, and the
        // same connection then still runs a statement.
        TestFolder file;
        file.exec("insert into D_AreaTree (AreaName, PerNo) values ('坏', 'not a number')");
        TestFolder server(TestFolder::Server);
        QVERIFY2(server.isValid(), qPrintable(PgServer::why()));
        server.addCustomer("KEEP", "留下");
        const QString before = dump(server);
        db::PrivateConnection c(server.connStr());
        QVERIFY_THROWS_EXCEPTION(DbError, UploadDatabaseFile(file.dbFile(), c.db()));
        QCOMPARE(dump(server), before);
        QVERIFY_THROWS_EXCEPTION(DbError, UploadDatabaseFile(file.appPath() + "none.mdb", c.db()));
        // The connection is usable afterwards.
        QVERIFY(db::exec(c.db(), "select count(*) from T_CustomInfo").next());
    }
};

VAROKE_REGISTER_TEST(TestServer)
VAROKE_REGISTER_TEST(TestServerRecordSet)
VAROKE_REGISTER_TEST(TestServerCopy)
#include "core_server.moc"
