/*
 * Fills the drop-downs that classify a customer, from the dictionary tables and the area tree,
 * through the shared connection. FillCityList reads the province drop-down's value, so the
 * provinces must be filled before it runs.
 */
#include "CustomerLists.h"

#include "Controls.h"
#include "DM.h"
#include "GuiRoutines.h"
#include "SqlText.h"

void FillCustomerLists(const CustomerLists &lists, const QString &provinceValue)
{
    // Each dictionary list pairs a drop-down with its dictionary kind and its placeholder.
    // DictListSql builds the statement for that kind.
    const struct {
        DropDown *combo;
        const char *kind;
        const char *placeholder;
    } dictionary[] = {
        {lists.source, "D_KHLY", "-其它-"},   {lists.industry, "D_SSHY", "-其它行业-"},
        {lists.kind, "D_KHLX", "-其它-"},     {lists.salesman, "D_YWY", "-选择业务员-"},
        {lists.activity, "D_HYCD", "-其它-"},
    };
    for (const auto &d : dictionary)
        FillList(sConnStr, DictListSql(QString::fromLatin1(d.kind)), d.combo, QString::fromUtf8(d.placeholder));
    FillList(sConnStr, QStringLiteral("select ID,AreaName from D_AreaTree where PerNo=0"), lists.province,
             QStringLiteral("-选择省份-"), provinceValue);
}

void FillCityList(const DropDown *province, DropDown *city)
{
    // The value is an area ID that stands unquoted in the statement.
    const QString v = province->value();
    // The placeholder value "0" and anything that is not an integer leave the city list empty
    // instead of reaching the statement.
    if (IsSqlInteger(v) && v != QLatin1String("0"))
        FillCombo(sConnStr, QStringLiteral("select ID,AreaName from D_AreaTree where PerNo=") + v, city);
    else
        city->clear();
    // The placeholder is inserted after the fill, so it comes first in both branches, and then it
    // is selected.
    city->insertItemWithValue(0, QStringLiteral("-选择城市-"), QStringLiteral("0"));
    city->setCurrentIndex(0);
}
