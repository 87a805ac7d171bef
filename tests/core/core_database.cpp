// The shipped database and the way connections open it.

#include "AppSettings.h"
#include "Db.h"
#include "Password.h"
#include "TestFolder.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>
#include <sqlite3.h>

// Each slot builds its own TestFolder, so no slot sees rows written by another; the class is
// registered with the test runner by VAROKE_REGISTER_TEST below.
class TestDatabase : public QObject {
    Q_OBJECT
private slots:
    // The schema is verified through a private connection before counting; the filter on names
    // starting with sqlite leaves out SQLite's internal tables, so only the program's own ten
    // tables are counted.
    void holdsTheTenTables()
    {
        TestFolder folder;
        QVERIFY(folder.isValid());
        db::PrivateConnection c(folder.connStr());
        db::verifySchema(c.db());
        QCOMPARE(
            folder.scalar("select count(*) from sqlite_master where type='table' and name not like 'sqlite%'").toInt(),
            10);
    }

    void openingNeverCreatesAFile()
    {
        TestFolder folder;
        // The path names a file that does not exist; db::open must throw DbError, leave no file at
        // that path and leave no connection registered under the name "t".
        const QString missing = folder.appPath() + "Data/none.mdb";
        QVERIFY_THROWS_EXCEPTION(DbError, db::open(db::connStrForFile(missing), "t"));
        QVERIFY(!QFile::exists(missing));
        QVERIFY(!QSqlDatabase::contains("t"));
    }

    // Three rows: a short text file, a zero-byte file, and a real SQLite file that holds only a
    // one-column T_CustomInfo table; content is ignored when sqlite is true.
    void foreignFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("sqlite");
        QTest::newRow("text file") << QByteArray("Provider=Microsoft.Jet.OLEDB.4.0\n") << false;
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("sqlite file without the tables") << QByteArray() << true;
    }
    void foreignFilesAreRefused()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, sqlite);
        TestFolder folder;
        const QString path = folder.appPath() + "foreign.mdb";
        // The SQLite case is written through the C API so the file is a valid database that lacks
        // the rest of the schema; the return codes of these calls are not checked.
        if (sqlite) {
            sqlite3 *h = nullptr;
            sqlite3_open(QFile::encodeName(path).constData(), &h);
            sqlite3_exec(h, "create table T_CustomInfo(x)", nullptr, nullptr, nullptr);
            sqlite3_close(h);
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        bool refused = false;
        // The refusal may come from db::open or from db::verifySchema, so both sit inside the try
        // and a DbError from either counts.
        try {
            QSqlDatabase c = db::open(db::connStrForFile(path), "t");
            db::verifySchema(c);
        } catch (const DbError &) {
            refused = true;
        }
        // Runs whether or not the open succeeded, so the name "t" is free again for the next data
        // row.
        db::closeAndRemove("t");
        QVERIFY(refused);
    }

    // The reported string leads private connections to the same file, even
    // when the folder has blanks, Chinese characters and URI-special ones.
    void reportedStringReachesTheSameFile()
    {
        TestFolder folder;
        QVERIFY(folder.appPath().contains(' '));
        const QString odd = folder.appPath() + "Data/a#b%c?d 数据.mdb";
        // The odd-named file is a copy of the folder's database, so D_Dict exists there and the
        // insert below can run.
        QVERIFY(QFile::copy(folder.dbFile(), odd));
        QString reported;
        {
            QSqlDatabase shared = db::open(db::connStrForFile(odd), "t");
            // The inserted row marks this file: finding it again through the reported string shows
            // that the same file was reached.
            db::exec(shared, "insert into D_Dict(DictKind,DictName) values('D_ZW','首席')");
            reported = db::reportedConnStr(shared);
        }
        db::closeAndRemove("t");
        QCOMPARE(db::fileOfConnStr(reported), odd);
        db::PrivateConnection c(reported);
        QSqlQuery q = db::exec(c.db(), "select count(*) from D_Dict where DictName='首席'");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        // Keeping the file count in Data at two shows that opening the reported string did not
        // create a new file there.
        QCOMPARE(QDir(folder.appPath() + "Data").entryList(QDir::Files).size(), 2);
    }

    void administratorShipsWithAHashedInitialPassword()
    {
        TestFolder folder;
        // The shipped user table holds one row only, admin with IFSys 1; rows joins the selected
        // columns with '|'.
        const QStringList rows = folder.rows("select UserCode, IFSys from D_UserManage");
        QCOMPARE(rows, QStringList{"admin|1"});
        const QString stored = folder.scalar("select PassWord from D_UserManage").toString();
        // The stored value must differ from the plain initial password and still verify against
        // it, so a hash is stored rather than the password.
        QVERIFY(stored != QLatin1String(kInitialPassword));
        QVERIFY(VerifyPassword(QString::fromLatin1(kInitialPassword), stored));
    }

    void startersFeedEveryDropDown()
    {
        TestFolder folder;
        // Each listed dictionary kind needs at least three starter entries; QVERIFY2 prints the
        // kind that falls short.
        for (const char *kind : {"D_SSHY", "D_KHLX", "D_KHLY", "D_DWBM", "D_ZW", "D_SPMC", "D_QTFS", "D_HYCD", "D_YWY"})
            QVERIFY2(folder.scalar("select count(*) from D_Dict where DictKind=?", {kind}).toInt() >= 3, kind);
        // A top-level area has PerNo 0 and its children carry its ID in PerNo, so 海淀区 is looked up
        // among the children of 北京市.
        const int beijing = folder.scalar("select ID from D_AreaTree where AreaName='北京市' and PerNo=0").toInt();
        QVERIFY(beijing > 0);
        QVERIFY(folder.rows("select AreaName from D_AreaTree where PerNo=?", {beijing}).contains("海淀区"));
    }

    void customerCodeRules()
    {
        TestFolder folder;
        // Exactly twenty characters is stored unchanged; a second customer with the same code, and
        // a 21-character code, must both throw DbError.
        const QString twenty = "12345678901234567890";
        folder.addCustomer(twenty, "甲");
        QCOMPARE(folder.scalar("select CustomCode from T_CustomInfo").toString(), twenty);
        QVERIFY_THROWS_EXCEPTION(DbError, folder.addCustomer(twenty, "乙"));
        QVERIFY_THROWS_EXCEPTION(DbError, folder.addCustomer(twenty + "1", "丙"));
        // Only the first customer exists, so this reads its ifUse, which defaults to 1 when the
        // insert does not set it.
        QCOMPARE(folder.scalar("select ifUse from T_CustomInfo").toInt(), 1);
    }

    void deletingACustomerDeletesItsRecords()
    {
        TestFolder folder;
        folder.addCustomer("K1", "甲");
        folder.addCustomer("K2", "乙");
        const QStringList tables = {"T_CustomFollow",   "T_CustomLinkMan",    "T_CustomGoodsOffer",
                                    "T_CustomBuyGoods", "T_CustomReturnCall", "T_CustomTell"};
        // Each of the six detail tables gets one K1 record and one K2 record; Now() is accepted in
        // the insert, as dialectOfTheStatements also checks.
        for (const QString &t : tables)
            folder.exec("insert into " + t + "(CustomCode,OperMan,InputDate) values('K1','x',Now()),('K2','x',Now())");
        // Deleting K1 must remove its records from every detail table while K2's single record in
        // each stays.
        folder.exec("delete from T_CustomInfo where CustomCode='K1'");
        for (const QString &t : tables) {
            QCOMPARE(folder.scalar("select count(*) from " + t + " where CustomCode='K1'").toInt(), 0);
            QCOMPARE(folder.scalar("select count(*) from " + t + " where CustomCode='K2'").toInt(), 1);
        }
        // A record cannot point at a customer that does not exist.
        QVERIFY_THROWS_EXCEPTION(DbError, folder.exec("insert into T_CustomTell(CustomCode) values('none')"));
    }

    void dialectOfTheStatements()
    {
        TestFolder folder;
        // Statements in the program's own dialect run unchanged: True and False literals, a 'where
        // 1=1  and' prefix, a bracketed column name in another case, Now(), and 'order by  ID
        // desc' with two blanks.
        folder.exec(
            "insert into T_CustomInfo(CustomCode,CustomName,ifUse) values('A','北京贸易',True),('B','上海',False)");
        QCOMPARE(folder.rows("select CustomCode from T_CustomInfo where 1=1  and ifUse=True"), QStringList{"A"});
        QCOMPARE(folder.rows("select CustomCode from T_CustomInfo where 1=1  and ifUse=False"), QStringList{"B"});
        QCOMPARE(folder.rows("select CustomCode from T_CustomInfo where CustomName like '%贸%'"), QStringList{"A"});
        folder.exec("update D_UserManage set [passWord]='x' where UserCode='admin'");
        QCOMPARE(folder.scalar("select password from D_UserManage").toString(), QString("x"));
        folder.exec("Insert into T_CustomFollow(CustomCode,FollowDate,FollowTopic,OperMan,Inputdate) "
                    "values('A','2026-12-09','一','x',Now())");
        folder.exec("Insert into T_CustomFollow(CustomCode,FollowDate,FollowTopic,OperMan,Inputdate) "
                    "values('A','2026-12-10','二','x',Now())");
        QCOMPARE(folder.rows("select FollowTopic from T_CustomFollow where CustomCode='A' order by  ID desc"),
                 (QStringList{"二", "一"}));
        // Now() is stored as 'yyyy-MM-dd HH:mm:ss' text within a minute of the local time, while
        // FollowDate keeps its literal date string.
        const QString stamp = folder.scalar("select InputDate from T_CustomFollow").toString();
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(stamp).hasMatch());
        QVERIFY(qAbs(QDateTime::fromString(stamp, "yyyy-MM-dd HH:mm:ss").secsTo(QDateTime::currentDateTime())) < 60);
        QCOMPARE(folder.scalar("select FollowDate from T_CustomFollow order by ID").toString(), QString("2026-12-09"));
    }

    // A customer's detail list must come from the index, already in order:
    // no step through the other customers' records, no sort.
    void detailListsUseTheIndex()
    {
        TestFolder folder;
        folder.addCustomer("K1", "别的客户");
        folder.addCustomer("X", "这个客户");
        for (const char *t : {"T_CustomFollow", "T_CustomLinkMan", "T_CustomGoodsOffer", "T_CustomBuyGoods",
                              "T_CustomReturnCall", "T_CustomTell"}) {
            // The recursive query writes 200 rows per table; each i divisible by 50 (50, 100, 150,
            // 200) goes to X, so X owns 4 rows among 196 of K1.
            folder.exec(QString("with recursive n(i) as (select 1 union all select i+1 from n where i<200) "
                                "insert into %1(CustomCode,OperMan,InputDate) "
                                "select case when i%50=0 then 'X' else 'K1' end, 'x', Now() from n")
                            .arg(t));
            // workOf reports the rows returned, full-scan steps and sorts for a statement; zero of
            // both means the rows came from an index already in ID order.
            const TestFolder::StatementWork work = folder.workOf(
                QString("select * from %1 where CustomCode='X' order by  ID desc").arg(t));
            QCOMPARE(work.rows, 4);
            QCOMPARE(work.fullScanSteps, 0);
            QCOMPARE(work.sorts, 0);
        }
    }
};
VAROKE_REGISTER_TEST(TestDatabase)

#include "core_database.moc"
