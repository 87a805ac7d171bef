#pragma once
// The drop-downs that classify a customer, filled alike wherever a customer
// is entered or searched for.

#include <QString>

class DropDown;

struct CustomerLists {
    DropDown *source;   // D_KHLY
    DropDown *industry; // D_SSHY
    DropDown *kind;     // D_KHLX
    DropDown *salesman; // D_YWY
    DropDown *activity; // D_HYCD
    DropDown *province; // provinces of the area tree
};

// Each dictionary list behind its placeholder (value "0"), then the provinces
// behind "-选择省份-" with `provinceValue` as the placeholder's value.
void FillCustomerLists(const CustomerLists &lists, const QString &provinceValue);

// The cities of the province `province` shows, behind "-选择城市-" (value
// "0").  A placeholder or a typed name that is no province has no cities.
void FillCityList(const DropDown *province, DropDown *city);
