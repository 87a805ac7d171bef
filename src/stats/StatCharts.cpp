/*
 * Builds a Qt Charts chart for one statistics view from a RecordSet. buildChart fetches every row
 * and returns a bare chart when there are none. Otherwise it picks a bar, pie or weekly line
 * builder by view. Each builder reads columns by field name through Rows, applies the shared look
 * from styleChart, and wires hover tooltips whose values are formatted by number. The caller gets
 * a newly allocated chart in every case.
 */
#include "StatCharts.h"

#include "RecordSet.h"
#include "Styling.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCursor>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QRegularExpression>
#include <QToolTip>
#include <QValueAxis>
#include <map>

namespace stats {

namespace {

// For example, 12.0 prints as "12" through the qint64 cast, and 3.456 prints as "3.46".
QString number(double v)
{
    // Whole numbers without decimals, money with two.
    return v == std::floor(v) ? QString::number(qint64(v)) : QString::number(v, 'f', 2);
}

// Lets the builders read a cell by row and field name; the column index is looked up again on
// every call.
struct Rows {
    RecordSet *set;
    int column(const char *field) const { return set->store().columnIndex(QString::fromLatin1(field)); }
    int count() const { return set->recordCount(); }
    QString text(int row, const char *field) const { return set->text(row, column(field)); }
    double value(int row, const char *field) const { return set->value(row, column(field)).toDouble(); }
};

// Months of one year read "1月", "2月", ...; across years they keep the year.
QStringList shortMonths(const QStringList &labels)
{
    static const QRegularExpression month(QStringLiteral("^(\\d{4})-(\\d{2})$"));
    QString year;
    QStringList out;
    for (const QString &label : labels) {
        const auto m = month.match(label);
        // A label not made of four digits, a dash and two digits also returns the whole input
        // unchanged, as does a second year.
        if (!m.hasMatch() || (!year.isEmpty() && m.captured(1) != year))
            return labels;
        year = m.captured(1);
        // toInt drops the leading zero, so a label ending in -07 reads "7月". An empty list gives
        // an empty list.
        out << QStringLiteral("%1月").arg(m.captured(2).toInt());
    }
    return out;
}

void styleChart(QChart *chart)
{
    // Every chart built here shares these settings: no animation, square corners, small margins
    // and a bottom legend in uiFont(12).
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(6, 6, 6, 6));
    chart->legend()->setFont(style::uiFont(12));
    chart->legend()->setAlignment(Qt::AlignBottom);
}

void showTip(const QString &text)
{
    QToolTip::showText(QCursor::pos(), text);
}

// Bars: one set per (field, caption), one category per row.
// Amounts of millions are drawn in 万元 so that the axis stays narrow.
QChart *barChart(const Rows &rows, const QList<QPair<const char *, QString>> &sets)
{
    // Starts at 0, so negative values never count as the largest.
    double largest = 0;
    for (const auto &s : sets)
        for (int r = 0; r < rows.count(); ++r)
            largest = std::max(largest, rows.value(r, s.first));
    // Scaling to 万元 happens only for a single Amount set that reaches one million. The two-set and
    // three-set views, and any Cnt view, never scale.
    const bool tenThousands = largest >= 1e6 && sets.size() == 1 && qstrcmp(sets.first().first, "Amount") == 0;
    auto *chart = new QChart;
    styleChart(chart);
    QStringList categories;
    for (int r = 0; r < rows.count(); ++r)
        categories << rows.text(r, "Label");
    categories = shortMonths(categories);
    auto *series = new QBarSeries;
    for (const auto &s : sets) {
        auto *set = new QBarSet(tenThousands ? QStringLiteral("成交金额(万元)") : s.second);
        for (int r = 0; r < rows.count(); ++r) {
            // A scaled value is divided by 10,000 and rounded to two decimals: 1,234,567 gives
            // round(12345.67) = 12346, then 123.46.
            const double v = tenThousands ? std::round(rows.value(r, s.first) / 100.0) / 100.0 : rows.value(r, s.first);
            *set << v;
        }
        // The tip shows the bar's stored value, so a scaled chart shows figures in 万元. categories
        // is captured after shortening, so the tips match the axis labels.
        QObject::connect(set, &QBarSet::hovered, set, [set, categories](bool on, int index) {
            if (on)
                showTip(categories.value(index) + QStringLiteral("  ") + set->label() + QStringLiteral("：")
                        + number(set->at(index)));
            else
                QToolTip::hideText();
        });
        series->append(set);
    }
    chart->addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(categories);
    x->setLabelsFont(style::uiFont(11));
    if (categories.size() > 6)
        x->setLabelsAngle(-45);
    auto *y = new QValueAxis;
    y->setLabelsFont(style::uiFont(11));
    y->setLabelFormat(QStringLiteral("%.0f"));
    y->setMin(0);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    y->applyNiceNumbers();
    if (tenThousands)
        y->setTitleText(QStringLiteral("万元"));
    // A single set needs no legend, since its caption already appears in the tooltip.
    chart->legend()->setVisible(sets.size() > 1);
    return chart;
}

QChart *pieChart(const Rows &rows, const char *field)
{
    auto *chart = new QChart;
    styleChart(chart);
    auto *series = new QPieSeries;
    double rest = 0;
    for (int r = 0; r < rows.count(); ++r) {
        const double v = rows.value(r, field);
        // With N = kPieSlices, the first N-1 rows get their own slices and any further rows are
        // summed into one "其他" slice, making N slices. With exactly N rows, the last row keeps its
        // own slice instead of becoming a one-row "其他". Fewer than N rows all get their own
        // slices. For N+3 rows, the last four rows form "其他".
        if (r < kPieSlices - 1 || rows.count() == kPieSlices)
            series->append(rows.text(r, "Label"), v);
        else
            rest += v;
    }
    if (rows.count() > kPieSlices)
        series->append(QStringLiteral("其他"), rest);
    // Neighbouring slices in clearly different colours.
    static const QColor colours[] = {QColor(47, 126, 216),  QColor(242, 143, 67), QColor(139, 188, 33),
                                     QColor(145, 0, 0),     QColor(26, 173, 206), QColor(73, 41, 112),
                                     QColor(119, 161, 229), QColor(160, 160, 160)};
    int next = 0;
    for (QPieSlice *slice : series->slices()) {
        slice->setBrush(colours[next++ % (sizeof colours / sizeof colours[0])]);
        slice->setBorderColor(Qt::white);
        // All slices are appended before this loop, so percentage() reflects the full total: 0.125
        // shows as "12.5%".
        slice->setLabel(QStringLiteral("%1 %2%").arg(slice->label()).arg(slice->percentage() * 100, 0, 'f', 1));
        // Taken after relabelling, so the name in the tooltip includes the percentage.
        const QString name = slice->label();
        QObject::connect(slice, &QPieSlice::hovered, slice, [slice, name](bool on) {
            slice->setExploded(on);
            if (on)
                showTip(name + QStringLiteral("：") + number(slice->value()));
            else
                QToolTip::hideText();
        });
    }
    series->setPieSize(0.8);
    chart->addSeries(series);
    chart->legend()->setAlignment(Qt::AlignRight);
    return chart;
}

// One line per staff member over the weeks (named by their Mondays).
QChart *weeklyChart(const Rows &rows)
{
    auto *chart = new QChart;
    styleChart(chart);
    QStringList weeks;
    // std::map keeps people sorted by name, which fixes the order in which the lines are added.
    std::map<QString, std::map<QString, double>> byMan; // man -> week -> count
    double top = 0;
    for (int r = 0; r < rows.count(); ++r) {
        const QString week = rows.text(r, "Label");
        // Rows must arrive grouped by week. A week is added only when it differs from the previous
        // row's week, so a week seen again later would appear twice.
        if (weeks.isEmpty() || weeks.last() != week)
            weeks << week;
        // Counts for the same person and week are summed, and top tracks the largest sum for the y
        // range.
        byMan[rows.text(r, "Man")][week] += rows.value(r, "Cnt");
        top = std::max(top, byMan[rows.text(r, "Man")][week]);
    }
    auto *x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("MM-dd"));
    x->setLabelsFont(style::uiFont(11));
    // A single week still gets two ticks, and long spans are capped at nine labels.
    x->setTickCount(std::clamp(int(weeks.size()), 2, 9));
    auto *y = new QValueAxis;
    y->setLabelsFont(style::uiFont(11));
    y->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // A week label is parsed as yyyy-MM-dd and placed at local midnight of that day, in
    // milliseconds, which is what the datetime axis takes.
    auto weekTime = [](const QString &week) {
        return qreal(QDate::fromString(week, QStringLiteral("yyyy-MM-dd")).startOfDay().toMSecsSinceEpoch());
    };
    for (const auto &man : byMan) {
        auto *line = new QLineSeries;
        line->setName(man.first);
        line->setPointsVisible(weeks.size() <= 26);
        for (const QString &week : weeks) {
            const auto found = man.second.find(week);
            // A week with no row for this person is plotted as 0, so every line covers the same
            // weeks.
            line->append(weekTime(week), found == man.second.end() ? 0.0 : found->second);
        }
        const QString name = man.first;
        QObject::connect(line, &QLineSeries::hovered, line, [name](const QPointF &point, bool on) {
            if (on)
                showTip(QDateTime::fromMSecsSinceEpoch(qint64(point.x())).date().toString(QStringLiteral("yyyy-MM-dd"))
                        + QStringLiteral(" 当周  ") + name + QStringLiteral("：") + number(std::round(point.y())));
            else
                QToolTip::hideText();
        });
        chart->addSeries(line);
        line->attachAxis(x);
        line->attachAxis(y);
    }
    if (weeks.size() == 1) // a single point needs room on both sides
        x->setRange(QDateTime::fromMSecsSinceEpoch(qint64(weekTime(weeks.first()))).addDays(-7),
                    QDateTime::fromMSecsSinceEpoch(qint64(weekTime(weeks.first()))).addDays(7));
    // The upper end is at least 1, so an all-zero chart still has a usable range.
    y->setRange(0, std::max(1.0, top));
    y->applyNiceNumbers();
    return chart;
}

} // namespace

QChart *buildChart(View view, RecordSet *set)
{
    // Fetched first so that recordCount and every loop below see all rows.
    set->fetchAll();
    const Rows rows{set};
    // No rows gives a blank styled chart with no legend rather than empty axes.
    if (rows.count() == 0) {
        auto *chart = new QChart;
        styleChart(chart);
        chart->legend()->setVisible(false);
        return chart;
    }
    switch (view) {
    case View::SalesByMonth:
    case View::SalesByMan:
    case View::SalesByGoods:
    case View::SalesByProvince: return barChart(rows, {{"Amount", QStringLiteral("成交金额(元)")}});
    case View::SalesByIndustry: return pieChart(rows, "Amount");
    case View::QuotesToTrades:
        return barChart(rows, {{"Quotes", QStringLiteral("报价次数")}, {"Trades", QStringLiteral("成交笔数")}});
    case View::FollowsByWeek: return weeklyChart(rows);
    case View::AfterSalesByMonth:
        return barChart(rows, {{"Visits", QStringLiteral("回访次数")},
                               {"Tells", QStringLiteral("投诉次数")},
                               {"OpenTells", QStringLiteral("未处理投诉")}});
    case View::CustomersByIndustry:
    case View::CustomersByKind:
    case View::CustomersBySource: return pieChart(rows, "Cnt");
    case View::CustomersByProvince:
    case View::NewCustomersByMonth: return barChart(rows, {{"Cnt", QStringLiteral("客户数")}});
    }
    // Reached only for a View value outside the listed cases, and returns a plain chart.
    return new QChart;
}

} // namespace stats
