// The storage interface on both engines: the one transaction class, a row
// refused inside a transaction, and (on a server) the connections kept for
// the next call instead of a login per statement.

#include "Db.h"
#include "Engine.h"
#include "PgServer.h"
#include "Server.h"
#include "TestFolder.h"
#include "TestRegistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <memory>
#include <optional>
#include <sqlite3.h>

namespace {

QStringList codes(const TestFolder &folder)
{
    return folder.rows("select CustomCode from T_CustomInfo order by CustomCode");
}

} // namespace

class TestEngine : public QObject {
    Q_OBJECT

    std::unique_ptr<TestFolder> folder;

    // The program's connection to the row's storage.
    QSqlDatabase openShared()
    {
        folder = std::make_unique<TestFolder>(storageOfGlobalRow());
        if (!folder->isValid())
            return {};
        return db::open(folder->connStr(), db::kSharedConnection);
    }

private slots:
    void initTestCase_data() { addStorageRows(); }
    void cleanup()
    {
        db::closeAndRemove(db::kSharedConnection);
        db::Engine::closeIdleConnections();
        folder.reset();
    }

    // Committed, rolled back on scope exit (also when a statement throws),
    // and joined: a transaction begun inside another is the outer one's to
    // end, so the outer rollback takes the inner statements with it.
    void aTransactionEndsWithItsScope()
    {
        QSqlDatabase c = openShared();
        QVERIFY2(folder->isValid(), qPrintable(PgServer::why()));
        {
            db::Transaction transaction(c);
            QVERIFY(transaction.owns());
            db::exec(c, "insert into T_CustomInfo (CustomCode, CustomName) values ('KEPT', '提交')");
            transaction.commit();
        }
        try {
            db::Transaction transaction(c);
            db::exec(c, "insert into T_CustomInfo (CustomCode, CustomName) values ('GONE', '没有提交')");
            db::exec(c, "insert into T_CustomInfo (CustomCode, CustomName) values ('KEPT', '重复')");
            QFAIL("a duplicate code was written");
        } catch (const DbError &) {
        }
        {
            db::Transaction outer(c);
            {
                db::Transaction inner(c);
                QVERIFY(!inner.owns());
                db::exec(c, "insert into T_CustomInfo (CustomCode, CustomName) values ('INNER', '内层')");
                inner.commit();
            }
            QVERIFY(outer.active());
            outer.rollback();
        }
        QCOMPARE(codes(*folder), QStringList{"KEPT"});
        // Nothing is left open on the connection.
        db::Transaction after(c);
        QVERIFY(after.owns());
    }

    // A row refused for its own values comes back as a refusal in the
    // file's codes, and the transaction goes on: the rows before and after
    // it are written by the one commit.
    void aRefusedRowLeavesTheTransactionUsable_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("detail"); // what the refusal's detail says; empty: not checked
        QTest::newRow("a code that exists") << "A1"
                                            << "重复" << int(SQLITE_CONSTRAINT_UNIQUE) << "";
        QTest::newRow("no code") << QString() << "无编号" << int(SQLITE_CONSTRAINT_NOTNULL) << "";
        QTest::newRow("a code too long") << "ABCDEFGHIJKLMNOPQRSTU"
                                         << "长编号" << int(SQLITE_CONSTRAINT_CHECK) << "";
        QTest::newRow("a trigger's refusal") << "BAD"
                                             << "触发器" << int(SQLITE_CONSTRAINT_TRIGGER) << "不收这个编号";
    }
    void aRefusedRowLeavesTheTransactionUsable()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(int, refusal);
        QFETCH(QString, detail);
        QSqlDatabase c = openShared();
        QVERIFY2(folder->isValid(), qPrintable(PgServer::why()));
        folder->refuseWrites("T_NoBad", "insert", "T_CustomInfo", "new.CustomCode = 'BAD'", "不收这个编号");
        {
            db::Transaction transaction(c, db::TransactionKind::Immediate);
            db::Prepared insert(c, "insert into T_CustomInfo (CustomCode, CustomName) values (?, ?)", "ID");
            auto write = [&](const QString &rowCode, const QString &rowName) {
                insert.bind(0, rowCode.isNull() ? QVariant() : QVariant(rowCode));
                insert.bind(1, rowName);
                return transaction.attempt(insert);
            };
            QVERIFY(!write("A1", "第一"));
            QVERIFY(insert.newKey().toLongLong() > 0);
            const std::optional<DbError> refused = write(code, name);
            QVERIFY(refused);
            QCOMPARE(refused->code(), refusal);
            if (!detail.isEmpty())
                QCOMPARE(refused->detail(), detail);
            QVERIFY(transaction.active());
            QVERIFY(!write("C1", "之后"));
            transaction.commit();
        }
        QCOMPARE(codes(*folder), (QStringList{"A1", "C1"}));
    }
};

// What only the file has: another program's lock met by the commit.
class TestFileTransaction : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { db::closeAndRemove(db::kSharedConnection); }

    // A commit held up by another program reading the file says that the
    // database is in use, as any statement that meets a lock does, and
    // nothing of the transaction is written.
    void aCommitHeldByAReaderSaysTheDatabaseIsInUse()
    {
        TestFolder folder;
        folder.addCustomer("A", "甲");
        QSqlDatabase c = db::open(folder.connStr(), db::kSharedConnection);
        struct Reader {
            sqlite3 *h = nullptr;
            sqlite3_stmt *read = nullptr;
            ~Reader()
            {
                sqlite3_finalize(read);
                sqlite3_close(h);
            }
        } other;
        QCOMPARE(sqlite3_open(QFile::encodeName(folder.dbFile()).constData(), &other.h), SQLITE_OK);
        std::optional<DbError> failure;
        try {
            db::Transaction transaction(c);
            db::exec(c, "update T_CustomInfo set Tel='1' where CustomCode='A'");
            sqlite3_prepare_v2(other.h, "select CustomCode from T_CustomInfo", -1, &other.read, nullptr);
            QCOMPARE(sqlite3_step(other.read), SQLITE_ROW);
            transaction.commit();
        } catch (const DbError &e) {
            failure = e;
        }
        QVERIFY(failure);
        QCOMPARE(failure->code() & 0xff, SQLITE_BUSY);
        QVERIFY2(failure->message().startsWith("数据库正被其他程序使用，本次操作没有完成。"),
                 qPrintable(failure->message()));
        sqlite3_finalize(other.read);
        other.read = nullptr;
        QCOMPARE(folder.rows("select Tel from T_CustomInfo"), QStringList{""});
    }
};

// Team mode: a statement of a window (RunSQL, a check of a right) takes a
// connection the server engine kept, instead of logging in anew.
class TestServerConnections : public QObject {
    Q_OBJECT

    static int backendOf(const db::PrivateConnection &c)
    {
        QSqlQuery q = db::exec(c.db(), "select pg_backend_pid()");
        return q.next() ? q.value(0).toInt() : -1;
    }
    // The program's sessions on `database`, as the server counts them.
    static int sessionsOn(const QString &database)
    {
        db::PrivateConnection admin(PgServer::instance()->connStr("postgres"));
        QSqlQuery q = db::exec(admin.db(), "select count(*) from pg_stat_activity where datname = ?", {database});
        return q.next() ? q.value(0).toInt() : -1;
    }

private slots:
    void cleanup() { db::Engine::closeIdleConnections(); }

    void aConnectionIsKeptForTheNextCall()
    {
        TestFolder folder(TestFolder::Server);
        QVERIFY2(folder.isValid(), qPrintable(PgServer::why()));
        const QString database = db::serverOfConnStr(folder.connStr()).database;
        int first = -1;
        {
            db::PrivateConnection c(folder.connStr());
            first = backendOf(c);
        }
        {
            db::PrivateConnection c(folder.connStr());
            QCOMPARE(backendOf(c), first);
            // Left inside a transaction, a connection is not kept.
            db::exec(c.db(), "begin");
        }
        {
            db::PrivateConnection c(folder.connStr());
            QVERIFY(backendOf(c) != first);
            first = backendOf(c);
        }
        // One the server ended while it was kept is replaced, without a failure.
        {
            db::PrivateConnection admin(PgServer::instance()->connStr("postgres"));
            db::exec(admin.db(), "select pg_terminate_backend(?)", {first});
        }
        QTest::qWait(200);
        {
            db::PrivateConnection c(folder.connStr());
            QVERIFY(backendOf(c) != first);
            QVERIFY(db::exec(c.db(), "select count(*) from D_Dict").next());
        }
        // However many are in use at once, only a few stay.
        {
            std::vector<std::unique_ptr<db::PrivateConnection>> many;
            for (int i = 0; i < 8; ++i)
                many.push_back(std::make_unique<db::PrivateConnection>(folder.connStr()));
        }
        QTRY_VERIFY(sessionsOn(database) <= 4);
        db::Engine::closeIdleConnections();
        QTRY_COMPARE(sessionsOn(database), 0);
    }

    // Qt's connections belong to the thread that opened them: one opened
    // off the main thread is closed when it is given back.
    void aConnectionOfAnotherThreadIsNotKept()
    {
        TestFolder folder(TestFolder::Server);
        QVERIFY2(folder.isValid(), qPrintable(PgServer::why()));
        const QString database = db::serverOfConnStr(folder.connStr()).database;
        db::Engine::closeIdleConnections();
        bool ran = false;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            db::PrivateConnection c(folder.connStr());
            ran = db::exec(c.db(), "select 1").next();
        }));
        worker->start();
        QVERIFY(worker->wait(20000));
        QVERIFY(ran);
        QTRY_COMPARE(sessionsOn(database), 0);
    }
};

VAROKE_REGISTER_TEST(TestEngine)
VAROKE_REGISTER_TEST(TestFileTransaction)
VAROKE_REGISTER_TEST(TestServerConnections)
#include "core_engine.moc"
