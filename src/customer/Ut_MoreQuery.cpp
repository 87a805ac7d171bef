/*
 * Collects combined search conditions for customers and turns them into a text of clauses that the
 * caller appends to its own query. FormShow fills the drop-downs each time the dialog is shown,
 * and choosing a province refills the city list. Pressing the confirm button builds sWhere, sets
 * ifOK and closes. An item value of "0" marks a drop-down that adds no condition.
 */
#include "Ut_MoreQuery.h"

#include "CustomerLists.h"
#include "DM.h"
#include "GuiRoutines.h"
#include "SqlText.h"
#include "Styling.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

// The fields sit in a grid with two label and field pairs per row; the name field spans three
// columns.
TFrm_MoreQuery::TFrm_MoreQuery(QWidget *parent) : TfrmDialog(parent)
{
    setWindowTitle(QStringLiteral("多条件查询客户信息"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    Label1->setText(QStringLiteral("选择多项目组合进行查询"));
    setClientSize(404, 323);

    QWidget *area = clientArea();
    auto combo = [area](const char *name) {
        // The combo helper makes fixed-choice drop-downs named after their members.
        auto *c = new DropDown(area, false); // only the listed items can be chosen
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    RzEd_CustomName = new FramedEdit(area);
    RzEd_CustomName->setObjectName(QStringLiteral("RzEd_CustomName"));
    RzEd_Spell = new FramedEdit(area);
    RzEd_Spell->setObjectName(QStringLiteral("RzEd_Spell"));
    RzEd_Spell->setUpperCase(true);
    RzCmb_HYCD = combo("RzCmb_HYCD");
    RzCmb_SSHY = combo("RzCmb_SSHY");
    RzCmb_KHLY = combo("RzCmb_KHLY");
    RzCmb_Prov = combo("RzCmb_Prov");
    RzCmb_City = combo("RzCmb_City");
    RzCmb_KHLX = combo("RzCmb_KHLX");
    RzCmb_YWY = combo("RzCmb_YWY");
    RzGrp_ifUse = new StyledGroupBox(QStringLiteral("客户状态"), area);
    RzGrp_ifUse->setObjectName(QStringLiteral("RzGrp_ifUse"));
    RzRb_All = new QRadioButton(QStringLiteral("全部客户"), RzGrp_ifUse);
    RzRb_Normal = new QRadioButton(QStringLiteral("正常"), RzGrp_ifUse);
    RzRb_Stopped = new QRadioButton(QStringLiteral("停用"), RzGrp_ifUse);
    RzRb_All->setChecked(true);
    auto *states = new QHBoxLayout(RzGrp_ifUse);
    states->addWidget(RzRb_All);
    states->addWidget(RzRb_Normal);
    states->addWidget(RzRb_Stopped);

    auto *outer = new QVBoxLayout(area);
    outer->setContentsMargins(14, 10, 14, 6);
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(8);
    outer->addLayout(grid);
    // A pair at column col puts its right-aligned label in grid column col*2 and the field in
    // col*2+1: cell(2, 1, …) uses columns 2 and 3.
    auto cell = [&](int row, int col, const QString &label, QWidget *w, int span = 1) {
        grid->addWidget(makeBuddyLabel(label, w, area), row, col * 2, Qt::AlignRight);
        grid->addWidget(w, row, col * 2 + 1, 1, span);
    };
    cell(0, 0, QStringLiteral("客户名称"), RzEd_CustomName, 3);
    cell(1, 0, QStringLiteral("拼音助记"), RzEd_Spell);
    cell(1, 1, QStringLiteral("活跃程序"), RzCmb_HYCD);
    cell(2, 0, QStringLiteral("所属行业"), RzCmb_SSHY);
    cell(2, 1, QStringLiteral("客户来源"), RzCmb_KHLY);
    cell(3, 0, QStringLiteral("所属省份"), RzCmb_Prov);
    cell(3, 1, QStringLiteral("所属地市"), RzCmb_City);
    cell(4, 0, QStringLiteral("客户类型"), RzCmb_KHLX);
    cell(4, 1, QStringLiteral("业务员"), RzCmb_YWY);
    grid->addWidget(RzGrp_ifUse, 5, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    outer->addStretch(1);

    RzBitBtn1 = new GlyphButton(QStringLiteral("确定"));
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    RzBitBtn1->setToolTip(QStringLiteral("确定选择当前组合条件"));
    addFooterButton(RzBitBtn1);

    setTabChain({RzBtn_Exit, RzBitBtn1, RzEd_CustomName, RzCmb_KHLY, RzCmb_SSHY, RzCmb_KHLX, RzCmb_Prov, RzCmb_City,
                 RzCmb_YWY, RzCmb_HYCD, RzEd_Spell, RzRb_All});

    connect(RzCmb_Prov, &DropDown::changedByUser, this, &TFrm_MoreQuery::RzCmb_ProvChange);
    connect(RzBitBtn1, &QPushButton::clicked, this, &TFrm_MoreQuery::RzBitBtn1Click);
    FormCreate();
}

TFrm_MoreQuery::~TFrm_MoreQuery() = default;

void TFrm_MoreQuery::FillLists()
{
    // The city list gets its own placeholder, valued "0" and selected, so no city condition is
    // added until a province fills the list.
    FillCustomerLists({RzCmb_KHLY, RzCmb_SSHY, RzCmb_KHLX, RzCmb_YWY, RzCmb_HYCD, RzCmb_Prov}, QStringLiteral("0"));
    RzCmb_City->insertItemWithValue(0, QStringLiteral("-选择城市-"), QStringLiteral("0"));
    RzCmb_City->setCurrentIndex(0);
}

void TFrm_MoreQuery::FormShow()
{
    FillLists();
    style::setBackground(RzGrp_ifUse, style::kBackgroundBlue);
}

void TFrm_MoreQuery::RzCmb_ProvChange()
{
    // Each province change refills the city list from the chosen province.
    FillCityList(RzCmb_Prov, RzCmb_City);
}

void TFrm_MoreQuery::RzBitBtn1Click()
{
    // Each clause starts with " and ", so the result extends an existing condition and stays empty
    // when nothing is chosen. The name and spell use LikeContains for a contains match.
    sWhere.clear();
    const QString name = RzEd_CustomName->text().trimmed();
    if (!name.isEmpty())
        sWhere += QStringLiteral(" and ") + LikeContains(QStringLiteral("CustomName"), name);
    const QString spell = RzEd_Spell->text().trimmed();
    if (!spell.isEmpty())
        sWhere += QStringLiteral(" and ") + LikeContains(QStringLiteral("Spell"), spell);
    const QList<QPair<DropDown *, const char *>> conditions = {
        {RzCmb_HYCD, " and ActiveDegree="}, {RzCmb_SSHY, " and TradeName="},  {RzCmb_KHLY, " and CustomSource="},
        {RzCmb_Prov, " and BelongProv="},   {RzCmb_City, " and BelongCity="}, {RzCmb_KHLX, " and CustomKind="},
        {RzCmb_YWY, " and salesMan="}};
    // A drop-down adds a condition only when its value is not "0", and then compares the field
    // with the item's shown text through QuotedStr, not with its value.
    for (const auto &c : conditions)
        if (c.first->value() != QLatin1String("0"))
            sWhere += QLatin1String(c.second) + QuotedStr(c.first->text().trimmed());
    // Choosing all customers adds no status condition.
    if (RzRb_Normal->isChecked())
        sWhere += QStringLiteral(" and ifUse=True");
    else if (RzRb_Stopped->isChecked())
        sWhere += QStringLiteral(" and ifUse=False");
    // ifOK becomes true only through this button; closing the dialog any other way leaves it
    // unchanged.
    ifOK = true;
    close();
}
