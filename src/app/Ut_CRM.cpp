/*
 * Builds the main window: a top band with the "系统" menu button, six large buttons and two
 * clickable banners, a client area below it, and a three-panel status bar, then connects every
 * menu action and button to its handler. FormCreate must run before the window is shown, since it
 * runs the login. The first showEvent then calls FormShow once, which puts the customer manager
 * into the client area, routes HintTracker's hints to the status bar and may queue the reminder
 * list. Most handlers run a dialog modally; the reminder list alone stays open without blocking
 * and is tracked through m_remind.
 */
#include "Ut_CRM.h"

#include "DM.h"
#include "Dialogs.h"
#include "HintTracker.h"
#include "Login.h"
#include "MakerInfo.h"
#include "Styling.h"
#include "Ut_AreaSet.h"
#include "Ut_BackUpRecover.h"
#include "Ut_CustomInfo.h"
#include "Ut_CustomManage.h"
#include "Ut_DictSet.h"
#include "Ut_ManageUser.h"
#include "Ut_ModiPassWord.h"
#include "Ut_Remind.h"
#include "Ut_Statistics.h"

#include <QApplication>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Each band button is 79×62 and starts at y = -1, so it spans the whole 61-pixel panel plus one
// pixel above it. Lefts step by 77 while widths are 79, so neighbours overlap by two pixels:
// 76..154 and 153..231, for example.
GlyphButton *bandButton(const QString &caption, int left, QWidget *parent, const char *name)
{
    auto *b = new GlyphButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(left, -1, 79, 62);
    b->setFont(style::uiFont(13, true));
    b->setFlat(false);
    return b;
}
} // namespace

TFrm_CRM::TFrm_CRM(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Frm_CRM"));
    setWindowTitle(QStringLiteral("Varoke客户资源管理系统(CRM)"));
    resize(862, 472);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The panel's height is fixed while the client area is added with stretch 1, so resizing the
    // window only changes the client area.
    RzPanel_TOp = new StyledPanel(central);
    RzPanel_TOp->setObjectName(QStringLiteral("RzPanel_TOp"));
    RzPanel_TOp->setFixedHeight(61);
    layout->addWidget(RzPanel_TOp);

    RzMenuButton1 = new MenuButton(QStringLiteral("系统"), RzPanel_TOp);
    RzMenuButton1->setObjectName(QStringLiteral("RzMenuButton1"));
    RzMenuButton1->setGeometry(-1, -1, 79, 62);
    RzMenuButton1->setFont(style::uiFont(13, true));
    RzMenuButton1->setAutoRaise(false);
    RzBitBtn1 = bandButton(QStringLiteral("增加客户"), 76, RzPanel_TOp, "RzBitBtn1");
    RzBitBtn2 = bandButton(QStringLiteral("删除客户"), 153, RzPanel_TOp, "RzBitBtn2");
    RzBit_2 = bandButton(QStringLiteral("备份恢复"), 230, RzPanel_TOp, "RzBit_2");
    RzBit_1 = bandButton(QStringLiteral("退出系统"), 307, RzPanel_TOp, "RzBit_1");
    RzBit_Stat = bandButton(QStringLiteral("统计分析"), 384, RzPanel_TOp, "RzBit_Stat");
    RzBit_Remind = bandButton(QStringLiteral("今日提醒"), 461, RzPanel_TOp, "RzBit_Remind");
    RzBit_Stat->setToolTip(QStringLiteral("按月份、业务员、产品、行业和省份统计销售、报价、业务活动和客户"));
    RzBit_Remind->setToolTip(QStringLiteral("未处理的投诉、久未跟进的客户和近期过生日的主要联系人"));

    // The banners are placed absolutely and reach past the initial 862-pixel width (img2 spans
    // 540..1005, img1 starts at 1007), so they come fully into view only as the window widens.
    img2 = new Picture(QStringLiteral(":/images/banner_site.png"), RzPanel_TOp);
    img2->setObjectName(QStringLiteral("img2"));
    img2->setGeometry(540, 0, 466, 60);
    img2->setCursor(Qt::PointingHandCursor);
    img2->setToolTip(maker::kSiteHint);
    img1 = new Picture(QStringLiteral(":/images/banner_shop.png"), RzPanel_TOp);
    img1->setObjectName(QStringLiteral("img1"));
    img1->setGeometry(1007, 1, 140, 60);
    img1->setCursor(Qt::PointingHandCursor);
    img1->setToolTip(maker::kShopHint);

    ClientArea = new QWidget(central);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    auto *clientLayout = new QVBoxLayout(ClientArea);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ClientArea, 1);
    setCentralWidget(central);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N_UserManage = PopupMenu1->addAction(QStringLiteral("用户管理 "));
    N_ModiPassWord = PopupMenu1->addAction(QStringLiteral("修改密码"));
    N7 = PopupMenu1->addSeparator();
    mniN_DictSet = PopupMenu1->addAction(QStringLiteral("数据字典"));
    N9 = PopupMenu1->addAction(QStringLiteral("地区设置"));
    N10 = PopupMenu1->addSeparator();
    mniN_BackData = PopupMenu1->addAction(QStringLiteral("数据备份"));
    N11 = PopupMenu1->addSeparator();
    N_Stat = PopupMenu1->addAction(QStringLiteral("统计分析"));
    N_Remind = PopupMenu1->addAction(QStringLiteral("今日提醒"));
    // addAction and addSeparator return unnamed actions, so the object names are set here
    // afterwards from the table.
    const QList<QPair<QAction *, const char *>> names = {{N_UserManage, "N_UserManage"},
                                                         {N_ModiPassWord, "N_ModiPassWord"},
                                                         {N7, "N7"},
                                                         {mniN_DictSet, "mniN_DictSet"},
                                                         {N9, "N9"},
                                                         {N10, "N10"},
                                                         {mniN_BackData, "mniN_BackData"},
                                                         {N11, "N11"},
                                                         {N_Stat, "N_Stat"},
                                                         {N_Remind, "N_Remind"}};
    for (const auto &n : names)
        n.first->setObjectName(QString::fromLatin1(n.second));
    RzMenuButton1->setDropMenu(PopupMenu1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // The contact line's %1 is filled with the application's version.
    StatusPanel0 = new QLabel(maker::kContactLine.arg(QCoreApplication::applicationVersion()), StatusBar1);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setFixedWidth(300);
    StatusPanel1 = new QLabel(StatusBar1);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1->setFixedWidth(200);
    StatusPanel2 = new QLabel(StatusBar1);
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    StatusPanel2->setMinimumWidth(50);
    StatusBar1->addWidget(StatusPanel0);
    StatusBar1->addWidget(StatusPanel1);
    // Panels 0 and 1 have fixed widths, and stretch 1 gives panel 2, the hint, whatever width is
    // left.
    StatusBar1->addWidget(StatusPanel2, 1);
    setStatusBar(StatusBar1);

    connect(N_UserManage, &QAction::triggered, this, &TFrm_CRM::N_UserManageClick);
    connect(N_ModiPassWord, &QAction::triggered, this, &TFrm_CRM::N_ModiPassWordClick);
    connect(mniN_DictSet, &QAction::triggered, this, &TFrm_CRM::mniN_DictSetClick);
    connect(N9, &QAction::triggered, this, &TFrm_CRM::N9Click);
    connect(mniN_BackData, &QAction::triggered, this, &TFrm_CRM::mniN_BackDataClick);
    // The band buttons for backup, statistics and reminders share their handlers with the matching
    // menu items, so both paths behave the same.
    connect(RzBit_2, &QPushButton::clicked, this, &TFrm_CRM::mniN_BackDataClick);
    connect(RzBitBtn1, &QPushButton::clicked, this, &TFrm_CRM::RzBitBtn1Click);
    connect(RzBitBtn2, &QPushButton::clicked, this, &TFrm_CRM::RzBitBtn2Click);
    connect(RzBit_1, &QPushButton::clicked, this, &TFrm_CRM::RzBit_1Click);
    connect(img2, &Picture::clicked, this, &TFrm_CRM::img2Click);
    connect(img1, &Picture::clicked, this, &TFrm_CRM::img1Click);
    connect(N_Stat, &QAction::triggered, this, &TFrm_CRM::N_StatClick);
    connect(RzBit_Stat, &QPushButton::clicked, this, &TFrm_CRM::N_StatClick);
    connect(N_Remind, &QAction::triggered, this, &TFrm_CRM::N_RemindClick);
    connect(RzBit_Remind, &QPushButton::clicked, this, &TFrm_CRM::N_RemindClick);
}

// The login runs before the window is styled; both an Accepted result and a set ifLogin are
// needed. The inner scope destroys the dialog, a child of this window, before the styling walk.
bool TFrm_CRM::FormCreate()
{
    {
        TFrm_Login login(this);
        const int result = login.exec();
        if (result != QDialog::Accepted || !ifLogin)
            return false;
    }
    style::applyWindowWalk(this);
    return true;
}

void TFrm_CRM::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // m_shown limits FormShow to the first show, so later shows, such as a restore from minimised,
    // do not add a second customer manager.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TFrm_CRM::FormShow()
{
    style::setBackground(RzPanel_TOp, style::kBackgroundBlue);
    // UniqueConnection keeps one connection to the hint signal even if this line runs again.
    connect(HintTracker::instance(), &HintTracker::hintChanged, this, &TFrm_CRM::DisplayHint, Qt::UniqueConnection);
    auto *manager = new TFrm_CustomManage(ClientArea);
    ClientArea->layout()->addWidget(manager);
    manager->show();
    // An empty hint puts the default text into the hint panel.
    DisplayHint(QString());
    StatusPanel1->setText(QStringLiteral("当前操作员：") + sUserName);
    // Over the main window once it is up.
    if (ifRemindAfterLogin)
        QTimer::singleShot(0, this, [this] {
            // The operator is already busy in another window: no pop-up.
            if (QApplication::activeModalWidget())
                return;
            // any stays false when HasEntries fails inside Guarded, so a failed check opens no
            // list.
            bool any = false;
            Guarded(this, [&] { any = TFrm_Remind::HasEntries(); });
            if (any)
                N_RemindClick();
        });
}

void TFrm_CRM::DisplayHint(const QString &hint)
{
    // A hint of only whitespace counts as empty and shows the default text.
    if (!hint.trimmed().isEmpty())
        StatusPanel2->setText(QStringLiteral("友情提示：") + hint);
    else
        StatusPanel2->setText(QStringLiteral("友情提示：VarokeCRM管理系统"));
}

void TFrm_CRM::N_UserManageClick()
{
    // Right "30" guards user management; without it the operator only gets a message.
    if (!HasRight(QStringLiteral("30"))) {
        MsgBox(this, QStringLiteral("你没有用户管理的权限！"), QStringLiteral("提示"), QMessageBox::Information);
        return;
    }
    (new TFrm_ManageUser(this))->exec();
}

void TFrm_CRM::N_ModiPassWordClick()
{
    (new TFrm_ModiPassWord(this))->exec();
}

void TFrm_CRM::mniN_DictSetClick()
{
    (new TFrm_DictSet(this))->exec();
}

void TFrm_CRM::N9Click()
{
    (new TFrm_AreaSet(this))->exec();
}

void TFrm_CRM::mniN_BackDataClick()
{
    (new TFrm_BackUpRecover(this))->exec();
    // The window had the shared connection closed, and the lists with it.
    if (Frm_CustomManage && frm_DM && frm_DM->isConnected()) {
        Frm_CustomManage->RzBit_RefreshClick();
        // m_remind holds a plain QWidget, so it is cast back to reach Refresh. A list that has
        // since been destroyed is skipped, because the QPointer is null.
        if (auto *remind = qobject_cast<TFrm_Remind *>(m_remind.data()))
            remind->Refresh();
    }
}

void TFrm_CRM::RzBitBtn1Click()
{
    // Right "01" guards adding customers.
    if (!HasRight(QStringLiteral("01"))) {
        MsgBox(this, QStringLiteral("你没有增加客户的权限！"), QStringLiteral("提示"), QMessageBox::Information);
        return;
    }
    // The QPointer becomes null if the editor is destroyed while exec runs, so its fields are read
    // only when it still exists. A non-empty sOpenCustomID opens that customer in the manager.
    QPointer<TFrm_CustomInfo> editor = new TFrm_CustomInfo(this);
    editor->ifAdd = true;
    editor->exec();
    if (editor && !editor->sOpenCustomID.isEmpty() && Frm_CustomManage)
        Frm_CustomManage->EditCustomer(editor->sOpenCustomID);
}

void TFrm_CRM::RzBitBtn2Click()
{
    // No is the default button, so pressing Enter does not delete anything.
    if (MsgBox(this, QStringLiteral("确定要删除当前客户吗？如果删除将删除与客户相关的所有信息！！！"),
               QStringLiteral("提示"), QMessageBox::Information, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (!Frm_CustomManage)
        return;
    RecordSet *list = Frm_CustomManage->Ado_CustomInfo;
    // A closed or empty list has no current customer, so nothing is deleted.
    if (!list->isOpen() || list->isEmpty())
        return;
    // The database removes the customer's records with it: thousands for a
    // long-standing customer, so the operator sees that it is working (and
    // any error after the cursor is back).
    Guarded(this, [&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Restore's destructor restores the cursor on every way out of the lambda, including an
        // exception from deleteRecord, before Guarded handles the error.
        struct Restore {
            ~Restore() { QApplication::restoreOverrideCursor(); }
        } restore;
        list->deleteRecord();
        // Closing and reopening reloads the list from the database, so the deleted customer
        // disappears.
        list->close();
        list->open();
    });
}

void TFrm_CRM::RzBit_1Click()
{
    // Any answer other than No ends the program.
    if (MsgBox(this, QStringLiteral("你确定要离开系统吗?"), QStringLiteral("提示"), QMessageBox::Information,
               QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::No)
        TerminateApplication();
}

void TFrm_CRM::img2Click()
{
    OpenUrl(maker::kSiteUrl);
}

void TFrm_CRM::img1Click()
{
    OpenUrl(maker::kShopUrl);
}

void TFrm_CRM::N_StatClick()
{
    auto *window = new TFrm_Statistics(this);
    window->exec();
}

void TFrm_CRM::N_RemindClick()
{
    // m_remind is null once the list window has been destroyed, so a new list is created.
    // Otherwise the open one is brought forward, and at most one list exists at a time.
    if (m_remind) {
        m_remind->raise();
        m_remind->activateWindow();
        return;
    }
    // Not modal: the operator works through the list while it stays open.
    auto *remind = new TFrm_Remind(this);
    connect(remind, &TFrm_Remind::customerChosen, this, &TFrm_CRM::ShowRemindedCustomer);
    m_remind = remind;
    remind->show();
}

void TFrm_CRM::ShowRemindedCustomer(const QString &customCode, int tab)
{
    if (!Frm_CustomManage)
        return;
    if (!Frm_CustomManage->ShowCustomer(customCode, tab)) {
        // The message is parented on the reminder list while it is open, so it appears over the
        // window the operator clicked in.
        MsgBox(m_remind ? m_remind.data() : static_cast<QWidget *>(this),
               QStringLiteral("没有找到该客户，可能已被删除。"), QStringLiteral("提示"), QMessageBox::Information);
        return;
    }
    // After the customer is shown, the main window is brought over the reminder list.
    raise();
    activateWindow();
}
