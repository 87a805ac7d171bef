#pragma once
// The statements behind the statistics pages and the reminder list.  Every
// value is bound; column and table names come from this file only.  Dates
// are compared as 'yyyy-MM-dd' text, the form every editor writes, and a
// range ends before the day after its last day so that a stored time of
// day cannot drop a record of the last day.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace stats {

struct Statement {
    QString sql;
    QVariantList params;
};

// The period choices of the statistics window, in their drop-down order.
enum class Period { Month, Quarter, Year, Custom };
// The first and last day of the period that holds `today` (Custom: today).
QPair<QDate, QDate> periodRange(Period period, const QDate &today);

// What every page is restricted to; an empty text is "all".
struct Filter {
    QDate from;       // first day, inclusive
    QDate to;         // last day, inclusive
    QString salesMan; // the record's own staff member (for customers: salesMan)
    QString industry; // the customer's TradeName
    QString province; // the customer's BelongProv
};

// One table of the statistics window.  Result columns: Label first, then
// the view's numbers (see columns()).
enum class View {
    SalesByMonth,
    SalesByMan,
    SalesByGoods,
    SalesByIndustry,
    SalesByProvince,
    QuotesToTrades,
    FollowsByWeek,
    AfterSalesByMonth,
    CustomersByIndustry,
    CustomersByKind,
    CustomersBySource,
    CustomersByProvince,
    NewCustomersByMonth,
};

struct ViewColumn {
    const char *field;
    QString title;
    int width;
};
// The grid columns of a view: the label column(s) first, then numbers.
QList<ViewColumn> columns(View view);
Statement statement(View view, const Filter &filter);
// The shown name of a blank staff, product, ... value or of a picker's
// "nobody chosen" placeholder ("-选择业务员-").
QString unassignedText();

// Reminder list.
// Complaints without a handling result or handling date, oldest first
// (undated ones last).
Statement openComplaints();
// Customers in use without a follow-up dated in the last `days` days before
// `today` (a follow-up `days` days old still counts), in entry order.
Statement staleCustomers(const QDate &today, int days);
// Main contacts whose birthday falls between today and 7 days from now,
// soonest first.  A 29 February birthday counts on 28 February in other years.
Statement comingBirthdays(const QDate &today);
// The same three lists, "does one have a row?" — cheap enough for start-up.
QList<Statement> reminderProbes(const QDate &today, int days);

// The condition that a complaint is still open, on the alias t.
QString openComplaintCondition();

} // namespace stats
