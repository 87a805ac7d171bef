// What reaches the database when values are odd (on the file and on a
// server) and when the database refuses: clean text on every path, the
// operator's error messages, the bounded wait for a lock, the trace of
// swallowed failures, the library check.

#include "Db.h"
#include "DbLog.h"
#include "PgServer.h"
#include "RecordSet.h"
#include "Routines.h"
#include "SqlText.h"
#include "TestFolder.h"
#include "TestRegistry.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sqlite3.h>

namespace {

// Each constant is the first part of the message a mapped SQLite failure produces. The tests build
// the full expected text as sentence + "\n详细信息：" + SQLite's detail, or match it with startsWith,
// so a change to a mapping's wording must be made here as well.
const QString kReadOnly = QStringLiteral("数据库文件是只读的，无法保存。请检查文件的权限。");
const QString kBusy = QStringLiteral("数据库正被其他程序使用，本次操作没有完成。请稍后再试。");
const QString kFull = QStringLiteral("磁盘空间已满，本次修改没有保存。请释放磁盘空间后再试。");
const QString kDamaged = QStringLiteral("数据库文件已损坏，无法读取。请从备份恢复数据库：用“备份恢复”，或把 backupData "
                                        "文件夹中最近的备份复制为 Data 文件夹中的 Kesh_CRM.mdb。");
const QString kDeleted = QStringLiteral("该客户已被其他操作员删除，记录无法保存。请刷新客户列表后再试。");
const QString kTooLong = QStringLiteral("查询的文字太长。请缩短后再试。");

} // namespace

class TestReliability : public QObject {
    Q_OBJECT

    std::unique_ptr<TestFolder> folder;
    // The connection is built from *folder, so cleanup resets it before the folder it was made
    // from.
    std::unique_ptr<SharedConnection> shared;

private slots:
    void init()
    {
        // A failed QVERIFY returns from init before the shared connection is made, and the test
        // then counts as failed.
        folder = std::make_unique<TestFolder>();
        QVERIFY(folder->isValid());
        shared = std::make_unique<SharedConnection>(*folder);
    }
    void cleanup()
    {
        shared.reset();
        folder.reset();
    }

    // Each row pairs an input with what CleanText must return. NUL and C0 controls other than tab,
    // LF and CR are dropped, unpaired surrogates become U+FFFD, and a valid pair or plain text
    // passes unchanged. For example, "\x01x\x1b[1m\x1f" loses 0x01, ESC and 0x1F and keeps "x[1m".
    void cleanText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clean");
        QTest::newRow("NUL inside") << QString("a") + QChar(0) + "b"
                                    << "ab";
        QTest::newRow("NUL at the end") << QString("ab") + QChar(0) << "ab";
        QTest::newRow("other C0 controls") << QString("\x01x\x1b[1m\x1f") << "x[1m";
        QTest::newRow("tab, line feed, carriage return stay") << "a\tb\r\nc"
                                                              << "a\tb\r\nc";
        QTest::newRow("lone high surrogate") << QString("x") + QChar(0xD800) + "y" << QString("x\uFFFDy");
        QTest::newRow("lone low surrogate") << QString(QChar(0xDC00)) + "y" << QString("\uFFFDy");
        // A high surrogate in the last position has no following unit to pair with, so it too must
        // turn into U+FFFD.
        QTest::newRow("high surrogate at the end") << QString("x") + QChar(0xD83D) << QString("x\uFFFD");
        QTest::newRow("a pair stays") << QString("笑\U0001F600") << QString("笑\U0001F600");
        QTest::newRow("plain Chinese") << "北京贸易"
                                       << "北京贸易";
    }
    void cleanText()
    {
        QFETCH(QString, text);
        QFETCH(QString, clean);
        QCOMPARE(CleanText(text), clean);
        // QuotedStr must clean exactly as CleanText does and then add the quotes. No row contains
        // a quote, so quote doubling is not exercised here.
        QCOMPARE(QuotedStr(text), "'" + clean + "'");
    }

    // Each failure the operator may meet, made for real, reads as what
    // happened and what to do, with SQLite's own text as the detail line.
    void errorsSpeakTheOperatorsLanguage_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("detail");
        QTest::newRow("read-only connection") << "mode=ro" << kReadOnly << "attempt to write a readonly database";
        QTest::newRow("query only") << "query_only" << kReadOnly << "attempt to write a readonly database";
        QTest::newRow("locked by another program") << "lock" << kBusy << "database is locked";
        QTest::newRow("disk full") << "full" << kFull << "database or disk is full";
        QTest::newRow("damaged page") << "damaged" << kDamaged << "database disk image is malformed";
        QTest::newRow("customer deleted meanwhile") << "foreign key" << kDeleted << "FOREIGN KEY constraint failed";
        QTest::newRow("search text too long") << "pattern" << kTooLong << "LIKE or GLOB pattern too complex";
        // RAISE(ABORT, text) makes the trigger's own text the detail. An empty sentence means the
        // message must equal that detail with no sentence and no detail line added.
        QTest::newRow("a trigger's own message stays") << "trigger" << QString() << "磁盘已满";
    }
    // Each row sets up one failure for real, runs `sql` through db::exec on a private connection
    // and requires a DbError. Both the raw detail and the composed message are compared.
    void errorsSpeakTheOperatorsLanguage()
    {
        QFETCH(QString, situation);
        QFETCH(QString, sentence);
        QFETCH(QString, detail);
        folder->addCustomer("C1", "甲");
        QString connStr = folder->connStr();
        QString sql = "insert into T_CustomFollow(CustomCode,FollowTopic) values('C1','新')";
        // The locker lives until the end of the method, so the lock spans the exec below.
        std::unique_ptr<FileLocker> locker;
        if (situation == "mode=ro") {
            // The read-only case depends on the folder's connection string containing "?mode=rw".
            // Without that text the replace does nothing and the statement succeeds.
            connStr.replace("?mode=rw", "?mode=ro");
        } else if (situation == "lock") {
            locker = std::make_unique<FileLocker>(folder->dbFile());
        } else if (situation == "damaged") {
            folder->damageTable("T_CustomInfo");
            sql = "select * from T_CustomInfo";
        } else if (situation == "foreign key") {
            sql = "insert into T_CustomFollow(CustomCode,FollowTopic) values('gone','新')";
        } else if (situation == "pattern") {
            // 50001 characters are over SQLite's default LIKE pattern limit of 50000 bytes,
            // whatever ContainsPattern adds, so preparing the statement fails.
            sql = "select * from T_CustomInfo where CustomName like " + ContainsPattern(QString(50001, 'A'));
        } else if (situation == "trigger") {
            folder->exec(
                "create trigger refuse before insert on T_CustomFollow begin select raise(abort, '磁盘已满'); end");
        }
        db::PrivateConnection c(connStr);
        // query_only is set on this connection only, after it opens, so its writes are refused as
        // read-only.
        if (situation == "query_only")
            db::exec(c.db(), "pragma query_only=1");
        // max_page_count is capped at the current page count, so no new page can be allocated. The
        // bound remark of 200000 characters, each three bytes in UTF-8, needs new pages, and the
        // insert fails as disk full. Only this case binds a value.
        if (situation == "full") {
            QSqlQuery count = db::exec(c.db(), "pragma page_count");
            QVERIFY(count.next());
            db::exec(c.db(), QString("pragma max_page_count=%1").arg(count.value(0).toInt()));
            sql = "insert into T_CustomFollow(CustomCode,FollowRemark) values('C1', ?)";
        }
        // Taking the tally before the call and subtracting it afterwards leaves out waits counted
        // by earlier tests.
        const db::LockWaitTally before = db::lockWaitTally();
        try {
            db::exec(c.db(), sql, situation == "full" ? QVariantList{QString(200000, QChar(0x4E00))} : QVariantList{});
            QFAIL("the statement did not fail");
        } catch (const DbError &e) {
            QCOMPARE(e.detail(), detail);
            QCOMPARE(e.message(), sentence.isEmpty() ? detail : sentence + "\n详细信息：" + detail);
        }
        if (situation == "lock") { // the program's own wait, its budget spent, not the driver's five seconds
            const db::LockWaitTally wait = db::lockWaitTally() - before;
            QCOMPARE(wait.waits, 1);
            QCOMPARE(wait.gaveUp, 1);
            // waitedMs reaching kBusyTimeoutMs shows the whole budget was spent before the program
            // gave up.
            QVERIFY2(wait.waitedMs >= db::kBusyTimeoutMs, qPrintable(QString::number(wait.waitedMs)));
        }
    }

    // One action waits for a lock at most its budget in all, however many
    // statements it runs: the first spends it, the others give up at once.
    // Outside one, each statement has the whole budget.
    void lockWaitsAddUpWithinOneAction()
    {
        // The lock is held for the whole test, so every statement below meets a busy database.
        FileLocker locker(folder->dbFile());
        const QString insert = "insert into D_Dict(DictKind,DictName) values('D_ZW','经理')";
        db::LockWaitTally before = db::lockWaitTally();
        {
            db::LockWaitBudget action;
            // HasRecord and RunSQL report a failure as false instead of throwing, so each check
            // expects false.
            QVERIFY(!HasRecord(folder->connStr(), "select * from D_Dict"));
            QVERIFY(!RunSQL(folder->connStr(), insert));
            QVERIFY(!RunSQL(folder->connStr(), insert));
        }
        db::LockWaitTally wait = db::lockWaitTally() - before;
        // Three statements gave up, but only the first one waited, which gives gaveUp 3 and waits
        // 1.
        QCOMPARE(wait.gaveUp, 3);
        QCOMPARE(wait.waits, 1);
        QVERIFY2(wait.waitedMs >= db::kBusyTimeoutMs, qPrintable(QString::number(wait.waitedMs)));

        // The tally is taken again so the counts that follow cover only the single statement after
        // the budget's scope has ended.
        before = db::lockWaitTally();
        QVERIFY(!RunSQL(folder->connStr(), insert));
        wait = db::lockWaitTally() - before;
        QCOMPARE(wait.gaveUp, 1);
        QCOMPARE(wait.waits, 1);
        QVERIFY2(wait.waitedMs >= db::kBusyTimeoutMs, qPrintable(QString::number(wait.waitedMs)));
    }

    // SQLite's "not an error" never reaches the operator as such.
    void noErrorTextIsNotShownAsTheReason()
    {
        const QString generic = "数据库操作没有完成，原因不明。请重试；如果问题依旧，请重新启动程序。";
        // A code of 0 or -1 with SQLite's "not an error" text gets the generic sentence. The
        // constructor with a single text returns that text unchanged, with no detail line.
        QCOMPARE(DbError(0, "not an error").message(), generic + "\n详细信息：not an error");
        QCOMPARE(DbError(-1, "not an error").message(), generic + "\n详细信息：not an error");
        QCOMPARE(DbError("数据库未连接").message(), QString("数据库未连接"));
    }

    // The record set's own reads and writes carry the same messages.
    void recordSetErrorsAreMappedToo()
    {
        folder->addCustomer("C1", "甲");
        RecordSet set;
        // "where 1=0" opens an empty set, so the post inserts the appended row. Its code "gone"
        // matches no customer, and the foreign key refuses it.
        set.setSql("select * from T_CustomFollow where 1=0");
        set.setUpdateTable("T_CustomFollow");
        set.open();
        set.append();
        set.setFieldValue("CustomCode", "gone");
        try {
            set.post();
            QFAIL("the post did not fail");
        } catch (const DbError &e) {
            QVERIFY2(e.message().startsWith(kDeleted), qPrintable(e.message()));
        }
        // cancel drops the refused row still pending in the set before the next step.
        set.cancel();
        folder->damageTable("T_CustomInfo");
        RecordSet list;
        list.setSql("select * from T_CustomInfo");
        QVERIFY_THROWS_EXCEPTION(DbError, list.open());
        try {
            // The second open repeats the failure so its message and code can be checked.
            list.open();
        } catch (const DbError &e) {
            QVERIFY2(e.message().startsWith(kDamaged), qPrintable(e.message()));
            QVERIFY(db::isDamaged(e.code()));
        }
    }

    // What the routines swallow leaves a line in the log: the routine, the
    // kind of statement and the error, but no value, bound or literal.
    void swallowedFailuresLeaveATraceWithoutValues()
    {
        // The temporary directory and the log inside it are removed when the test ends.
        QTemporaryDir dir;
        const QString log = dir.filePath("varoke.log");
        dblog::install(log);
        const QString secretBound = "秘密值甲";
        const QString secretLiteral = "字面乙";
        // The bound code matches no customer, so the insert fails on the foreign key. SQLite
        // reports this as extended code 787, which the log line must name.
        const bool ran = RunSQL(folder->connStr(),
                                "insert into T_CustomFollow(CustomCode,FollowTopic,OperMan) values(?,"
                                    + QuotedStr(secretLiteral) + ",'x')",
                                {secretBound});
        // Two quoted literals side by side are a syntax error, so the select fails before any row
        // is read.
        const bool found = HasRecord(folder->connStr(), "select * from T_CustomInfo where CustomName="
                                                            + QuotedStr("字面丙") + " " + QuotedStr("字面丁"));
        // The trailing "and" makes the statement invalid, so the update fails with its password
        // still bound.
        const bool updated = RunSQL(folder->connStr(),
                                    "update D_UserManage set PassWord=? where UserCode=" + QuotedStr("admin") + " and",
                                    {"口令123"});
        // All three calls run between install and uninstall, so their lines go to this log file.
        dblog::uninstall();
        QVERIFY(!ran);
        QVERIFY(!found);
        QVERIFY(!updated);
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // A line names the category, the level, the routine, the statement's first word and the
        // SQLite code.
        QVERIFY2(text.contains("varoke.db warning: RunSQL insert failed: SQLite 787"), qPrintable(text));
        QVERIFY2(text.contains("FOREIGN KEY constraint failed"), qPrintable(text));
        QVERIFY2(text.contains("HasRecord select failed"), qPrintable(text));
        QVERIFY2(text.contains("RunSQL update failed"), qPrintable(text));
        // No value may appear in the log: not the bound ones, not those in literals, not even the
        // user code inside the update's where clause.
        for (const QString &secret :
             {secretBound, secretLiteral, QString("字面丙"), QString("字面丁"), QString("口令123"), QString("admin")})
            QVERIFY2(!text.contains(secret), qPrintable(secret + " in " + text));
    }

    // A log already larger than kMaxLogBytes ends up in log + ".old". The log itself then holds
    // only the new line, under 200 bytes.
    void theLogStaysSmall()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath("varoke.log");
        {
            QFile big(log);
            QVERIFY(big.open(QIODevice::WriteOnly));
            // The large file is closed when this block ends, before dblog::install opens the same
            // path.
            big.write(QByteArray(dblog::kMaxLogBytes + 10, 'x'));
        }
        dblog::install(log);
        qCWarning(lcDb) << "a new line";
        dblog::uninstall();
        QVERIFY(QFileInfo(log).size() < 200);
        QVERIFY(QFileInfo(log + ".old").size() > dblog::kMaxLogBytes);
    }

    // The program's SQLite must be the driver's: checked on every opening.
    void anotherSqliteLibraryIsRefused()
    {
        const QSqlDatabase connection = shared->db();
        // With one argument the connection's library must match the version this build links, and
        // it does not throw.
        db::checkSqliteLibrary(connection); // the one this build links
        try {
            // A different expected version throws kLibraryMismatch, with a message that names both
            // versions.
            db::checkSqliteLibrary(connection, "3.0.0");
            QFAIL("another version was accepted");
        } catch (const DbError &e) {
            QCOMPARE(e.code(), db::kLibraryMismatch);
            QCOMPARE(e.message(), QString("数据库驱动使用的SQLite库（版本 %1）与本程序使用的（版本 3.0.0）不是同一个，"
                                          "无法安全地打开数据库。请重新安装本程序。")
                                      .arg(QString::fromLatin1(sqlite3_libversion())));
        }
        // The same version string paired with a different third argument is still refused.
        QVERIFY_THROWS_EXCEPTION(DbError, db::checkSqliteLibrary(connection, sqlite3_libversion(), "another build"));
    }
};
// Registers the class so the project's test runner executes it.
VAROKE_REGISTER_TEST(TestReliability)

// Odd values on the database file and on a server (team mode).
class TestOddValues : public QObject {
    Q_OBJECT

    std::unique_ptr<TestFolder> folder;
    std::unique_ptr<SharedConnection> shared;

private slots:
    // Global data rows make every test in this class run once for each storage that addStorageRows
    // adds. init builds the folder for the current row.
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        folder = std::make_unique<TestFolder>(storageOfGlobalRow());
        // If a storage cannot be set up, PgServer::why() supplies the reason shown with the
        // failure.
        QVERIFY2(folder->isValid(), qPrintable(PgServer::why()));
        shared = std::make_unique<SharedConnection>(*folder);
    }
    void cleanup()
    {
        shared.reset();
        folder.reset();
    }

    // A value reaches the same row whichever way it goes: bound by a record
    // set's post, bound by RunSQL, or as a QuotedStr literal in a statement.
    void oddValuesReachTheSameRowOnEveryPath_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        // Each row puts an odd character in both the code and the name, so the key column and a
        // plain text column are both exercised.
        QTest::newRow("NUL") << QString("a") + QChar(0) + "b" << QString("名") + QChar(0) + "称";
        QTest::newRow("trailing NUL") << QString("ab") + QChar(0) << QString("甲") + QChar(0);
        QTest::newRow("lone surrogate") << QString("x") + QChar(0xD800) + "y" << QString("乙") + QChar(0xDBFF) + "丙";
        QTest::newRow("escape character") << QString("e\x1b") + "1" << QString("丁\x07");
    }
    void oddValuesReachTheSameRowOnEveryPath()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        RecordSet set;
        set.setSql("select * from T_CustomInfo where 1=0");
        set.setUpdateTable("T_CustomInfo");
        set.open();
        set.append();
        set.setFieldValue("CustomCode", code);
        set.setFieldValue("CustomName", name);
        QVERIFY(set.post());
        // After the post, the set holds the cleaned value, which is what was stored.
        QCOMPARE(set.fieldText("CustomCode"), CleanText(code));

        // rows joins the columns with "|"; exactly one cleaned row must exist.
        QCOMPARE(folder->rows("select CustomCode, CustomName from T_CustomInfo"),
                 QStringList{CleanText(code) + "|" + CleanText(name)});
        // The duplicate check (a literal) and a bound search find that row.
        const QString byLiteral = "select ID from T_CustomInfo where CustomCode=" + QuotedStr(code)
                                  + " and CustomName=" + QuotedStr(name);
        // A literal built from the raw values finds the row, because QuotedStr cleans them the
        // same way the post did.
        QVERIFY(HasRecord(folder->connStr(), byLiteral));
        QVERIFY(HasRecord(folder->connStr(), "select ID from T_CustomInfo where CustomCode=? and CustomName=?",
                          {code, name}));
        // Detail records written both ways belong to that customer (the
        // foreign key would refuse any other code) and show on its list.
        QVERIFY(RunSQL(folder->connStr(),
                       "insert into T_CustomFollow(CustomCode,FollowTopic,OperMan,InputDate) values(?,?,'x',Now())",
                       {code, name}));
        // Both inserts pass the foreign key only if the bound code and the literal code clean to
        // the stored code.
        QVERIFY(RunSQL(folder->connStr(), "insert into T_CustomFollow(CustomCode,FollowTopic,OperMan,InputDate) values("
                                              + QuotedStr(code) + "," + QuotedStr(name) + ",'x',Now())"));
        RecordSet details;
        details.setSql("select * from T_CustomFollow where CustomCode=" + QuotedStr(code) + " order by  ID desc");
        details.open();
        QCOMPARE(details.recordCount(), 2);
        for (int r = 0; r < 2; ++r)
            QCOMPARE(details.text(r, details.store().columnIndex("FollowTopic")), CleanText(name));
        RecordSet bound;
        // The raw code bound here must still find both detail rows, so binding cleans the same
        // way.
        bound.setSql("select * from T_CustomFollow where CustomCode=?", {code});
        bound.open();
        QCOMPARE(bound.recordCount(), 2);
    }
};
// Registers the class so the project's test runner executes it for each storage.
VAROKE_REGISTER_TEST(TestOddValues)

#include "core_reliability.moc"
