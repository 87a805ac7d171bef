/*
 * Builds the SQL text and bound values for each statistics view and for the reminder lists, and
 * returns them as Statement pairs for the caller to run. statement() sends a view to one builder.
 * The sales, quote, follow-up and after-sales builders share recordsIn(), which writes the
 * from/join/where tail and its values in the order of the ? marks. Customer views build their own
 * where clause because customers carry no date. labelOf() turns a staff or product column into a
 * grouping expression, and comingDays() gives the birthday list and its probe the same days.
 */
#include "StatQueries.h"

#include "SqlText.h"

namespace stats {

namespace {

const QString kDay = QStringLiteral("yyyy-MM-dd");

// A staff, product, ... column as shown: blanks and the pickers' "nobody
// chosen" placeholders ("-选择人员-") together under one name.  The customer
// editor's "-其它行业-" means "other" and stays as it is.
QString labelOf(const QString &column)
{
    // The pattern matches any text starting with "-选择", so every picker placeholder lands in the
    // same group as blanks. The values go in through one multi-argument arg() call, which
    // substitutes in a single pass, so the % inside the quoted pattern is not read as a
    // placeholder. Callers paste this result into their statements the same way.
    return QStringLiteral("case when trim(coalesce(%1,''))='' or %1 like %2 then %3 else %1 end")
        .arg(column, QuotedStr(QStringLiteral("-选择%")), QuotedStr(unassignedText()));
}

// Builds "from <table> <alias> [join customers] where <date range> [filters]".
struct Where {
    // The from/where tail. It begins with a space so it can follow a select list directly.
    QString sql;
    // Values for the tail's ? marks, in the order the marks appear.
    QVariantList params;
};

// The customer join is added when the caller groups on a customer column or when an industry or
// province filter is set, since those filters test c columns. Values are appended in the order of
// the marks: from, the day after to, then staff, industry and province as present. manColumn names
// the table's own staff column, which is compared with f.salesMan.
Where recordsIn(const QString &table, const QString &alias, const QString &dateColumn, const QString &manColumn,
                const Filter &f, bool needCustomer = false)
{
    Where w;
    const bool join = needCustomer || !f.industry.isEmpty() || !f.province.isEmpty();
    w.sql = QStringLiteral(" from %1 %2").arg(table, alias);
    if (join)
        w.sql += QStringLiteral(" join T_CustomInfo c on c.CustomCode=%1.CustomCode").arg(alias);
    w.sql += QStringLiteral(" where %1.%2>=? and %1.%2<?").arg(alias, dateColumn);
    w.params << f.from.toString(kDay) << f.to.addDays(1).toString(kDay);
    if (!f.salesMan.isEmpty()) {
        w.sql += QStringLiteral(" and %1.%2=?").arg(alias, manColumn);
        w.params << f.salesMan;
    }
    if (!f.industry.isEmpty()) {
        w.sql += QStringLiteral(" and c.TradeName=?");
        w.params << f.industry;
    }
    if (!f.province.isEmpty()) {
        w.sql += QStringLiteral(" and c.BelongProv=?");
        w.params << f.province;
    }
    return w;
}

// Groups purchases by a key chosen per view; the default branch serves SalesByProvince. Amount is
// price times quantity with missing values taken as 0, rounded to 2 places: rows 12.5×2 and 3×null
// give 25.00. Month labels are yyyy-MM, which sorts in time order as text. Other views sort by
// amount, largest first, and the label breaks ties.
Statement sales(View view, const Filter &f)
{
    QString key;
    bool customer = false;
    switch (view) {
    case View::SalesByMonth: key = QStringLiteral("substr(b.BuyDate,1,7)"); break;
    case View::SalesByMan: key = labelOf(QStringLiteral("b.Chief")); break;
    case View::SalesByGoods: key = labelOf(QStringLiteral("b.BuyGoods")); break;
    case View::SalesByIndustry:
        key = labelOf(QStringLiteral("c.TradeName"));
        // Industry and province are customer columns, so the join is forced even when no such
        // filter is set.
        customer = true;
        break;
    default:
        key = labelOf(QStringLiteral("c.BelongProv"));
        customer = true;
        break;
    }
    const Where w = recordsIn(QStringLiteral("T_CustomBuyGoods"), QStringLiteral("b"), QStringLiteral("BuyDate"),
                              QStringLiteral("Chief"), f, customer);
    return {QStringLiteral("select %1 as Label, count(*) as Cnt, "
                           "round(sum(coalesce(b.price,0)*coalesce(b.BuyCount,0)),2) as Amount%2 "
                           "group by Label order by %3")
                .arg(key, w.sql,
                     view == View::SalesByMonth ? QStringLiteral("Label") : QStringLiteral("Amount desc, Label")),
            w.params};
}

// Counts quotes and trades per product separately, then joins both onto the union of their labels.
// A product with only quotes or only trades still gets a row, with 0 on the missing side. Ratio is
// trades per quote in percent: 3 trades on 4 quotes gives 75.0. With no quotes the case has no
// else and yields null. The quote tail comes first in the text, which is why q.params precede
// t.params.
Statement quotesToTrades(const Filter &f)
{
    const Where q = recordsIn(QStringLiteral("T_CustomGoodsOffer"), QStringLiteral("o"), QStringLiteral("OfferDate"),
                              QStringLiteral("OfferMan"), f);
    const Where t = recordsIn(QStringLiteral("T_CustomBuyGoods"), QStringLiteral("b"), QStringLiteral("BuyDate"),
                              QStringLiteral("Chief"), f);
    return {QStringLiteral("with qt(G,N) as (select %1, count(*)%2 group by 1), "
                           "tr(G,N) as (select %3, count(*)%4 group by 1) "
                           "select k.G as Label, coalesce(qt.N,0) as Quotes, coalesce(tr.N,0) as Trades, "
                           "case when coalesce(qt.N,0)>0 then round(100.0*coalesce(tr.N,0)/qt.N,1) end as Ratio "
                           "from (select G from qt union select G from tr) k "
                           "left join qt on qt.G=k.G left join tr on tr.G=k.G "
                           "order by Quotes desc, Trades desc, Label")
                .arg(labelOf(QStringLiteral("o.OfferGoods")), q.sql, labelOf(QStringLiteral("b.BuyGoods")), t.sql),
            q.params + t.params};
}

// '-6 days' followed by 'weekday 1' gives the Monday on or before the day. A Wednesday goes back
// to the previous Thursday, then forward to the Monday two days before the Wednesday. A Monday
// goes back six days and then forward to itself. The person label is applied to the inner groups,
// so blank and placeholder names merge only in the outer group by.
Statement followsByWeek(const Filter &f)
{
    const Where w = recordsIn(QStringLiteral("T_CustomFollow"), QStringLiteral("f"), QStringLiteral("FollowDate"),
                              QStringLiteral("FollowMan"), f);
    // Counted per day and person first, in the order of the date index, so
    // that the week of a day is worked out once per day, not once per record.
    // A week is named by its Monday.
    return {QStringLiteral("select date(d.Day,'-6 days','weekday 1') as Label, %1 as Man, sum(d.N) as Cnt "
                           "from (select f.FollowDate as Day, f.FollowMan as FollowMan, count(*) as N%2 "
                           "group by f.FollowDate, f.FollowMan) d "
                           "group by Label, Man order by Label, Man")
                .arg(labelOf(QStringLiteral("d.FollowMan")), w.sql),
            w.params};
}

// Counts return visits and complaints per yyyy-MM month, plus the complaints still open.
// openComplaintCondition() is written against alias t, so it fits the complaint tail built with
// that alias, and it binds no values. That is why r.params + t.params line up with the marks.
// Months come from the union of both sides, and a missing side counts 0.
Statement afterSalesByMonth(const Filter &f)
{
    const Where r = recordsIn(QStringLiteral("T_CustomReturnCall"), QStringLiteral("r"), QStringLiteral("RCDate"),
                              QStringLiteral("RCMan"), f);
    const Where t = recordsIn(QStringLiteral("T_CustomTell"), QStringLiteral("t"), QStringLiteral("TellDate"),
                              QStringLiteral("EnterTainer"), f);
    return {QStringLiteral("with rv(M,N) as (select substr(r.RCDate,1,7), count(*)%1 group by 1), "
                           "tl(M,N,U) as (select substr(t.TellDate,1,7), count(*), "
                           "sum(case when %2 then 1 else 0 end)%3 group by 1) "
                           "select k.M as Label, coalesce(rv.N,0) as Visits, coalesce(tl.N,0) as Tells, "
                           "coalesce(tl.U,0) as OpenTells "
                           "from (select M from rv union select M from tl) k "
                           "left join rv on rv.M=k.M left join tl on tl.M=k.M order by Label")
                .arg(r.sql, openComplaintCondition(), t.sql),
            r.params + t.params};
}

// Customers carry no date: these count every customer that the filters let through.
Statement customersBy(View view, const Filter &f)
{
    // The default serves CustomersByProvince and NewCustomersByMonth; the latter returns before
    // using the key.
    QString key;
    switch (view) {
    case View::CustomersByIndustry: key = QStringLiteral("c.TradeName"); break;
    case View::CustomersByKind: key = QStringLiteral("c.CustomKind"); break;
    case View::CustomersBySource: key = QStringLiteral("c.CustomSource"); break;
    default: key = QStringLiteral("c.BelongProv"); break;
    }
    // Starting with a condition that always holds lets each filter be appended as " and ...".
    QString where = QStringLiteral(" where 1=1");
    QVariantList params;
    // The staff filter here tests the customer's own salesMan column.
    const QPair<QString, QString> filters[] = {{QStringLiteral("c.salesMan"), f.salesMan},
                                               {QStringLiteral("c.TradeName"), f.industry},
                                               {QStringLiteral("c.BelongProv"), f.province}};
    for (const auto &filter : filters)
        if (!filter.second.isEmpty()) {
            where += QStringLiteral(" and %1=?").arg(filter.first);
            params << filter.second;
        }
    if (view == View::NewCustomersByMonth) {
        // An automatic customer code is the time of entry (yyyyMMddHHmmss);
        // the table has no other entry date.
        where += QStringLiteral(" and c.CustomCode>=? and c.CustomCode<? and length(c.CustomCode)=14 "
                                "and ltrim(c.CustomCode,'0123456789')=''");
        // The 8-digit bounds are compared as text with 14-digit codes. A code from the from day
        // sorts at or after its 8-digit prefix, and every code from the to day sorts before the
        // next day's prefix. ltrim leaves an empty string only for all-digit text, so only codes
        // of exactly 14 digits count.
        params << f.from.toString(QStringLiteral("yyyyMMdd")) << f.to.addDays(1).toString(QStringLiteral("yyyyMMdd"));
        // The label is the code's year and month joined by a dash, which sorts in time order as
        // text.
        return {QStringLiteral("select substr(c.CustomCode,1,4)||'-'||substr(c.CustomCode,5,2) as Label, "
                               "count(*) as Cnt, sum(case when c.ifUse<>0 then 1 else 0 end) as InUse "
                               "from T_CustomInfo c%1 group by Label order by Label")
                    .arg(where),
                params};
    }
    return {QStringLiteral("select %1 as Label, count(*) as Cnt, sum(case when c.ifUse<>0 then 1 else 0 end) as InUse "
                           "from T_CustomInfo c%2 group by Label order by Cnt desc, Label")
                .arg(labelOf(key), where),
            params};
}

} // namespace

QString unassignedText()
{
    return QStringLiteral("(未指定)");
}

QString openComplaintCondition()
{
    return QStringLiteral("(t.DoResult is null or trim(t.DoResult)='' or t.DoDate is null or trim(t.DoDate)='')");
}

// The quarter's first month is (month-1)/3*3+1 with integer division. Month 8 gives 7/3=2 and
// 2*3+1=7, and the range ends one day before the first of month 10. Custom and any other value
// give a one-day range on today.
QPair<QDate, QDate> periodRange(Period period, const QDate &today)
{
    switch (period) {
    case Period::Month: {
        const QDate first(today.year(), today.month(), 1);
        return {first, first.addMonths(1).addDays(-1)};
    }
    case Period::Quarter: {
        const QDate first(today.year(), (today.month() - 1) / 3 * 3 + 1, 1);
        return {first, first.addMonths(3).addDays(-1)};
    }
    case Period::Year: return {QDate(today.year(), 1, 1), QDate(today.year(), 12, 31)};
    default: return {today, today};
    }
}

// Field names must match the aliases that the view's statement selects.
QList<ViewColumn> columns(View view)
{
    switch (view) {
    case View::SalesByMonth:
        return {{"Label", QStringLiteral("月份"), 80},
                {"Cnt", QStringLiteral("成交笔数"), 70},
                {"Amount", QStringLiteral("成交金额(元)"), 110}};
    case View::SalesByMan:
        return {{"Label", QStringLiteral("经手人"), 90},
                {"Cnt", QStringLiteral("成交笔数"), 70},
                {"Amount", QStringLiteral("成交金额(元)"), 110}};
    case View::SalesByGoods:
        return {{"Label", QStringLiteral("产品名称"), 110},
                {"Cnt", QStringLiteral("成交笔数"), 70},
                {"Amount", QStringLiteral("成交金额(元)"), 110}};
    case View::SalesByIndustry:
        return {{"Label", QStringLiteral("所属行业"), 100},
                {"Cnt", QStringLiteral("成交笔数"), 70},
                {"Amount", QStringLiteral("成交金额(元)"), 110}};
    case View::SalesByProvince:
        return {{"Label", QStringLiteral("所属省份"), 90},
                {"Cnt", QStringLiteral("成交笔数"), 70},
                {"Amount", QStringLiteral("成交金额(元)"), 110}};
    case View::QuotesToTrades:
        return {{"Label", QStringLiteral("产品名称"), 110},
                {"Quotes", QStringLiteral("报价次数"), 70},
                {"Trades", QStringLiteral("成交笔数"), 70},
                {"Ratio", QStringLiteral("成交率(%)"), 70}};
    case View::FollowsByWeek:
        return {{"Label", QStringLiteral("周(周一)"), 90},
                {"Man", QStringLiteral("跟进人"), 90},
                {"Cnt", QStringLiteral("跟进次数"), 70}};
    case View::AfterSalesByMonth:
        return {{"Label", QStringLiteral("月份"), 80},
                {"Visits", QStringLiteral("回访次数"), 70},
                {"Tells", QStringLiteral("投诉次数"), 70},
                {"OpenTells", QStringLiteral("未处理投诉"), 80}};
    case View::CustomersByIndustry:
        return {{"Label", QStringLiteral("所属行业"), 110},
                {"Cnt", QStringLiteral("客户数"), 70},
                {"InUse", QStringLiteral("其中在用"), 70}};
    case View::CustomersByKind:
        return {{"Label", QStringLiteral("客户类型"), 110},
                {"Cnt", QStringLiteral("客户数"), 70},
                {"InUse", QStringLiteral("其中在用"), 70}};
    case View::CustomersBySource:
        return {{"Label", QStringLiteral("客户来源"), 110},
                {"Cnt", QStringLiteral("客户数"), 70},
                {"InUse", QStringLiteral("其中在用"), 70}};
    case View::CustomersByProvince:
        return {{"Label", QStringLiteral("所属省份"), 110},
                {"Cnt", QStringLiteral("客户数"), 70},
                {"InUse", QStringLiteral("其中在用"), 70}};
    case View::NewCustomersByMonth:
        return {{"Label", QStringLiteral("月份"), 80},
                {"Cnt", QStringLiteral("新增客户"), 70},
                {"InUse", QStringLiteral("其中在用"), 70}};
    }
    return {};
}

// Customer views and any other view not listed go to customersBy.
Statement statement(View view, const Filter &filter)
{
    switch (view) {
    case View::SalesByMonth:
    case View::SalesByMan:
    case View::SalesByGoods:
    case View::SalesByIndustry:
    case View::SalesByProvince: return sales(view, filter);
    case View::QuotesToTrades: return quotesToTrades(filter);
    case View::FollowsByWeek: return followsByWeek(filter);
    case View::AfterSalesByMonth: return afterSalesByMonth(filter);
    default: return customersBy(view, filter);
    }
}

// The first order term is 0 for dated rows and 1 for blank or null dates, which puts undated
// complaints last; ID breaks ties.
Statement openComplaints()
{
    return {QStringLiteral("select t.ID, t.CustomCode, c.CustomName, t.TellDate, t.TellContent, t.EnterTainer, "
                           "t.DoResult, t.DoDate, t.DoMan "
                           "from T_CustomTell t join T_CustomInfo c on c.CustomCode=t.CustomCode where %1 "
                           "order by coalesce(t.TellDate,'')='', t.TellDate, t.ID")
                .arg(openComplaintCondition()),
            {}};
}

// The first value is today, used for the day count; the second is the cutoff. With days=30, a
// customer is kept unless a follow-up is dated on or after the day 30 days ago. A customer never
// followed up is listed too, with null LastFollow and IdleDays, since max() over no rows is null.
Statement staleCustomers(const QDate &today, int days)
{
    // In entry order, so that the list streams: its first screen shows while
    // the rest loads.  Sorting by the last follow-up is a title click.
    return {QStringLiteral("select c.ID, c.CustomCode, c.CustomName, c.salesMan, c.Tel, c.Mobile, "
                           "(select max(f.FollowDate) from T_CustomFollow f where f.CustomCode=c.CustomCode) "
                           "as LastFollow, "
                           "cast(julianday(?)-julianday((select max(f.FollowDate) from T_CustomFollow f "
                           "where f.CustomCode=c.CustomCode)) as integer) as IdleDays "
                           "from T_CustomInfo c where c.ifUse<>0 and not exists (select 1 from T_CustomFollow f "
                           "where f.CustomCode=c.CustomCode and f.FollowDate>=?) order by c.ID"),
            {today.toString(kDay), today.addDays(-days).toString(kDay)}};
}

namespace {
// Month-day texts of the coming days, with how many days away each is.
QList<QPair<QString, int>> comingDays(const QDate &today)
{
    // Offsets 0 through 7, eight days in all. In a year without 29 February, an extra 02-29 entry
    // takes the offset of 28 February. In a leap year 02-29 comes from the loop itself, so it is
    // never doubled.
    QList<QPair<QString, int>> days;
    for (int i = 0; i <= 7; ++i) {
        const QDate d = today.addDays(i);
        days << qMakePair(d.toString(QStringLiteral("MM-dd")), i);
        if (d.month() == 2 && d.day() == 28 && !QDate::isLeapYear(d.year()))
            days << qMakePair(QStringLiteral("02-29"), i);
    }
    return days;
}
} // namespace

// Both CASE expressions key on characters 6 to 10 of a yyyy-MM-dd birthday, its month and day.
// BirthdayOn maps that to the date it falls on this time, and DaysLeft maps it to the offset. The
// in() list comes from the same days, so every matched birthday has a case branch.
Statement comingBirthdays(const QDate &today)
{
    const auto days = comingDays(today);
    QString daysLeft = QStringLiteral("case substr(l.birthday,6,5)");
    QString on = daysLeft;
    QStringList marks;
    QVariantList params, onParams, inParams;
    for (const auto &d : days) {
        daysLeft += QStringLiteral(" when ? then ?");
        on += QStringLiteral(" when ? then ?");
        params << d.first << d.second;
        onParams << d.first << today.addDays(d.second).toString(kDay);
        marks << QStringLiteral("?");
        inParams << d.first;
    }
    daysLeft += QStringLiteral(" end");
    on += QStringLiteral(" end");
    // BirthdayOn's marks come first in the text, then DaysLeft's, then the in() marks. That is the
    // order onParams + params + inParams binds them, so moving a select column means moving its
    // values too.
    return {QStringLiteral("select l.ID, l.CustomCode, c.CustomName, l.linkMan, l.job, l.birthday, %1 as BirthdayOn, "
                           "%2 as DaysLeft, l.officeTel, l.Moible "
                           "from T_CustomLinkMan l join T_CustomInfo c on c.CustomCode=l.CustomCode "
                           "where l.ifMainLink<>0 and substr(l.birthday,6,5) in (%3) "
                           "order by DaysLeft, l.linkMan, l.ID")
                .arg(on, daysLeft, marks.join(QLatin1Char(','))),
            onParams + params + inParams};
}

// One probe per list, in the order complaints, stale customers, birthdays, each stopping at the
// first row. The birthday probe uses comingDays() as comingBirthdays does, so both agree on which
// days count.
QList<Statement> reminderProbes(const QDate &today, int days)
{
    QStringList marks;
    QVariantList birthdays;
    for (const auto &d : comingDays(today)) {
        marks << QStringLiteral("?");
        birthdays << d.first;
    }
    return {
        {QStringLiteral("select 1 from T_CustomTell t where %1 limit 1").arg(openComplaintCondition()), {}},
        {QStringLiteral("select 1 from T_CustomInfo c where c.ifUse<>0 and not exists (select 1 from T_CustomFollow f "
                        "where f.CustomCode=c.CustomCode and f.FollowDate>=?) limit 1"),
         {today.addDays(-days).toString(kDay)}},
        {QStringLiteral("select 1 from T_CustomLinkMan l where l.ifMainLink<>0 and substr(l.birthday,6,5) in (%1) "
                        "limit 1")
             .arg(marks.join(QLatin1Char(','))),
         birthdays},
    };
}

} // namespace stats
