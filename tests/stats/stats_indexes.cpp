// The date indexes behind the statistics and the reminder list: made for new
// databases, added at start-up to older ones without touching their rows,
// and used by the statements that need them.

#include "DM.h"
#include "GuiFixture.h"
#include "RecordSet.h"
#include "StatQueries.h"
#include "TestRegistry.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

const QStringList kIndexes = {"IX_CustomFollow_CodeDate", "IX_CustomFollow_FollowDate",
                              "IX_CustomGoodsOffer_OfferDate", "IX_CustomBuyGoods_BuyDate",
                              "IX_CustomReturnCall_RCDate", "IX_CustomTell_TellDate", "IX_CustomTell_Open"};

QStringList presentIndexes(const TestFolder &f)
{
    QStringList present;
    for (const QString &name : kIndexes)
        if (f.scalar("select count(*) from sqlite_master where type='index' and name=?", {name}).toInt() == 1)
            present << name;
    return present;
}

// The plan of a statement on the shared connection, one line per step.
QString planOf(const stats::Statement &s)
{
    QSqlQuery q(frm_DM->ADOConnection());
    q.prepare("explain query plan " + s.sql);
    for (const QVariant &v : s.params)
        q.addBindValue(v);
    if (!q.exec())
        return "error: " + q.lastError().text();
    QStringList lines;
    while (q.next())
        lines << q.value(3).toString();
    return lines.join('\n');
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
        QTest::newRow("open complaints") << "complaints" << "IX_CustomTell_Open";
        QTest::newRow("last follow-up per customer") << "stale" << "IX_CustomFollow_CodeDate";
        QTest::newRow("follow-ups per week") << "weekly" << "IX_CustomFollow_FollowDate";
        QTest::newRow("sales by month") << "sales" << "IX_CustomBuyGoods_BuyDate";
        QTest::newRow("quotes") << "quotes" << "IX_CustomGoodsOffer_OfferDate";
    }
    void statementsUseThem()
    {
        QFETCH(QString, which);
        QFETCH(QString, index);
        Session session;
        stats::Filter f{QDate(2025, 1, 1), QDate(2025, 12, 31)};
        const stats::Statement s = which == "complaints" ? stats::openComplaints()
            : which == "stale"   ? stats::staleCustomers(QDate(2025, 6, 1), 30)
            : which == "weekly"  ? stats::statement(stats::View::FollowsByWeek, f)
            : which == "sales"   ? stats::statement(stats::View::SalesByMonth, f)
                                 : stats::statement(stats::View::QuotesToTrades, f);
        const QString plan = planOf(s);
        QVERIFY2(plan.contains(index), qPrintable(plan));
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
