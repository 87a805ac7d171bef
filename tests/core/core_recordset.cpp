// The record-set layer: loading, the current row, writing, sorting, finding,
// on the database file and on a server (team mode).

#include "Db.h"
#include "PgServer.h"
#include "RecordSet.h"
#include "TestFolder.h"
#include "TestRegistry.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTest>
#include <memory>
#include <sqlite3.h>

// Each slot runs once for every storage row added by addStorageRows, on a fresh TestFolder and a
// SharedConnection to it; closingTheConnectionClosesItsSets shows that a RecordSet with no
// connection named runs on db::kSharedConnection.
class TestRecordSet : public QObject {
    Q_OBJECT

    std::unique_ptr<TestFolder> folder;
    // cleanup resets this before the folder, so the connection is closed before the folder and its
    // database are released.
    std::unique_ptr<SharedConnection> shared;

private slots:
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        folder = std::make_unique<TestFolder>(storageOfGlobalRow());
        // When the server storage cannot be reached, the failure message is PgServer::why().
        QVERIFY2(folder->isValid(), qPrintable(PgServer::why()));
        shared = std::make_unique<SharedConnection>(*folder);
    }
    void cleanup()
    {
        shared.reset();
        folder.reset();
    }

    void afterScrollFollowsTheCurrentRow()
    {
        folder->addCustomer("A", "甲");
        folder->addCustomer("B", "乙");
        folder->addCustomer("C", "丙");
        RecordSet set;
        QSignalSpy scroll(&set, &RecordSet::afterScroll);
        // The bound "B" leaves rows A and C; opening lands on row 0 and emits one afterScroll,
        // moving to C emits a second, and next() on the last row neither moves nor emits.
        set.setSql("select * from T_CustomInfo where CustomCode<>? order by ID", {"B"});
        set.open();
        QCOMPARE(scroll.size(), 1);
        QCOMPARE(set.recNo(), 0);
        QCOMPARE(set.fieldText("customcode"), QString("A")); // names are case-insensitive
        set.next();
        QCOMPARE(set.fieldText("CustomCode"), QString("C"));
        QCOMPARE(scroll.size(), 2);
        set.next(); // already on the last row
        QCOMPARE(scroll.size(), 2);
        QVERIFY_THROWS_EXCEPTION(DbError, set.fieldValue("NoSuchField"));

        // An empty result: no scroll on opening, but first() always reports.
        set.setSql("select * from T_CustomInfo where 1=0");
        // With no rows recNo is -1 and fieldText returns an empty string instead of throwing,
        // while an unknown field name on a filled set throws.
        set.open();
        QCOMPARE(scroll.size(), 2);
        QVERIFY(set.isEmpty());
        QCOMPARE(set.recNo(), -1);
        QCOMPARE(set.fieldText("CustomName"), QString());
        set.first();
        QCOMPARE(scroll.size(), 3);

        // A statement that cannot run leaves the set closed.
        set.setSql("select * from T_CustomInfo where CustomCode='O'Brien'");
        QVERIFY_THROWS_EXCEPTION(DbError, set.open());
        QVERIFY(!set.isOpen());
        QCOMPARE(set.model()->rowCount(), 0);
    }

    void appendPostsOnlyWhatWasSetAndBeforePostCanRefuse()
    {
        RecordSet set;
        // The model tester checks the model's row signals as the pending row is appended, posted
        // and cancelled.
        auto tester = std::make_unique<QAbstractItemModelTester>(set.model());
        set.setSql("select * from T_CustomInfo where 1=0");
        set.setUpdateTable("T_CustomInfo");
        set.open();
        // append adds one pending row to the model before anything is written, and the set enters
        // Insert.
        set.append();
        QCOMPARE(set.state(), RecordSet::Insert);
        QCOMPARE(set.model()->rowCount(), 1);
        set.setFieldValue("CustomCode", "O'Brien");
        set.setFieldValue("CustomName", "奥布莱恩");
        bool allow = false;
        // While beforePost returns false, post returns false, stays in Insert and writes nothing;
        // the same row posts once allow is true.
        set.beforePost = [&] { return allow; };
        QVERIFY(!set.post());
        QCOMPARE(set.state(), RecordSet::Insert);
        QCOMPARE(folder->scalar("select count(*) from T_CustomInfo").toInt(), 0);
        allow = true;
        QVERIFY(set.post());
        QCOMPARE(set.state(), RecordSet::Browse);
        QCOMPARE(folder->rows("select CustomCode, CustomName, ifUse from T_CustomInfo"),
                 QStringList{"O'Brien|奥布莱恩|1"}); // untouched column keeps its default
        // After posting, the set holds the row as stored, so the ID the database assigned can be
        // read back.
        QVERIFY(set.fieldValue("ID").toInt() > 0);   // the row as stored

        // The database refuses a second row with the same code.
        set.append();
        set.setFieldValue("CustomCode", "O'Brien");
        // The duplicate code throws from post and leaves the row in Insert; cancel then drops it,
        // leaving one record with row 0 current.
        QVERIFY_THROWS_EXCEPTION(DbError, set.post());
        QCOMPARE(set.state(), RecordSet::Insert);
        set.cancel();
        QCOMPARE(set.recordCount(), 1);
        QCOMPARE(set.recNo(), 0);
    }

    void editUpdatesTheRowByItsKey()
    {
        folder->addCustomer("A", "甲");
        folder->addCustomer("B", "乙");
        RecordSet set;
        set.setSql("select * from T_CustomInfo order by ID");
        set.setUpdateTable("T_CustomInfo");
        set.open();
        set.next();
        // Setting a field on a browsed row switches the set to Edit; post then updates row B by
        // its key and leaves A's Tel empty.
        set.setFieldValue("Tel", "010-1234");
        QCOMPARE(set.state(), RecordSet::Edit);
        QVERIFY(set.post());
        QCOMPARE(folder->rows("select CustomCode, Tel from T_CustomInfo order by ID"),
                 (QStringList{"A|", "B|010-1234"}));
        set.setFieldValue("Tel", "changed");
        // cancel restores the last posted value, 010-1234, not the unposted "changed".
        set.cancel();
        QCOMPARE(set.fieldText("Tel"), QString("010-1234"));
        // Moving away posts a pending change first.
        set.setFieldValue("Tel", "moved");
        // Moving with first() posts the pending "moved" to B before the current row changes.
        set.first();
        QCOMPARE(folder->scalar("select Tel from T_CustomInfo where CustomCode='B'").toString(), QString("moved"));
    }

    void deleteMovesToTheNeighbour()
    {
        for (int i = 1; i <= 3; ++i)
            folder->addCustomer(QString("K%1").arg(i), "n");
        RecordSet set;
        QAbstractItemModelTester tester(set.model());
        set.setSql("select * from T_CustomInfo order by ID");
        set.setUpdateTable("T_CustomInfo");
        set.open();
        set.last();
        QSignalSpy scroll(&set, &RecordSet::afterScroll);
        // Trace with K1, K2, K3: deleting K3 lands on K2 with one afterScroll; deleting K1 from
        // the top also lands on K2; deleting K2 empties the set, and a further delete throws.
        set.deleteRecord();
        QCOMPARE(scroll.size(), 1);
        QCOMPARE(set.fieldText("CustomCode"), QString("K2"));
        set.first();
        set.deleteRecord();
        QCOMPARE(set.fieldText("CustomCode"), QString("K2"));
        set.deleteRecord();
        QVERIFY(set.isEmpty());
        QCOMPARE(folder->scalar("select count(*) from T_CustomInfo").toInt(), 0);
        QVERIFY_THROWS_EXCEPTION(DbError, set.deleteRecord());
    }

    // Chinese names sort by pinyin, numbers by value, empty cells first;
    // the current record stays current.
    void sortKeepsTheCurrentRecord()
    {
        const QStringList names = {"张伟", "李娜", "阿明", "王强", "Zoe", "abc"};
        for (int i = 0; i < names.size(); ++i)
            folder->addCustomer(QString::number(i + 1), names[i]);
        folder->addCustomer("10", QString()); // no name
        RecordSet set;
        QAbstractItemModelTester tester(set.model());
        set.setSql("select * from T_CustomInfo");
        set.open();
        set.setRecNo(1); // 李娜
        // Expected order: the empty name, then Zoe before abc, then pinyin a-ming, li-na,
        // wang-qiang, zhang-wei; 李娜 stays current though its row moves from 1 to 4.
        set.sortBy("CustomName", Qt::AscendingOrder);
        QStringList sorted;
        for (int r = 0; r < set.recordCount(); ++r)
            sorted << set.text(r, set.store().columnIndex("CustomName"));
        QCOMPARE(sorted, (QStringList{"", "Zoe", "abc", "阿明", "李娜", "王强", "张伟"}));
        QCOMPARE(set.fieldText("CustomName"), QString("李娜"));
        set.sortBy("CustomName", Qt::DescendingOrder);
        QCOMPARE(set.text(0, set.store().columnIndex("CustomName")), QString("张伟"));
        // After sorting by ID the seven IDs are in numeric order, so column 0 reads 2 at row 1 and
        // 7 at row 6.
        set.sortBy("ID", Qt::AscendingOrder); // numeric, not text: 2 before 10
        QCOMPARE(set.text(1, 0), QString("2"));
        QCOMPARE(set.text(6, 0), QString("7"));
        set.close();
        // Reopening reruns the statement, so the sort field is cleared and the query's own order
        // returns.
        set.open(); // a re-run shows the query's own order again
        QCOMPARE(set.sortField(), QString());
    }

    void findNextWrapsAndIgnoresLatinCase()
    {
        folder->addCustomer("A1", "Alpha 北京");
        folder->addCustomer("B1", "beta");
        folder->addCustomer("C1", "GAMMA 北京");
        RecordSet set;
        set.setSql("select * from T_CustomInfo order by ID");
        set.open();
        const QStringList fields{"CustomCode", "CustomName"};
        // The search starts after the current row: from row 0 it skips Alpha 北京 itself and finds
        // row 2, from row 2 it wraps to row 0, BETA matches beta ignoring Latin case, and no match
        // gives -1.
        QCOMPARE(set.findNext("北京", fields), 2);
        set.setRecNo(2);
        QCOMPARE(set.findNext("北京", fields), 0);
        QCOMPARE(set.findNext("BETA", fields), 1);
        QCOMPARE(set.findNext("nowhere", fields), -1);
    }

    // open() reads a screenful, not as much as it can; a paint asked for
    // meanwhile (widgets post theirs at low priority) comes before the rest.
    void openReadsAScreenfulAndLetsTheWindowPaintFirst()
    {
        if (folder->storage() == TestFolder::Server)
            QSKIP("the file's rows in slices (a server's: tests/core/core_server.cpp)");
        // Writes 5000 customers C00001 to C05000, more than one read slice can take.
        folder->exec("with recursive n(i) as (select 1 union all select i+1 from n where i<5000) "
                     "insert into T_CustomInfo(CustomCode,CustomName) select printf('C%05d',i), '客户'||i from n");
        RecordSet set;
        set.setSql("select * from T_CustomInfo");
        set.open();
        // At most 1,024 rows or 15 ms, whichever comes first (a slow or
        // instrumented build reads fewer); always more than a screenful.
        const int first = set.recordCount();
        QVERIFY2(first >= 256 && first <= 1024, qPrintable(QString::number(first)));
        // Painter records the row count when the low-priority UpdateRequest is delivered; equal to
        // first, it shows the paint ran before any further slice was read.
        struct Painter : QObject {
            RecordSet *set;
            int rowsAtPaint = -1;
            bool event(QEvent *e) override
            {
                if (e->type() != QEvent::UpdateRequest)
                    return QObject::event(e);
                rowsAtPaint = set->recordCount();
                return true;
            }
        } painter;
        painter.set = &set;
        QCoreApplication::postEvent(&painter, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
        QTRY_COMPARE_WITH_TIMEOUT(set.recordCount(), 5000, 20000);
        QCOMPARE(painter.rowsAtPaint, first);
        // Column 1 is CustomCode, so the last row holds C05000 once the load completes.
        QCOMPARE(set.text(4999, 1), QString("C05000"));
    }

    // A long list shows its first rows at once and the rest follows from
    // the event loop; anything needing every row completes the load first.
    void largeListsLoadInSteps()
    {
        if (folder->storage() == TestFolder::Server)
            QSKIP("the file's rows in slices (a server's: tests/core/core_server.cpp)");
        // 150000 rows, each with a 200-character hex Remark, so the first slice cannot take them
        // all and the rest loads from the event loop.
        folder->exec("with recursive n(i) as (select 1 union all select i+1 from n where i<150000) "
                     "insert into T_CustomInfo(CustomCode,CustomName,Remark) "
                     "select printf('C%06d',i), '客户'||i, hex(randomblob(100)) from n");
        RecordSet set;
        QAbstractItemModelTester tester(set.model(), QAbstractItemModelTester::FailureReportingMode::Warning);
        QSignalSpy finished(&set, &RecordSet::fetchFinished);
        QSignalSpy fetched(&set, &RecordSet::rowsFetched);
        set.setSql("select * from T_CustomInfo");
        set.open();
        QVERIFY(set.isFetching());
        QVERIFY(set.recordCount() > 0);
        QVERIFY(set.recordCount() < 150000);
        QCOMPARE(set.recNo(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!set.isFetching(), 20000);
        QVERIFY(fetched.size() >= 1);
        QCOMPARE(set.recordCount(), 150000);
        QCOMPARE(set.model()->rowCount(), 150000);
        QCOMPARE(finished.size(), 1);
        // Loading the rest keeps row 0 current and emits fetchFinished once, after one or more
        // rowsFetched.
        QCOMPARE(set.fieldText("CustomCode"), QString("C000001"));

        set.open();
        // Sorting needs every row, so it completes the load first; the current record stays
        // C000001 though it moves to the end.
        set.sortBy("CustomCode", Qt::DescendingOrder);
        QVERIFY(!set.isFetching());
        QCOMPARE(set.text(0, 1), QString("C150000"));
        QCOMPARE(set.fieldText("CustomCode"), QString("C000001"));

        set.open();
        // Closing during a load stops it and empties the model.
        set.close(); // closing while loading drops the rest
        QVERIFY(!set.isFetching());
        QCOMPARE(set.model()->rowCount(), 0);
    }

    // A failure while the rest of a list loads is reported; the rows read
    // so far stay and the load ends.
    void failureWhileLoadingInTheBackground()
    {
        if (folder->storage() == TestFolder::Server)
            QSKIP("the file's rows in slices (a server's: tests/core/core_server.cpp)");
        folder->exec("with recursive n(i) as (select 1 union all select i+1 from n where i<150000) "
                     "insert into T_CustomInfo(CustomCode,CustomName,Remark) "
                     "select printf('C%06d',i), '客户'||i, hex(randomblob(100)) from n");
        // stopAt is registered on the shared connection's SQLite handle and raises 读取中断 when its
        // two arguments are equal, so the step reaching ID 140000 fails.
        sqlite3_create_function_v2(
            db::handle(shared->db()), "stopAt", 2, SQLITE_UTF8, nullptr,
            [](sqlite3_context *ctx, int, sqlite3_value **v) {
                if (sqlite3_value_int(v[0]) == sqlite3_value_int(v[1]))
                    sqlite3_result_error(ctx, "读取中断", -1);
                else
                    sqlite3_result_int(ctx, 0);
            },
            nullptr, nullptr, nullptr);
        QStringList reported;
        // The handler collects background errors; it is cleared afterwards so later tests report
        // the usual way.
        RecordSet::setBackgroundErrorHandler([&](const QString &message) { reported << message; });
        RecordSet set;
        set.setSql("select *, stopAt(ID, 140000) from T_CustomInfo");
        set.open();
        QVERIFY(set.isFetching());
        QTRY_VERIFY_WITH_TIMEOUT(!set.isFetching(), 20000);
        RecordSet::setBackgroundErrorHandler(nullptr);
        QCOMPARE(reported, QStringList{"读取中断"});
        // Only the rows read before the failing one remain, 139999 here, and the set stays open.
        QCOMPARE(set.recordCount(), 139999);
        QVERIFY(set.isOpen());
    }

    void closingTheConnectionClosesItsSets()
    {
        folder->addCustomer("A", "甲");
        RecordSet set;
        set.setSql("select * from T_CustomInfo");
        set.open();
        QSignalSpy closed(&set, &RecordSet::afterClose);
        // Closing by connection name closes each open set on it, each emitting afterClose once.
        RecordSet::closeAllOnConnection(db::kSharedConnection);
        QVERIFY(!set.isOpen());
        QCOMPARE(closed.size(), 1);
    }

    void execSqlRunsAStatementWithNow()
    {
        folder->addCustomer("A", "甲");
        RecordSet set;
        set.setSql(
            "Insert into T_CustomTell(CustomCode,TellContent,OperMan,InputDate) values('A','慢','管理员',Now())");
        // execSql runs a statement that returns no rows, Now() included; a statement on an unknown
        // table throws DbError.
        set.execSql();
        QCOMPARE(folder->scalar("select count(*) from T_CustomTell where InputDate is not null").toInt(), 1);
        set.setSql("Insert into nowhere values(1)");
        QVERIFY_THROWS_EXCEPTION(DbError, set.execSql());
    }
};
VAROKE_REGISTER_TEST(TestRecordSet)

#include "core_recordset.moc"
