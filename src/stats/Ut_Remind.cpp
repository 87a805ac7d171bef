/*
 * Shows three read-only reminder lists, each a RecordSet on its own tab, filled from the stats
 * statements: open complaints, customers not followed up lately, and main contacts with birthdays
 * coming soon. The follow-up day count lives in the user settings. Editing it validates the new
 * value, stores it and reloads all three lists. The constructor fixes the tab order, and
 * updateCaptions() and OpenCurrent() rely on it. HasEntries() asks the same question cheaply
 * through the probes, without loading any list.
 */
#include "Ut_Remind.h"

#include "DM.h"
#include "Dialogs.h"
#include "Routines.h"
#include "StatQueries.h"
#include "Styling.h"
#include "UserSettings.h"

#include <QDate>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

// Used when the stored setting is missing, not a number or out of range.
constexpr int kDefaultDays = 30;
constexpr int kMaxDays = 3650;
const char *const kDaysKey = "Remind/FollowDays";

// The customer manager's tabs that each list leads to.
constexpr int kTellTab = 5;
constexpr int kFollowTab = 0;
constexpr int kLinkManTab = 1;

using Col = DataGrid::Column;

} // namespace

// An unreadable or out-of-range stored value falls back to the default rather than being clamped,
// so a stored 0 gives 30.
int TFrm_Remind::FollowDays()
{
    bool ok = false;
    const int days = UserSettings()->value(QLatin1String(kDaysKey), kDefaultDays).toInt(&ok);
    return ok && days >= 1 && days <= kMaxDays ? days : kDefaultDays;
}

void TFrm_Remind::SetFollowDays(int days)
{
    // Clamps rather than rejects: 5000 is stored as 3650.
    UserSettings()->setValue(QLatin1String(kDaysKey), std::clamp(days, 1, kMaxDays));
}

bool TFrm_Remind::HasEntries()
{
    // Stops at the first probe that finds a row.
    for (const stats::Statement &probe : stats::reminderProbes(QDate::currentDate(), FollowDays()))
        if (HasRecord(sConnStr, probe.sql, probe.params))
            return true;
    return false;
}

TFrm_Remind::TFrm_Remind(QWidget *parent) : TfrmDialog(parent)
{
    setObjectName(QStringLiteral("Frm_Remind"));
    setWindowTitle(QStringLiteral("今日提醒"));
    Label1->setText(QStringLiteral("今日提醒"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(860, 520);

    auto *layout = new QVBoxLayout(clientArea());
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(6);
    auto *bar = new StyledPanel(clientArea());
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(6, 3, 6, 3);
    RzEd_Days = named(new FramedEdit(bar), "RzEd_Days");
    RzEd_Days->setValidator(new QIntValidator(1, kMaxDays, RzEd_Days));
    RzEd_Days->setFixedWidth(50);
    RzEd_Days->setAlignment(Qt::AlignRight);
    RzEd_Days->setToolTip(QStringLiteral("多少天没有跟进的客户需要提醒，按回车生效"));
    RzEd_Days->setText(QString::number(FollowDays()));
    barLayout->addWidget(makeBuddyLabel(QStringLiteral("提醒超过"), RzEd_Days, bar));
    barLayout->addWidget(RzEd_Days);
    barLayout->addWidget(new QLabel(QStringLiteral("天没有跟进的在用客户"), bar));
    barLayout->addStretch(1);
    RzBit_Refresh = named(new GlyphButton(QStringLiteral("刷新"), bar), "RzBit_Refresh");
    barLayout->addWidget(RzBit_Refresh);
    layout->addWidget(bar);

    RzPageCtr_Remind = named(new PageControl(clientArea()), "RzPageCtr_Remind");
    layout->addWidget(RzPageCtr_Remind, 1);
    // set is taken by reference so the lambda fills the member pointer. Tabs start with empty text
    // for updateCaptions() to name. The three calls below fix tab indexes 0, 1 and 2.
    auto addList = [&](const char *setName, const char *gridName, const QList<Col> &cols, RecordSet *&set) {
        set = new RecordSet(this);
        set->setObjectName(QString::fromLatin1(setName));
        auto *grid = named(new DataGrid, gridName);
        grid->setColumns(cols);
        grid->setReadOnly(true);
        grid->setFindEnabled(true);
        grid->setFooterVisible(true);
        grid->setFrozenColumns(1);
        grid->setToolTip(QStringLiteral("双击可以在客户管理中打开该客户"));
        grid->setDataSet(set);
        connect(grid, &DataGrid::doubleClicked, this, &TFrm_Remind::OpenCurrent);
        RzPageCtr_Remind->addTab(grid, QString());
        return grid;
    };
    const QColor tip = style::kInfoTip;
    DBGrid_Tell = addList("Ado_Tell", "DBGrid_Tell",
                          {{QStringLiteral("CustomName"), QStringLiteral("客户名称"), 180, true, DataGrid::Footer::Text,
                            QStringLiteral("合计"), tip},
                           {QStringLiteral("TellDate"), QStringLiteral("投诉日期"), 80, true, DataGrid::Footer::Count},
                           {QStringLiteral("TellContent"), QStringLiteral("投诉主题"), 160, true},
                           {QStringLiteral("EnterTainer"), QStringLiteral("接待人员"), 70, true},
                           {QStringLiteral("DoResult"), QStringLiteral("投诉结果"), 140, false},
                           {QStringLiteral("DoDate"), QStringLiteral("处理日期"), 80, true},
                           {QStringLiteral("DoMan"), QStringLiteral("处理人员"), 70, true}},
                          Ado_Tell);
    DBGrid_Follow = addList(
        "Ado_Follow", "DBGrid_Follow",
        {{QStringLiteral("CustomName"), QStringLiteral("客户名称"), 200, true, DataGrid::Footer::Text,
          QStringLiteral("合计"), tip},
         {QStringLiteral("LastFollow"), QStringLiteral("最后跟进"), 80, true, DataGrid::Footer::Count},
         {QStringLiteral("IdleDays"), QStringLiteral("未跟进天数"), 80, true},
         {QStringLiteral("salesMan"), QStringLiteral("业务员"), 70, true},
         {QStringLiteral("Tel"), QStringLiteral("联系电话"), 100, true},
         {QStringLiteral("Mobile"), QStringLiteral("手机"), 100, true},
         {QStringLiteral("CustomCode"), QStringLiteral("客户编号"), 110, true}},
        Ado_Follow);
    DBGrid_Birth = addList("Ado_Birth", "DBGrid_Birth",
                           {{QStringLiteral("CustomName"), QStringLiteral("客户名称"), 180, true,
                             DataGrid::Footer::Text, QStringLiteral("合计"), tip},
                            {QStringLiteral("linkMan"), QStringLiteral("联系人"), 80, true, DataGrid::Footer::Count},
                            {QStringLiteral("job"), QStringLiteral("职务"), 70, true},
                            {QStringLiteral("BirthdayOn"), QStringLiteral("生日"), 80, true},
                            {QStringLiteral("DaysLeft"), QStringLiteral("还有几天"), 70, true},
                            {QStringLiteral("birthday"), QStringLiteral("出生年月"), 80, true},
                            {QStringLiteral("officeTel"), QStringLiteral("办公电话"), 100, true},
                            {QStringLiteral("Moible"), QStringLiteral("移动电话"), 100, true}},
                           Ado_Birth);

    RzBit_Open = named(new GlyphButton(QStringLiteral("查看客户")), "RzBit_Open");
    RzBit_Open->setToolTip(QStringLiteral("在客户管理中打开当前行的客户"));
    addFooterButton(RzBit_Open);

    // The button goes through the same validation and saving as Enter, so an edited but
    // unconfirmed day count is applied before reloading.
    connect(RzBit_Refresh, &QPushButton::clicked, this, [this] { RzEd_DaysDone(); });
    connect(RzBit_Open, &QPushButton::clicked, this, &TFrm_Remind::OpenCurrent);
    RzEd_Days->installEventFilter(this);
    // Counts shown while a list streams are replaced by final ones once it finishes fetching.
    for (RecordSet *set : {Ado_Tell, Ado_Follow, Ado_Birth})
        connect(set, &RecordSet::fetchFinished, this, &TFrm_Remind::updateCaptions);
    updateCaptions();
    FormCreate();
}

void TFrm_Remind::FormShow()
{
    Refresh();
}

void TFrm_Remind::Refresh()
{
    // The day count comes from settings, not from the edit field. Each set is closed before its
    // SQL and values are replaced, then reopened.
    const QDate today = QDate::currentDate();
    const QList<QPair<RecordSet *, stats::Statement>> lists = {
        {Ado_Tell, stats::openComplaints()},
        {Ado_Follow, stats::staleCustomers(today, FollowDays())},
        {Ado_Birth, stats::comingBirthdays(today)},
    };
    for (const auto &l : lists)
        Guarded(this, [&] {
            l.first->close();
            l.first->setSql(l.second.sql, l.second.params);
            l.first->open();
        });
    updateCaptions();
}

void TFrm_Remind::updateCaptions()
{
    const QList<QPair<RecordSet *, QString>> tabs = {
        {Ado_Tell, QStringLiteral("未处理的投诉")},
        {Ado_Follow, QStringLiteral("久未跟进的客户")},
        {Ado_Birth, QStringLiteral("近7天过生日的主要联系人")},
    };
    for (int t = 0; t < tabs.size(); ++t) {
        RecordSet *set = tabs[t].first;
        QString caption = tabs[t].second;
        // While a set is fetching, its count covers only the rows loaded so far and is marked with
        // a plus. A set that is not open keeps the bare title.
        if (set->isOpen())
            caption += set->isFetching() ? QStringLiteral(" (%1+)").arg(set->recordCount())
                                         : QStringLiteral(" (%1)").arg(set->recordCount());
        RzPageCtr_Remind->setTabText(t, caption);
    }
}

void TFrm_Remind::RzEd_DaysDone()
{
    bool ok = false;
    const int days = RzEd_Days->text().trimmed().toInt(&ok);
    // The validator still lets through intermediate text such as an empty field, so the range is
    // checked again here. On bad input the field goes back to the stored value.
    if (!ok || days < 1 || days > kMaxDays) {
        MsgBox(this, QStringLiteral("请输入1到%1之间的天数！").arg(kMaxDays), QStringLiteral("提示"),
               QMessageBox::Information);
        RzEd_Days->setText(QString::number(FollowDays()));
        RzEd_Days->setFocus();
        return;
    }
    SetFollowDays(days);
    Refresh();
}

void TFrm_Remind::OpenCurrent()
{
    const int tab = RzPageCtr_Remind->currentIndex();
    RecordSet *set = tab == 0 ? Ado_Tell : tab == 1 ? Ado_Follow : Ado_Birth;
    if (!set->isOpen() || set->isEmpty() || set->recNo() < 0)
        return;
    // Every list selects CustomCode. The manager tab matches the list: complaints, follow-ups or
    // contacts.
    sChosenCode = set->fieldText(QStringLiteral("CustomCode"));
    iChosenTab = tab == 0 ? kTellTab : tab == 1 ? kFollowTab : kLinkManTab;
    emit customerChosen(sChosenCode, iChosenTab);
}

bool TFrm_Remind::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == RzEd_Days && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Return and keypad Enter both apply the value. Returning true keeps the key from reaching
        // the edit.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            RzEd_DaysDone();
            return true;
        }
    }
    return TfrmDialog::eventFilter(watched, event);
}
