#include "Login.h"

#include "AppSettings.h"
#include "DM.h"
#include "Db.h"
#include "DbLog.h"
#include "Dialogs.h"
#include "GuiRoutines.h"
#include "Password.h"
#include "Styling.h"
#include "Ut_ServerSet.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSqlQuery>
#include <QWindow>

TFrm_Login::TFrm_Login(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("系统登录"));
    setFixedSize(447, 282);

    Image2 = new Picture(QStringLiteral(":/images/login.png"), this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(0, 0, 447, 282);
    Image2->setMouseTracking(true);
    Image2->installEventFilter(this);

    QPalette white;
    white.setColor(QPalette::WindowText, Qt::white);
    RzCmb_WorkID = new DropDown(this, false);
    RzCmb_WorkID->setObjectName(QStringLiteral("RzCmb_WorkID"));
    RzCmb_WorkID->setGeometry(279, 108, 121, 22);
    ed_Password = new FramedEdit(this);
    ed_Password->setObjectName(QStringLiteral("ed_Password"));
    ed_Password->setGeometry(279, 141, 121, 22);
    ed_Password->setEchoMode(QLineEdit::Password);
    // As the fields that set a password: keys typed past 20 characters are
    // dropped there, so they must be dropped here too.
    ed_Password->setMaxLength(20);
    ed_Password->installEventFilter(this);
    // No blank reaches the password, however it is entered.
    InstallCharFilter(ed_Password, [](QLineEdit *, QChar &ch) {
        if (ch == QLatin1Char(' '))
            ch = QChar(0);
    });

    Label2 = makeBuddyLabel(QStringLiteral("姓  名："), RzCmb_WorkID, this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setPalette(white);
    Label2->move(225, 112);
    Label3 = makeBuddyLabel(QStringLiteral("口  令："), ed_Password, this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setPalette(white);
    Label3->move(225, 144);

    RzBit_Login = new GlyphButton(QStringLiteral("登录"), this);
    RzBit_Login->setObjectName(QStringLiteral("RzBit_Login"));
    RzBit_Login->setGeometry(231, 173, 75, 25);
    RzBit_Cancel = new GlyphButton(QStringLiteral("取消"), this);
    RzBit_Cancel->setObjectName(QStringLiteral("RzBit_Cancel"));
    RzBit_Cancel->setGeometry(328, 173, 75, 25);

    RzBit_Server = new GlyphButton(QStringLiteral("服务器设置"), this);
    RzBit_Server->setObjectName(QStringLiteral("RzBit_Server"));
    RzBit_Server->setToolTip(QStringLiteral("选择多人共用的数据库服务器"));
    // Apart from the login itself: in the corner, on the line of the footer.
    RzBit_Server->setGeometry(351, 250, 80, 22);

    setTabOrder(RzBit_Cancel, RzBit_Login);
    setTabOrder(RzBit_Login, ed_Password);
    setTabOrder(ed_Password, RzCmb_WorkID);

    connect(RzCmb_WorkID, &DropDown::changedByUser, this, &TFrm_Login::RzCmb_WorkIDChange);
    connect(RzBit_Login, &QPushButton::clicked, this, &TFrm_Login::RzBit_LoginClick);
    connect(RzBit_Cancel, &QPushButton::clicked, this, &TFrm_Login::RzBit_CancelClick);
    connect(RzBit_Server, &QPushButton::clicked, this, &TFrm_Login::RzBit_ServerClick);
}

void TFrm_Login::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        if (QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        FormShow();
    }
}

void TFrm_Login::FormShow()
{
    iErrCount = 0;
    style::setButtonColor(RzBit_Cancel, style::kLoginButton);
    style::setButtonColor(RzBit_Login, style::kLoginButton);
    style::setButtonColor(RzBit_Server, style::kLoginButton);
    // Every operator logs in as themselves; the administrator comes first and
    // is selected, so that Enter with the initial password still logs in.
    FillCombo(sConnStr,
              QStringLiteral("select UserCode,username from D_UserManage "
                             "order by case when UserCode='admin' then 0 else 1 end, IFSys desc, UserCode"),
              RzCmb_WorkID);
    ed_Password->setText(QString::fromLatin1(kInitialPassword));
    RzBit_Login->setFocus();
}

void TFrm_Login::RzCmb_WorkIDChange()
{
    // The initial password filled in is the administrator's: what the
    // operator types next must not be appended to it.
    ed_Password->clear();
    ed_Password->setFocus();
}

void TFrm_Login::RzBit_LoginClick()
{
    const QString code = RzCmb_WorkID->value();
    if (RzCmb_WorkID->count() == 0)
        return;
    // The login reports no database errors: the window simply stays.
    try {
        db::PrivateConnection connection(sConnStr);
        QSqlQuery q = db::exec(connection.db(), QStringLiteral("select * from D_UserManage  where UserCode=?"), {code});
        while (q.next()) {
            if (!VerifyPassword(ed_Password->text(), q.value(QStringLiteral("password")).toString())) {
                MsgBox(this, QStringLiteral("输入口令错误"), QStringLiteral("警告"), QMessageBox::Information);
                ed_Password->setFocus();
                if (++iErrCount == 3) {
                    MsgBox(this, QStringLiteral("你已经多次输错口令，系统将自动关闭"), QStringLiteral("警告"),
                           QMessageBox::Critical);
                    halt();
                    return;
                }
            } else {
                sUserCode = code.trimmed();
                sUserName = q.value(QStringLiteral("username")).toString().trimmed();
                ifLogin = true;
                accept();
                return;
            }
        }
    } catch (...) {
        dblog::traceFailure("login", QStringLiteral("select"));
    }
}

void TFrm_Login::RzBit_ServerClick()
{
    if (!EditServerSettings(this))
        return;
    RzCmb_WorkID->clear();
    // The database the new settings name replaces the one open now; when it
    // cannot be opened the operator has been told and may try again.
    if (frm_DM && frm_DM->DataModuleCreate(sAppPath))
        FormShow();
}

void TFrm_Login::RzBit_CancelClick()
{
    halt();
}

void TFrm_Login::halt()
{
    RequestTermination();
    done(QDialog::Rejected);
}

void TFrm_Login::closeEvent(QCloseEvent *event)
{
    if (!ifLogin)
        RequestTermination();
    QDialog::closeEvent(event);
}

void TFrm_Login::keyPressEvent(QKeyEvent *event)
{
    // Esc does not close the login, and Enter presses only the focused button.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto *button = qobject_cast<QPushButton *>(focusWidget()))
            button->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFrm_Login::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ed_Password && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            RzBit_Login->setFocus(); // a second Enter logs in
            return true;
        }
    }
    if (watched == Image2 && event->type() == QEvent::MouseMove) {
        // Dragging the picture moves the borderless window.
        auto *mouse = static_cast<QMouseEvent *>(event);
        if ((mouse->buttons() & Qt::LeftButton) && windowHandle())
            windowHandle()->startSystemMove();
    }
    return QDialog::eventFilter(watched, event);
}
