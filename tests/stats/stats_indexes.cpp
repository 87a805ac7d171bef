// The date indexes behind the statistics and the reminder list: made for new
// databases, added at start-up to older ones without touching their rows,
// and used by the statements that need them (by SQLite's own counters of
// the work a statement does, not the wording of its plan).

#include "DM.h"
#include "GuiFixture.h"
#include "RecordSet.h"
#include "StatQueries.h"
#include "TestRegistry.h"

#include <QSqlQuery>

namespace {

const QStringList kIndexes = {
    "IX_CustomFollow_CodeDate",  "IX_CustomFollow_FollowDate", "IX_CustomGoodsOffer_OfferDate",
    "IX_CustomBuyGoods_BuyDate", "IX_CustomReturnCall_RCDate", "IX_CustomTell_TellDate",
    "IX_CustomTell_Open"};

QStringList presentIndexes(const TestFolder &f)
{
    QStringList present;
    for (const QString &name : kIndexes)
        if (f.scalar("select count(*) from sqlite_master where type='index' and name=?", {name}).toInt() == 1)
            present << name;
    return present;
}

// Records the statements do not ask for: 400 of each kind, all of 2020 and
// the complaints among them dealt with; and one each that they do ask for.
constexpr int kOldRecords = 400;
void addRecords(const TestFolder &f)
{
    f.addCustomer("C1", "老客户");
    f.addCustomer("C2", "新客户");
    const QString days =
        QString("with recursive n(i) as (select 1 union all select i+1 from n where i<%1) ").arg(kOldRecords);
    f.exec(days
           + "insert into T_CustomFollow(CustomCode,FollowDate,FollowMan,OperMan,InputDate) "
             "select 'C1', date('2020-01-01', '+'||(i%300)||' days'), '李娜', 'x', Now() from n");
    f.exec(days
           + "insert into T_CustomBuyGoods(CustomCode,BuyDate,Chief,price,BuyCount,OperMan,InputDate) "
             "select 'C1', date('2020-01-01', '+'||(i%300)||' days'), '李娜', 1, 1, 'x', Now() from n");
    f.exec(days
           + "insert into T_CustomGoodsOffer(CustomCode,OfferDate,OfferMan,OperMan,InputDate) "
             "select 'C1', date('2020-01-01', '+'||(i%300)||' days'), '李娜', 'x', Now() from n");
    f.exec(days
           + "insert into T_CustomTell(CustomCode,TellDate,DoResult,DoDate,OperMan,InputDate) "
             "select 'C1', date('2020-01-01', '+'||(i%300)||' days'), '已处理', '2020-12-31', 'x', Now() from n");
    f.exec("insert into T_CustomFollow(CustomCode,FollowDate,FollowMan,OperMan,InputDate) "
           "values('C2','2025-05-20','王强','x',Now())");
    f.exec("insert into T_CustomBuyGoods(CustomCode,BuyDate,Chief,price,BuyCount,OperMan,InputDate) "
           "values('C2','2025-05-20','王强',2,3,'x',Now())");
    f.exec("insert into T_CustomGoodsOffer(CustomCode,OfferDate,OfferMan,OperMan,InputDate) "
           "values('C2','2025-05-20','王强','x',Now())");
    f.exec("insert into T_CustomTell(CustomCode,TellDate,OperMan,InputDate) values('C2','2025-05-20','x',Now())");
}

} // namespace

class TestDateIndexes : public QObject {
    Q_OBJECT

private slots:
    void newDatabasesHaveThem()
    {
        TestFolder f;
        QCOMPARE(presentIndexes(f), kIndexes);
    }

    void startUpAddsThemToAnOlderDatabaseAndKeepsItsRows()
    {
        TestFolder f;
        f.addCustomer("C1", "老客户");
        f.exec("insert into T_CustomTell(CustomCode,TellDate,TellContent) values('C1','2020-01-01','旧投诉')");
        for (const QString &name : kIndexes)
            f.exec("drop index " + name);
        QCOMPARE(presentIndexes(f), QStringList{});
        const QStringList before = f.rows("select * from T_CustomTell") + f.rows("select * from T_CustomInfo");
        {
            Tfrm_DM dm;
            QVERIFY(dm.DataModuleCreate(f.appPath()));
        }
        QCOMPARE(presentIndexes(f), kIndexes);
        QCOMPARE(f.rows("select * from T_CustomTell") + f.rows("select * from T_CustomInfo"), before);
    }

    void statementsUseThem_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("index");
        QTest::newRow("open complaints") << "complaints"
                                         << "IX_CustomTell_Open";
        QTest::newRow("last follow-up per customer") << "stale"
                                                     << "IX_CustomFollow_CodeDate";
        QTest::newRow("follow-ups per week") << "weekly"
                                             << "IX_CustomFollow_FollowDate";
        QTest::newRow("sales by month") << "sales"
                                        << "IX_CustomBuyGoods_BuyDate";
        QTest::newRow("quotes") << "quotes"
                                << "IX_CustomGoodsOffer_OfferDate";
    }
    // The statement's work stays small however many records it does not
    // ask for, and only thanks to the index: without it the same rows cost
    // a scan of every record.
    void statementsUseThem()
    {
        QFETCH(QString, which);
        QFETCH(QString, index);
        TestFolder folder;
        addRecords(folder);
        stats::Filter f{QDate(2025, 1, 1), QDate(2025, 12, 31)};
        const stats::Statement s = which == "complaints" ? stats::openComplaints()
                                   : which == "stale"    ? stats::staleCustomers(QDate(2025, 6, 1), 30)
                                   : which == "weekly"   ? stats::statement(stats::View::FollowsByWeek, f)
                                   : which == "sales"    ? stats::statement(stats::View::SalesByMonth, f)
                                                         : stats::statement(stats::View::QuotesToTrades, f);
        const TestFolder::StatementWork used = folder.workOf(s.sql, s.params);
        folder.exec("drop index " + index);
        const TestFolder::StatementWork scanned = folder.workOf(s.sql, s.params);
        const QString steps = QString("%1 steps with the index, %2 without").arg(used.steps).arg(scanned.steps);
        QVERIFY(used.rows > 0);
        QCOMPARE(scanned.rows, used.rows);
        // Fewer steps than the records it leaves alone; without the index, at
        // least one more for each of them.
        QVERIFY2(used.steps < kOldRecords, qPrintable(steps));
        QVERIFY2(scanned.steps >= used.steps + kOldRecords, qPrintable(steps));
    }

    void filterValuesAreBound()
    {
        Session session;
        session.folder.addCustomer("C1", "客户", {{"TradeName", "O'Brien 行业"}});
        session.folder.exec("insert into T_CustomBuyGoods(CustomCode,BuyDate,BuyGoods,price,BuyCount,Chief) "
                            "values('C1','2025-05-05','服务器',2,3,'O''Neil')");
        stats::Filter f{QDate(2025, 1, 1), QDate(2025, 12, 31), "O'Neil", "O'Brien 行业", ""};
        RecordSet set;
        const stats::Statement s = stats::statement(stats::View::SalesByIndustry, f);
        set.setSql(s.sql, s.params);
        set.open();
        QCOMPARE(fieldValues(&set, "Label"), QStringList{"O'Brien 行业"});
        QCOMPARE(set.fieldValue("Amount").toDouble(), 6.0);
    }
};
VAROKE_REGISTER_TEST(TestDateIndexes)

#include "stats_indexes.moc"
