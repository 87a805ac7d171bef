// The statistics window: every page's numbers over a small fixture with
// known sums, its charts, and saving, printing and exporting a page.

#include "DM.h"
#include "GuiFixture.h"
#include "RecordSet.h"
#include "Routines.h"
#include "StatCharts.h"
#include "TestRegistry.h"
#include "Ut_Statistics.h"

#include <QAbstractBarSeries>
#include <QBarSet>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPieSeries>
#include <QPieSlice>
#include <QPrinter>
#include <QTemporaryDir>
#include <QToolTip>
#include <QXYSeries>

using stats::View;

namespace {

// Four customers by hand-typed codes, three by automatic codes (entry time);
// C4 is deleted before any page runs, its records with it.
void addFixture(TestFolder &f)
{
    // C1 to C4 get hand-typed codes and full details. Industries, provinces, salesmen, kinds and
    // sources are spread over them so that every page has more than one group.
    f.addCustomer("C1", "华东机械",
                  {{"TradeName", "制造业"},
                   {"BelongProv", "上海市"},
                   {"salesMan", "张伟"},
                   {"CustomKind", "重点客户"},
                   {"CustomSource", "展会"}});
    f.addCustomer("C2", "北方商贸",
                  {{"TradeName", "批发零售"},
                   {"BelongProv", "北京市"},
                   {"salesMan", "李娜"},
                   {"CustomKind", "普通客户"},
                   {"CustomSource", "电话营销"}});
    // C3 is the only customer stored with ifUse 0. In the customer pages it is counted in the
    // second column but not in the third, as in "广东省|1|0".
    f.addCustomer("C3", "南方电子",
                  {{"TradeName", "制造业"},
                   {"BelongProv", "广东省"},
                   {"salesMan", "张伟"},
                   {"CustomKind", "普通客户"},
                   {"CustomSource", "展会"},
                   {"ifUse", 0}});
    // C4 exists only to be deleted at the end, so that none of its trades, quotes or follow-ups
    // may reach any page.
    f.addCustomer("C4", "将删除公司",
                  {{"TradeName", "制造业"},
                   {"BelongProv", "上海市"},
                   {"salesMan", "王强"},
                   {"CustomKind", "重点客户"},
                   {"CustomSource", "展会"}});
    // These codes follow the pattern yyyyMMddHHmmss, which NewCustomersByMonth reads as the entry
    // time: two fall in March and one in April. The third has an empty TradeName, which shows up
    // as "(未指定)".
    f.addCustomer("20250315093000", "自动编号一", {{"TradeName", "信息技术"}, {"BelongProv", "北京市"}});
    f.addCustomer("20250320101010", "自动编号二", {{"TradeName", "信息技术"}, {"BelongProv", "北京市"}});
    f.addCustomer("20250402080000", "自动编号三", {{"TradeName", ""}, {"BelongProv", "上海市"}});

    // The placeholders are bound in order: code, date, goods, price, count, chief.
    const char *trade =
        "insert into T_CustomBuyGoods(CustomCode,BuyDate,BuyGoods,price,BuyCount,Chief,OperMan,InputDate) "
        "values(?,?,?,?,?,?,'x',Now())";
    // Each amount is price times count, for example 5000×2 = 10000. Over the first quarter of
    // 2025, once C4 is gone, January holds 30000, February 27000 and March 3.
    const QList<QVariantList> trades = {
        {"C1", "2025-01-10", "办公电脑", 5000, 2, "张伟"},    // 10000
        {"C1", "2025-01-20", "服务器", 20000, 1, "张伟"},     // 20000
        {"C2", "2025-02-05", "办公电脑", 4500, 4, "李娜"},    // 18000
        {"C3", "2025-02-28", "管理软件", 3000, 3, "张伟"},    // 9000
        {"C2", "2025-03-01", "服务器", 1.5, 2, "-选择人员-"}, // 3, nobody chosen
        {"C4", "2025-01-15", "办公电脑", 1000, 1, "王强"},    // deleted with C4
        {"C1", "2024-12-31", "服务器", 999, 1, "张伟"},       // before the range
        {"C2", "2025-04-01", "办公电脑", 100, 1, "李娜"},     // after it
    };
    for (const auto &t : trades)
        f.exec(trade, t);
    // Price and count are fixed at 1, because the pages count quotes and do not add up their
    // value.
    const char *quote = "insert into T_CustomGoodsOffer(CustomCode,OfferDate,OfferGoods,price,OfferCount,OfferMan,"
                        "OperMan,InputDate) values(?,?,?,1,1,?,'x',Now())";
    // Quotes per product after C4 goes: 办公电脑 3, 服务器 1, 网络交换机 1. Against 2, 2 and 0 trades this
    // gives 66.7, 200 and 0 percent. 管理软件 has a trade but no quote, so its rate cell is empty.
    const QList<QVariantList> quotes = {
        {"C1", "2025-01-05", "办公电脑", "张伟"}, {"C1", "2025-01-06", "办公电脑", "张伟"},
        {"C2", "2025-01-07", "办公电脑", "李娜"}, {"C2", "2025-02-07", "网络交换机", "李娜"},
        {"C1", "2025-02-08", "服务器", "张伟"},   {"C4", "2025-02-09", "服务器", "王强"},
    };
    for (const auto &q : quotes)
        f.exec(quote, q);
    // In the week from Monday 2025-01-06, 张伟 has 2 follow-ups (the 6th and the 8th) and 李娜 1 (the
    // 12th, a Sunday). The 13th starts the next week.
    const char *follow = "insert into T_CustomFollow(CustomCode,FollowDate,FollowTopic,FollowMan,OperMan,InputDate) "
                         "values(?,?,'拜访',?,'x',Now())";
    // 2025-01-06 is a Monday.
    const QList<QVariantList> follows = {
        {"C1", "2025-01-06", "张伟"}, {"C2", "2025-01-08", "张伟"}, {"C2", "2025-01-12", "李娜"},
        {"C1", "2025-01-13", "张伟"}, {"C4", "2025-01-07", "王强"},
    };
    for (const auto &v : follows)
        f.exec(follow, v);
    f.exec("insert into T_CustomReturnCall(CustomCode,RCDate,RCContent,RCMan,OperMan,InputDate) "
           "values('C1','2025-01-15','回访','张伟','x',Now()), ('C2','2025-03-10','回访','李娜','x',Now())");
    // The results and dates cover four cases: solved with a date, null, in progress with no date,
    // and spaces only with a date. By month this gives 0 open complaints in January, 1 in February
    // (the spaces-only result) and 2 in March.
    const char *tell = "insert into T_CustomTell(CustomCode,TellDate,EnterTainer,TellContent,DoResult,DoDate,OperMan,"
                       "InputDate) values(?,?,?,'投诉',?,?,'x',Now())";
    const QList<QVariantList> tells = {
        {"C1", "2025-01-20", "张伟", "已解决", "2025-01-22"},
        {"C2", "2025-03-05", "李娜", QVariant(), QVariant()},
        {"C1", "2025-03-06", "张伟", "处理中", QVariant()},
        {"C2", "2025-02-01", "李娜", "  ", "2025-02-02"},
    };
    for (const auto &t : tells)
        f.exec(tell, t);

    // The program deletes a customer; the database removes its records.
    QVERIFY(RunSQL(sConnStr, "delete from T_CustomInfo where CustomCode=?", {"C4"}));
    QCOMPARE(f.scalar("select count(*) from T_CustomBuyGoods where CustomCode='C4'").toInt(), 0);
}

// Each row as "label|number|number...", numbers as QString::number gives them.
QStringList rowTexts(RecordSet *set)
{
    // Loads every row before reading recordCount. Label and Man stay as text. Every other cell
    // becomes a number with up to 12 significant digits, so 30000.0 gives "30000", and a null cell
    // stays empty, as in "管理软件|0|1|".
    QStringList out;
    set->fetchAll();
    for (int r = 0; r < set->recordCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < set->fieldNames().size(); ++c) {
            const QVariant v = set->value(r, c);
            const QString name = set->fieldNames().at(c);
            // A server names the columns in lower case.
            if (name.compare("Label", Qt::CaseInsensitive) == 0 || name.compare("Man", Qt::CaseInsensitive) == 0)
                cells << v.toString();
            else
                cells << (v.isNull() ? QString() : QString::number(v.toDouble(), 'g', 12));
        }
        out << cells.join('|');
    }
    return out;
}

// The series of a chart: "set=v1,v2,..." for bars, "line=MM-dd:v,..." for
// lines over dates, "slice=value" for a pie.
QStringList seriesTexts(QChart *chart)
{
    // Bar sets are given as "label=v1,v2". For line series x holds milliseconds since the epoch,
    // turned into an MM-dd date. Each pie slice label loses its last space-separated word, so only
    // the group name is compared.
    QStringList out;
    for (QAbstractSeries *s : chart->series()) {
        if (auto *bars = qobject_cast<QAbstractBarSeries *>(s)) {
            for (QBarSet *set : bars->barSets()) {
                QStringList values;
                for (int i = 0; i < set->count(); ++i)
                    values << QString::number(set->at(i));
                out << set->label() + "=" + values.join(',');
            }
        } else if (auto *line = qobject_cast<QXYSeries *>(s)) {
            QStringList values;
            for (const QPointF &p : line->points())
                values << QDateTime::fromMSecsSinceEpoch(qint64(p.x())).date().toString("MM-dd") + ":"
                              + QString::number(p.y());
            out << line->name() + "=" + values.join(',');
        } else if (auto *pie = qobject_cast<QPieSeries *>(s)) {
            for (QPieSlice *slice : pie->slices())
                out << slice->label().section(' ', 0, -2) + "=" + QString::number(slice->value());
        }
    }
    return out;
}

// Looks through the four pages' view lists for the entry whose value is the view. It makes that
// page current and selects the entry, and returns nullptr if no page offers the view.
StatPage *pageOf(TFrm_Statistics *w, View view)
{
    for (StatPage *p : {w->Page_Sales, w->Page_Quote, w->Page_Activity, w->Page_Custom})
        for (int i = 0; i < p->cmb_View->count(); ++i)
            if (p->cmb_View->valueAt(i).toInt() == int(view)) {
                w->RzPageCtr_Stat->setCurrentWidget(p);
                p->cmb_View->setCurrentIndex(i);
                return p;
            }
    return nullptr;
}

} // namespace

// Each test builds a fresh session and fixture in init and then opens the window. cleanup closes
// it before dropping the recorder and the session.
class TestStatistics : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    // Records every message box shown and supplies the answers queued with answer().
    std::unique_ptr<BoxRecorder> boxes;
    // QPointer becomes null once the window is deleted, so cleanup only closes a window that still
    // exists.
    QPointer<TFrm_Statistics> w;

    // Shows the window over the first quarter of 2025 with the filters given.
    void openWindow(const QDate &from = QDate(2025, 1, 1), const QDate &to = QDate(2025, 3, 31),
                    const QString &man = {}, const QString &industry = {}, const QString &province = {})
    {
        // A new window is created on every call; longTablesGoOnNextPages closes the first one
        // before opening a second.
        w = new TFrm_Statistics;
        w->show();
        w->RzDTP_From->setDateValue(from);
        w->RzDTP_To->setDateValue(to);
        if (!man.isEmpty())
            QVERIFY(pick(w->RzCmb_YWY, man));
        if (!industry.isEmpty())
            QVERIFY(pick(w->RzCmb_Trade, industry));
        if (!province.isEmpty())
            QVERIFY(pick(w->RzCmb_Prov, province));
    }

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        // The storage kind comes from the global row added in initTestCase_data. The fixture is
        // added before every test, so no test sees another's inserts.
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        boxes = std::make_unique<BoxRecorder>();
        addFixture(session->folder);
    }
    void cleanup()
    {
        // The window is closed and pending deletions are flushed before the recorder and the
        // session go away.
        if (w)
            w->close();
        flushDeletes();
        boxes.reset();
        session.reset();
    }

    // Each row gives a view, a date range, optional salesman, industry and province filters, and
    // the expected rows as rowTexts writes them.
    void pageNumbers_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("man");
        QTest::addColumn<QString>("industry");
        QTest::addColumn<QString>("province");
        QTest::addColumn<QStringList>("rows");
        const QDate q1(2025, 1, 1), q1End(2025, 3, 31);
        QTest::newRow("sales by month") << int(View::SalesByMonth) << q1 << q1End << ""
                                        << ""
                                        << "" << QStringList{"2025-01|2|30000", "2025-02|2|27000", "2025-03|1|3"};
        // 张伟 has 10000 + 20000 from C1 and 9000 from C3, which makes 3 trades and 39000. C4's
        // trade by 王强 is gone.
        QTest::newRow("sales by salesman, placeholder unassigned, deleted customer gone")
            << int(View::SalesByMan) << q1 << q1End << ""
            << ""
            << "" << QStringList{"张伟|3|39000", "李娜|1|18000", "(未指定)|1|3"};
        QTest::newRow("sales by product") << int(View::SalesByGoods) << q1 << q1End << ""
                                          << ""
                                          << "" << QStringList{"办公电脑|2|28000", "服务器|2|20003", "管理软件|1|9000"};
        // 制造业 holds C1 and C3, 39000, so the inactive C3 is still counted. 批发零售 is C2's 18000 + 3.
        QTest::newRow("sales by industry") << int(View::SalesByIndustry) << q1 << q1End << ""
                                           << ""
                                           << "" << QStringList{"制造业|3|39000", "批发零售|2|18003"};
        QTest::newRow("sales by province") << int(View::SalesByProvince) << q1 << q1End << ""
                                           << ""
                                           << "" << QStringList{"上海市|2|30000", "北京市|2|18003", "广东省|1|9000"};
        // With only 张伟 chosen, February keeps just C3's 9000.
        QTest::newRow("sales of one salesman") << int(View::SalesByMonth) << q1 << q1End << "张伟"
                                               << ""
                                               << "" << QStringList{"2025-01|2|30000", "2025-02|1|9000"};
        QTest::newRow("sales of one industry") << int(View::SalesByGoods) << q1 << q1End << ""
                                               << "批发零售"
                                               << "" << QStringList{"办公电脑|1|18000", "服务器|1|3"};
        QTest::newRow("sales of one province") << int(View::SalesByMonth) << q1 << q1End << ""
                                               << ""
                                               << "广东省" << QStringList{"2025-02|1|9000"};
        // These rows check that both ends of the range count: a range of a single day includes its
        // trade, and a trade on 2024-12-31 counts when that is the last day.
        QTest::newRow("a single day includes that day")
            << int(View::SalesByMonth) << QDate(2025, 1, 10) << QDate(2025, 1, 10) << ""
            << ""
            << "" << QStringList{"2025-01|1|10000"};
        QTest::newRow("the last day of a range counts")
            << int(View::SalesByMonth) << QDate(2024, 12, 1) << QDate(2024, 12, 31) << ""
            << ""
            << "" << QStringList{"2024-12|1|999"};
        // A range with no trades gives no rows rather than an error.
        QTest::newRow("empty range") << int(View::SalesByMonth) << QDate(2030, 1, 1) << QDate(2030, 1, 31) << ""
                                     << ""
                                     << "" << QStringList{};
        QTest::newRow("quotes to trades")
            << int(View::QuotesToTrades) << q1 << q1End << ""
            << ""
            << "" << QStringList{"办公电脑|3|2|66.7", "服务器|1|2|200", "网络交换机|1|0|0", "管理软件|0|1|"};
        QTest::newRow("quotes to trades of one salesman") << int(View::QuotesToTrades) << q1 << q1End << "李娜"
                                                          << ""
                                                          << "" << QStringList{"办公电脑|1|1|100", "网络交换机|1|0|0"};
        QTest::newRow("follow-ups per week, from Monday")
            << int(View::FollowsByWeek) << q1 << q1End << ""
            << ""
            << "" << QStringList{"2025-01-06|张伟|2", "2025-01-06|李娜|1", "2025-01-13|张伟|1"};
        // With 批发零售 only C2 is left: the 8th by 张伟 and the 12th by 李娜.
        QTest::newRow("follow-ups of one industry") << int(View::FollowsByWeek) << q1 << q1End << ""
                                                    << "批发零售"
                                                    << "" << QStringList{"2025-01-06|张伟|1", "2025-01-06|李娜|1"};
        QTest::newRow("return visits and complaints")
            << int(View::AfterSalesByMonth) << q1 << q1End << ""
            << ""
            << "" << QStringList{"2025-01|1|1|0", "2025-02|0|1|1", "2025-03|1|2|2"};
        // The customer pages ignore the dates, so a range in 2030 still counts everyone. 制造业 holds
        // C1 and C3, and only C1 is counted as active.
        QTest::newRow("customers by industry, whatever the range")
            << int(View::CustomersByIndustry) << QDate(2030, 1, 1) << QDate(2030, 1, 31) << ""
            << ""
            << "" << QStringList{"信息技术|2|2", "制造业|2|1", "(未指定)|1|1", "批发零售|1|1"};
        // The salesman filter applies to customers: 张伟 has C1 (重点) and C3 (普通), and C3 is stored
        // with ifUse 0.
        QTest::newRow("customers by type") << int(View::CustomersByKind) << q1 << q1End << "张伟"
                                           << ""
                                           << "" << QStringList{"普通客户|1|0", "重点客户|1|1"};
        QTest::newRow("customers by source") << int(View::CustomersBySource) << q1 << q1End << ""
                                             << "制造业"
                                             << "" << QStringList{"展会|2|1"};
        QTest::newRow("customers by province") << int(View::CustomersByProvince) << q1 << q1End << ""
                                               << ""
                                               << "" << QStringList{"北京市|3|3", "上海市|2|2", "广东省|1|0"};
        QTest::newRow("new customers by the time in automatic codes")
            << int(View::NewCustomersByMonth) << QDate(2025, 1, 1) << QDate(2025, 12, 31) << ""
            << ""
            << "" << QStringList{"2025-03|2|2", "2025-04|1|1"};
        // From 2025-03-16 to 2025-04-02, the code for 03-15 falls outside and the one for 03-20
        // counts. So does 04-02, the last day.
        QTest::newRow("new customers from the middle of a month")
            << int(View::NewCustomersByMonth) << QDate(2025, 3, 16) << QDate(2025, 4, 2) << ""
            << ""
            << "" << QStringList{"2025-03|1|1", "2025-04|1|1"};
    }
    // Beyond the rows, the no-data label and an empty chart must appear exactly when there are no
    // rows. The footer must read 共N项, and no message box may appear.
    void pageNumbers()
    {
        QFETCH(int, view);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QString, man);
        QFETCH(QString, industry);
        QFETCH(QString, province);
        QFETCH(QStringList, rows);
        openWindow(from, to, man, industry, province);
        StatPage *page = pageOf(w, View(view));
        QVERIFY(page);
        QCOMPARE(w->currentPage(), page);
        QCOMPARE(rowTexts(page->rows), rows);
        // An empty result is a plain "没有数据" over an empty chart, never an error.
        QCOMPARE(page->lbl_NoData->isVisibleTo(page->chartView), rows.isEmpty());
        QCOMPARE(page->chartView->chart()->series().isEmpty(), rows.isEmpty());
        QCOMPARE(page->grid->footerText(0), QString("共%1项").arg(rows.size()));
        QVERIFY(boxes->calls().isEmpty());
    }

    void periodsSetTheDates_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        // Each row gives a period and a day, with the range it must produce: February of a leap
        // year ends on the 29th, August 31 lies in the quarter July to September, December 31 in
        // the last quarter, and January 1 in its whole year.
        QTest::newRow("month") << int(stats::Period::Month) << QDate(2024, 2, 10) << QDate(2024, 2, 1)
                               << QDate(2024, 2, 29);
        QTest::newRow("quarter") << int(stats::Period::Quarter) << QDate(2025, 8, 31) << QDate(2025, 7, 1)
                                 << QDate(2025, 9, 30);
        QTest::newRow("last quarter") << int(stats::Period::Quarter) << QDate(2025, 12, 31) << QDate(2025, 10, 1)
                                      << QDate(2025, 12, 31);
        QTest::newRow("year") << int(stats::Period::Year) << QDate(2025, 1, 1) << QDate(2025, 1, 1)
                              << QDate(2025, 12, 31);
    }
    void periodsSetTheDates()
    {
        QFETCH(int, period);
        QFETCH(QDate, today);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        const auto range = stats::periodRange(stats::Period(period), today);
        QCOMPARE(range.first, from);
        QCOMPARE(range.second, to);
    }

    // Choosing 本年 sets both dates. A trade entered today, 7×3 = 21, then appears under 本月. Moving
    // From to tomorrow turns the list back to 自定义 and leaves no rows.
    void periodDropDownAndDatesFollowEachOther()
    {
        openWindow();
        QCOMPARE(w->RzCmb_Period->currentText(), QString("自定义"));
        QVERIFY(pick(w->RzCmb_Period, "本年"));
        const QDate today = QDate::currentDate();
        QCOMPARE(w->RzDTP_From->dateValue(), QDate(today.year(), 1, 1));
        QCOMPARE(w->RzDTP_To->dateValue(), QDate(today.year(), 12, 31));
        // This year's trades: one entered today.
        session->folder.exec("insert into T_CustomBuyGoods(CustomCode,BuyDate,BuyGoods,price,BuyCount,Chief) "
                             "values('C1',?,'服务器',7,3,'张伟')",
                             {today.toString("yyyy-MM-dd")});
        QVERIFY(pick(w->RzCmb_Period, "本月"));
        QCOMPARE(rowTexts(w->Page_Sales->rows), QStringList{today.toString("yyyy-MM") + "|1|21"});
        w->RzDTP_From->setDateValue(today.addDays(1));
        QCOMPARE(w->RzCmb_Period->currentText(), QString("自定义"));
        QCOMPARE(rowTexts(w->Page_Sales->rows), QStringList{});
    }

    void chartsShowTheTable_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<QStringList>("series");
        // Each row gives a view and the series its chart must hold. Amounts are in 元, the rows are
        // in table order, and 李娜's weekly line has 0 for the week without follow-ups.
        QTest::newRow("sales by month: bars") << int(View::SalesByMonth) << QStringList{"成交金额(元)=30000,27000,3"};
        QTest::newRow("sales by salesman: bars") << int(View::SalesByMan) << QStringList{"成交金额(元)=39000,18000,3"};
        QTest::newRow("sales by product: bars")
            << int(View::SalesByGoods) << QStringList{"成交金额(元)=28000,20003,9000"};
        QTest::newRow("sales by province: bars")
            << int(View::SalesByProvince) << QStringList{"成交金额(元)=30000,18003,9000"};
        QTest::newRow("sales by industry: pie")
            << int(View::SalesByIndustry) << QStringList{"制造业=39000", "批发零售=18003"};
        QTest::newRow("quotes and trades: two sets")
            << int(View::QuotesToTrades) << QStringList{"报价次数=3,1,1,0", "成交笔数=2,2,0,1"};
        QTest::newRow("weekly follow-ups: a line per person, a week without any at 0")
            << int(View::FollowsByWeek) << QStringList{"张伟=01-06:2,01-13:1", "李娜=01-06:1,01-13:0"};
        QTest::newRow("return visits and complaints")
            << int(View::AfterSalesByMonth) << QStringList{"回访次数=1,0,1", "投诉次数=1,1,2", "未处理投诉=0,1,2"};
        QTest::newRow("customers by industry: pie")
            << int(View::CustomersByIndustry) << QStringList{"信息技术=2", "制造业=2", "(未指定)=1", "批发零售=1"};
        // The three automatically coded customers have no source and no kind, so they form the
        // "(未指定)" slices of 3.
        QTest::newRow("customers by source: pie")
            << int(View::CustomersBySource) << QStringList{"(未指定)=3", "展会=2", "电话营销=1"};
        QTest::newRow("customers by province: bars") << int(View::CustomersByProvince) << QStringList{"客户数=3,2,1"};
        QTest::newRow("customers by type: pie")
            << int(View::CustomersByKind) << QStringList{"(未指定)=3", "普通客户=2", "重点客户=1"};
        QTest::newRow("new customers: bars") << int(View::NewCustomersByMonth) << QStringList{"客户数=2"};
    }
    void chartsShowTheTable()
    {
        QFETCH(int, view);
        QFETCH(QStringList, series);
        openWindow();
        StatPage *page = pageOf(w, View(view));
        QVERIFY(page);
        QChart *chart = page->chartView->chart();
        QCOMPARE(seriesTexts(chart), series);
        // Hovering the first bar, point or slice shows its value.
        QAbstractSeries *first = chart->series().value(0);
        QVERIFY(first);
        // Takes the first value of the first series: "成交金额(元)=30000,27000,3" gives 30000,
        // "张伟=01-06:2,01-13:1" gives 2, and "制造业=39000" gives 39000.
        const QString value = series.first().section('=', 1).section(',', 0, 0).section(':', -1);
        // The hover signal of the first bar set, slice or line is emitted directly. QTRY waits for
        // the tooltip to end in a full-width colon and that value.
        if (auto *bars = qobject_cast<QAbstractBarSeries *>(first))
            emit bars->barSets().first()->hovered(true, 0);
        else if (auto *pie = qobject_cast<QPieSeries *>(first))
            emit pie->slices().first()->hovered(true);
        else if (auto *line = qobject_cast<QXYSeries *>(first))
            emit line->hovered(line->at(0), true);
        QTRY_VERIFY2(QToolTip::text().endsWith("：" + value), qPrintable(QToolTip::text()));
        QToolTip::hideText();
        // Rendered offscreen: a picture with something drawn in it.
        const QImage image = page->chartView->grab().toImage();
        QVERIFY(!image.isNull());
        QVERIFY(image.width() > 200 && image.height() > 200);
    }

    void millionsAreDrawnInTenThousands()
    {
        // 1500000×2 = 3000000 stays whole in the table. The chart switches to 万元 and draws 300,
        // and 12345 becomes 1.23.
        session->folder.exec(
            "insert into T_CustomBuyGoods(CustomCode,BuyDate,BuyGoods,price,BuyCount,Chief) "
            "values('C1','2023-06-01','服务器',1500000,2,'张伟'), ('C2','2023-07-01','服务器',12345,1,'李娜')");
        openWindow(QDate(2023, 1, 1), QDate(2023, 12, 31));
        StatPage *page = pageOf(w, View::SalesByMonth);
        QCOMPARE(rowTexts(page->rows), (QStringList{"2023-06|1|3000000", "2023-07|1|12345"}));
        QCOMPARE(seriesTexts(page->chartView->chart()), QStringList{"成交金额(万元)=300,1.23"});
    }

    void pieGathersTheSmallestSlices()
    {
        // Ten new sources are added next to the three the fixture already gives (未指定, 展会 and
        // 电话营销), which makes 13 rows. The chart must still have only kPieSlices slices.
        for (int i = 0; i < 10; ++i)
            session->folder.addCustomer(QString("P%1").arg(i), "客户", {{"CustomSource", QString("来源%1").arg(i)}});
        openWindow();
        StatPage *page = pageOf(w, View::CustomersBySource);
        QCOMPARE(page->rows->recordCount(), 13);
        const QStringList slices = seriesTexts(page->chartView->chart());
        QCOMPARE(slices.size(), stats::kPieSlices);
        QCOMPARE(slices.first(), QString("(未指定)=3"));
        // The rows after the seventh, eight customers, in one slice.
        QCOMPARE(slices.last(), QString("其他=6"));
    }

    void chartSavedAsPicture()
    {
        openWindow();
        QTemporaryDir dir;
        // The chooser hook stands in for the file dialog and records its caption. The file name
        // has no suffix, and the saved file must be the same name plus .png.
        const QString file = dir.filePath("销售 图表"); // no suffix: .png is added
        QString asked;
        ui_hooks::setChooserHook([&](const QString &caption) {
            asked = caption;
            return file;
        });
        // Queues the OK answer for the box the save will show.
        boxes->answer(QMessageBox::Ok);
        QTest::mouseClick(w->RzBit_SavePic, Qt::LeftButton);
        ui_hooks::setChooserHook({});
        QCOMPARE(asked, QString("保存图表"));
        QImage saved(file + ".png");
        QVERIFY(!saved.isNull());
        QCOMPARE(boxes->seen(), QStringList{"提示|图表已保存到：" + QDir::toNativeSeparators(file + ".png")});

        // A place that cannot be written is reported, nothing claimed.
        boxes->clear();
        // A path inside a folder that does not exist must give an error box naming the path, and
        // no success message.
        const QString nowhere = dir.filePath("没有这个文件夹/图表.png");
        ui_hooks::setChooserHook([&](const QString &) { return nowhere; });
        boxes->answer(QMessageBox::Ok);
        QTest::mouseClick(w->RzBit_SavePic, Qt::LeftButton);
        ui_hooks::setChooserHook({});
        QCOMPARE(boxes->seen(), QStringList{"错误|图表保存失败：" + QDir::toNativeSeparators(nowhere)
                                            + "\n文件夹不存在，文件没有保存。请换一个文件夹。"});

        // Cancelled: nothing happens.
        boxes->clear();
        // An empty path counts as cancelled: no file is written and no box is shown.
        ui_hooks::setChooserHook([](const QString &) { return QString(); });
        QTest::mouseClick(w->RzBit_SavePic, Qt::LeftButton);
        ui_hooks::setChooserHook({});
        QVERIFY(boxes->calls().isEmpty());
    }

    void pageSavedAsPdfAndPrinted()
    {
        openWindow();
        pageOf(w, View::SalesByGoods);
        QTemporaryDir dir;
        const QString file = dir.filePath("统计.pdf");
        ui_hooks::setChooserHook([&](const QString &) { return file; });
        boxes->answer(QMessageBox::Ok);
        // The PDF must start with "%PDF-" and be larger than 10000 bytes, and the box must report
        // its path.
        QTest::mouseClick(w->RzBit_Pdf, Qt::LeftButton);
        ui_hooks::setChooserHook({});
        QFile pdf(file);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.read(5) == "%PDF-");
        QVERIFY(pdf.size() > 10000); // the chart and the table, not an empty page
        QCOMPARE(boxes->seen(), QStringList{"提示|PDF文件已保存到：" + QDir::toNativeSeparators(file)});

        // Printing goes to the printer the dialog gave (here a file).
        const QString printed = dir.filePath("printed.pdf");
        // The print hook receives the printer the dialog would have set up. Here it sends the
        // output to a PDF file and returns true so that printing goes ahead without any box.
        TFrm_Statistics::setPrintHook([&](QPrinter *printer) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(printed);
            return true;
        });
        boxes->clear();
        QTest::mouseClick(w->RzBit_Print, Qt::LeftButton);
        TFrm_Statistics::setPrintHook({});
        QVERIFY(QFile(printed).size() > 10000);
        QVERIFY(boxes->calls().isEmpty());
    }

    // A picture or PDF that cannot be written whole says why, claims
    // nothing, and leaves the file it was to replace as it was; once there
    // is room again the same save replaces it.
    void savedFilesOnAFullDisk_data()
    {
        // Adds rows with a name, a kind of disk trouble and the expected error for each kind, once
        // for the picture and once for the PDF.
        addDiskTroubleRows("图表.png", "图表保存失败：");
        addDiskTroubleRows("统计.pdf", "PDF文件保存失败：");
    }
    void savedFilesOnAFullDisk()
    {
        QFETCH(QString, name);
        QFETCH(QString, how);
        QFETCH(QString, box);
        // A small 1 MiB disk. The test is skipped, with the reason, where none can be made.
        SmallDisk disk(1024 * 1024);
        if (!disk.isValid())
            QSKIP(qPrintable(disk.why()));
        const QString file = disk.path() + "/" + name;
        // 16384 bytes of 'o' written first, which a failed save must leave untouched.
        const QByteArray old(16384, 'o');
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(old), old.size());
        }
        openWindow();
        pageOf(w, View::SalesByGoods);
        GlyphButton *button = name.endsWith(".png") ? w->RzBit_SavePic : w->RzBit_Pdf;
        ui_hooks::setChooserHook([&](const QString &) { return file; });
        // Clears the chooser hook when the test leaves this scope, even when a check fails before
        // the end.
        struct Unhook {
            ~Unhook() { ui_hooks::setChooserHook({}); }
        } unhook;
        // Turns the chosen trouble on. The save must then show only the error box, and leave the
        // old file unchanged and the only file on the disk.
        QVERIFY(disk.trouble(how, true));
        boxes->answer(QMessageBox::Ok);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(boxes->seen(), QStringList{"错误|" + box.arg(QDir::toNativeSeparators(file))});
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(kept.readAll() == old);
        kept.close();
        QCOMPARE(disk.files(), QStringList{name}); // no temporary of any kind

        // With the trouble off, the same click must replace the file with a real PNG or PDF larger
        // than 4096 bytes.
        QVERIFY(disk.trouble(how, false));
        boxes->clear();
        boxes->answer(QMessageBox::Ok);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(boxes->seen(), QStringList{(name.endsWith(".png") ? "提示|图表已保存到：" : "提示|PDF文件已保存到：")
                                            + QDir::toNativeSeparators(file)});
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QByteArray saved = kept.readAll();
        QVERIFY(saved.startsWith(name.endsWith(".png") ? "\x89PNG" : "%PDF-"));
        QVERIFY(saved.size() > 4096);
    }

    void longTablesGoOnNextPages()
    {
        // Prints the current page to a high-resolution PDF and counts its page objects. Returns -1
        // when PrintPage fails.
        auto pagesPrinted = [this](const QString &file) {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(file);
            if (!w->PrintPage(&printer))
                return -1;
            QFile pdf(file);
            pdf.open(QIODevice::ReadOnly);
            return int(pdf.readAll().count("/Type /Page\n"));
        };
        QTemporaryDir dir;
        openWindow();
        pageOf(w, View::CustomersBySource);
        // The three source rows fit on one page. After 120 more sources the window is opened
        // again, and the 123 rows must run over at least three pages.
        QCOMPARE(pagesPrinted(dir.filePath("short.pdf")), 1);
        w->close();
        for (int i = 0; i < 120; ++i)
            session->folder.addCustomer(QString("L%1").arg(i), "客户", {{"CustomSource", QString("来源%1").arg(i)}});
        openWindow();
        pageOf(w, View::CustomersBySource);
        QCOMPARE(w->Page_Custom->rows->recordCount(), 123);
        QVERIFY(pagesPrinted(dir.filePath("long.pdf")) >= 3);
    }

    void tableSortsByTitle()
    {
        openWindow();
        StatPage *page = pageOf(w, View::SalesByGoods);
        // Sorting the amount column ascending puts 9000 first, then 20003, then 28000.
        page->grid->sortByColumn(2); // amount, ascending
        QCOMPARE(rowTexts(page->rows), (QStringList{"管理软件|1|9000", "服务器|2|20003", "办公电脑|2|28000"}));
    }
};
VAROKE_REGISTER_TEST(TestStatistics)

#include "stats_pages.moc"
