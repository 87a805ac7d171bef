/*
 * Turns a RecordSet of statistics into a Qt Charts QChart for a View. buildChart loads every row,
 * returns a blank styled chart when there are none, and otherwise picks a bar, pie or weekly
 * stacked chart by the view. Every builder reads columns by name through Rows and shares
 * styleChart. Each formats its hover tips with number() through showTip, so a bar or slice under
 * the mouse shows its label and exact value. The caller owns the returned chart, and Qt Charts
 * parents the added series, sets and axes to it.
 */
#include "StatCharts.h"

#include "RecordSet.h"
#include "Styling.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCursor>
#include <QLegendMarker>
#include <QPieSeries>
#include <QPieSlice>
#include <QStackedBarSeries>
#include <QToolTip>
#include <QValueAxis>
#include <map>

namespace stats {

namespace {

// Prints whole values as integers and others with two decimals: 1200.0 gives "1200", 1200.5 gives
// "1200.50".
QString number(double v)
{
    // Whole numbers without decimals, money with two.
    return v == std::floor(v) ? QString::number(qint64(v)) : QString::number(v, 'f', 2);
}

// Thin reader over a RecordSet by field name. column() looks the index up anew on every call, and
// the set must outlive the Rows.
struct Rows {
    RecordSet *set;
    int column(const char *field) const { return set->store().columnIndex(QString::fromLatin1(field)); }
    int count() const { return set->recordCount(); }
    QString text(int row, const char *field) const { return set->text(row, column(field)); }
    double value(int row, const char *field) const { return set->value(row, column(field)).toDouble(); }
};

// The common look of every chart: no animation, square corners, 6-pixel margins and a 12-point
// legend at the bottom. pieChart moves its legend to the right afterwards.
void styleChart(QChart *chart)
{
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(6, 6, 6, 6));
    chart->legend()->setFont(style::uiFont(12));
    chart->legend()->setAlignment(Qt::AlignBottom);
}

// The tip goes at the pointer's current position, since the hover handlers run while the pointer
// is over the item.
void showTip(const QString &text)
{
    QToolTip::showText(QCursor::pos(), text);
}

// Bars: one set per (field, caption), one category per row.
QChart *barChart(const Rows &rows, const QList<QPair<const char *, QString>> &sets, bool stacked = false)
{
    auto *chart = new QChart;
    styleChart(chart);
    // One category per row, taken from the Label column in row order. The list is also copied into
    // each hover handler, to name the bar under the mouse.
    QStringList categories;
    for (int r = 0; r < rows.count(); ++r)
        categories << rows.text(r, "Label");
    // One series kind serves both charts: a stacked series piles the sets on each category, and a
    // plain one puts them side by side.
    QAbstractBarSeries *series = stacked ? static_cast<QAbstractBarSeries *>(new QStackedBarSeries)
                                         : static_cast<QAbstractBarSeries *>(new QBarSeries);
    double top = 0;
    for (const auto &s : sets) {
        auto *set = new QBarSet(s.second);
        for (int r = 0; r < rows.count(); ++r) {
            const double v = rows.value(r, s.first);
            *set << v;
            top = std::max(top, v);
        }
        // The hover index is the category position. categories is captured by value, so the tip
        // stays valid after this function returns.
        QObject::connect(set, &QBarSet::hovered, set, [set, categories](bool on, int index) {
            if (on)
                showTip(categories.value(index) + QStringLiteral("  ") + set->label() + QStringLiteral("：")
                        + number(set->at(index)));
            else
                QToolTip::hideText();
        });
        series->append(set);
    }
    // Value labels appear only on a single unstacked set of at most 12 bars, where they fit; 13
    // months of data hide them.
    if (!stacked && sets.size() == 1 && rows.count() <= 12) {
        series->setLabelsVisible(true);
        series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
        series->setLabelsFormat(QStringLiteral("@value"));
    }
    chart->addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(categories);
    x->setLabelsFont(style::uiFont(11));
    // More than 12 categories are slanted by 60 degrees so their labels do not overlap.
    if (categories.size() > 12)
        x->setLabelsAngle(-60);
    auto *y = new QValueAxis;
    y->setLabelsFont(style::uiFont(11));
    y->setLabelFormat(QStringLiteral("%.0f"));
    y->setMin(0);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    // Nice numbers are applied after the series is attached, so they round the range the data
    // gives, starting from the zero minimum.
    y->applyNiceNumbers();
    // A legend only helps tell several sets apart; a single set is already named by the view.
    chart->legend()->setVisible(sets.size() > 1);
    return chart;
}

QChart *pieChart(const Rows &rows, const char *field)
{
    auto *chart = new QChart;
    styleChart(chart);
    auto *series = new QPieSeries;
    double rest = 0;
    // Slices beyond kPieSlices are merged. With N = kPieSlices and N + 3 rows, rows 0 to N-2 get
    // their own slices and the last 4 rows sum into 其他, giving N slices in all. With exactly N
    // rows, or fewer, every row keeps its own slice.
    for (int r = 0; r < rows.count(); ++r) {
        const double v = rows.value(r, field);
        if (r < kPieSlices - 1 || rows.count() == kPieSlices)
            series->append(rows.text(r, "Label"), v);
        else
            rest += v;
    }
    if (rows.count() > kPieSlices)
        series->append(QStringLiteral("其他"), rest);
    // Percentages are read after all slices are in, so each is a share of the full total. A slice
    // of 25 in 200 gets " 12.5%" appended to its label.
    for (QPieSlice *slice : series->slices()) {
        slice->setLabel(QStringLiteral("%1 %2%").arg(slice->label()).arg(slice->percentage() * 100, 0, 'f', 1));
        slice->setLabelVisible(true);
        slice->setLabelFont(style::uiFont(11));
        // The name captured for the tip is the label with its percentage, read after it was set.
        const QString name = slice->label();
        QObject::connect(slice, &QPieSlice::hovered, slice, [slice, name](bool on) {
            // The hovered slice is pulled out of the pie, and put back when the mouse leaves.
            slice->setExploded(on);
            if (on)
                showTip(name + QStringLiteral("：") + number(slice->value()));
            else
                QToolTip::hideText();
        });
    }
    // The pie takes 0.62 of the plot size, leaving room around it for the visible slice labels.
    series->setPieSize(0.62);
    chart->addSeries(series);
    chart->legend()->setAlignment(Qt::AlignRight);
    return chart;
}

// Weeks as categories, one stacked set per staff member.
QChart *weeklyChart(const Rows &rows)
{
    auto *chart = new QChart;
    styleChart(chart);
    QStringList weeks;
    // std::map keeps the staff members, and so the stacked sets, in name order.
    std::map<QString, std::map<QString, double>> byMan; // man -> week -> count
    for (int r = 0; r < rows.count(); ++r) {
        const QString week = rows.text(r, "Label");
        // Rows of one week must be adjacent, because a week is recorded only when it differs from
        // the previous row's. The categories therefore follow row order.
        if (weeks.isEmpty() || weeks.last() != week)
            weeks << week;
        // Counts for the same member and week add up.
        byMan[rows.text(r, "Man")][week] += rows.value(r, "Cnt");
    }
    auto *series = new QStackedBarSeries;
    for (const auto &man : byMan) {
        auto *set = new QBarSet(man.first);
        // Every set gets one value per week, with 0 where the member had none, so its values stay
        // aligned with the categories.
        for (const QString &week : weeks) {
            const auto found = man.second.find(week);
            *set << (found == man.second.end() ? 0.0 : found->second);
        }
        QObject::connect(set, &QBarSet::hovered, set, [set, weeks](bool on, int index) {
            if (on)
                showTip(weeks.value(index) + QStringLiteral(" 当周  ") + set->label() + QStringLiteral("：")
                        + number(set->at(index)));
            else
                QToolTip::hideText();
        });
        series->append(set);
    }
    chart->addSeries(series);
    auto *x = new QBarCategoryAxis;
    QStringList shortWeeks;
    for (const QString &w : weeks)
        shortWeeks << w.mid(5); // MM-dd: the year is in the range
    x->append(shortWeeks);
    x->setLabelsFont(style::uiFont(11));
    // Slanted past 12 weeks, as in barChart.
    if (weeks.size() > 12)
        x->setLabelsAngle(-60);
    auto *y = new QValueAxis;
    y->setLabelsFont(style::uiFont(11));
    y->setLabelFormat(QStringLiteral("%.0f"));
    y->setMin(0);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    y->applyNiceNumbers();
    return chart;
}

} // namespace

QChart *buildChart(View view, RecordSet *set)
{
    // Every row is fetched before Rows counts them, since each builder walks the full count.
    set->fetchAll();
    const Rows rows{set};
    // With no rows, a blank styled chart without a legend is returned, rather than empty axes or
    // an empty pie.
    if (rows.count() == 0) {
        auto *chart = new QChart;
        styleChart(chart);
        chart->legend()->setVisible(false);
        return chart;
    }
    // Money views chart the Amount column and customer views the Cnt column. Shares by industry,
    // kind and source are pies; months, staff, goods and provinces are bars.
    switch (view) {
    case View::SalesByMonth:
    case View::SalesByMan:
    case View::SalesByGoods:
    case View::SalesByProvince:
        return barChart(rows, {{"Amount", QStringLiteral("成交金额(元)")}});
    case View::SalesByIndustry:
        return pieChart(rows, "Amount");
    case View::QuotesToTrades:
        // Two sets sit side by side per row, with a legend since there is more than one.
        return barChart(rows, {{"Quotes", QStringLiteral("报价次数")}, {"Trades", QStringLiteral("成交笔数")}});
    case View::FollowsByWeek:
        return weeklyChart(rows);
    case View::AfterSalesByMonth:
        return barChart(rows, {{"Visits", QStringLiteral("回访次数")}, {"Tells", QStringLiteral("投诉次数")},
                               {"OpenTells", QStringLiteral("未处理投诉")}});
    case View::CustomersByIndustry:
    case View::CustomersByKind:
    case View::CustomersBySource:
        return pieChart(rows, "Cnt");
    case View::CustomersByProvince:
    case View::NewCustomersByMonth:
        return barChart(rows, {{"Cnt", QStringLiteral("客户数")}});
    }
    // Reached only for a View value the switch does not list; the chart it returns has no styling.
    return new QChart;
}

} // namespace stats
