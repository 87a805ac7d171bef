/*
 * Lets the logged-in operator, identified by sUserCode, change their own password. RzBit_OKClick
 * reads the stored hash with storedHash, verifies the typed current password against it, compares
 * the two new entries, asks for confirmation and writes the new hash with storeHash; each helper
 * opens its own db::PrivateConnection for just that statement. A failed read, a missing row or an
 * update that changes no row all end in the same message from reportFailure. On success the window
 * closes. FormShow puts sUserName into the name label each time the window is shown.
 */
#include "Ut_ModiPassWord.h"

#include "AppSettings.h"
#include "DM.h"
#include "Db.h"
#include "Dialogs.h"
#include "Password.h"
#include "RecordSet.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QSqlQuery>
#include <QVBoxLayout>
#include <optional>

// Set by the constructor and cleared by the destructor, but only while it still points at this
// window.
TFrm_ModiPassWord *Frm_ModiPassWord = nullptr;

namespace {

// The stored password hash of an operator; nothing when there is no such row.
// Throws DbError when the table cannot be read.
std::optional<QString> storedHash(const QString &userCode)
{
    db::PrivateConnection connection(sConnStr);
    QSqlQuery q = db::exec(connection.db(), QStringLiteral("select PassWord from D_UserManage where UserCode=?"),
                           {userCode});
    // A missing row gives nullopt, which is kept apart from a stored empty hash.
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

// Sets an operator's password hash; the number of rows changed.  Throws
// DbError when the statement fails.
int storeHash(const QString &userCode, const QString &hash)
{
    // A list still loading would hold a read lock that blocks this write.
    RecordSet::completePendingFetches();
    db::PrivateConnection connection(sConnStr);
    QSqlQuery q = db::exec(connection.db(), QStringLiteral("update D_UserManage set [passWord]=? where UserCode=?"),
                           {hash, userCode});
    // The caller treats 0 as failure, which is what an update matching no UserCode returns.
    return q.numRowsAffected();
}

} // namespace

TFrm_ModiPassWord::TFrm_ModiPassWord(QWidget *parent) : TfrmDialog(parent)
{
    Frm_ModiPassWord = this;
    setObjectName(QStringLiteral("Frm_ModiPassWord"));
    setWindowTitle(QString());
    Label1->setText(QStringLiteral("修改密码"));
    setClientSize(400, 260);

    QWidget *area = clientArea();
    auto make = [area](auto *w, const char *name) {
        w->setParent(area);
        return named(w, name);
    };
    RzLab_UserName = make(new QLabel, "RzLab_UserName");
    QPalette red = RzLab_UserName->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    RzLab_UserName->setPalette(red);
    QFont larger = RzLab_UserName->font();
    larger.setPixelSize(16);
    larger.setBold(true);
    RzLab_UserName->setFont(larger);
    RzEd_Pass = make(new FramedEdit, "RzEd_Pass");
    RzEd_Pass->setMaxLength(20);
    RzEd_NewPass = make(new FramedEdit, "RzEd_NewPass");
    RzEd_NewPass->setMaxLength(20);
    RzEd_NewPassOk = make(new FramedEdit, "RzEd_NewPassOk");
    for (FramedEdit *e : {RzEd_Pass, RzEd_NewPass, RzEd_NewPassOk})
        e->setEchoMode(QLineEdit::Password);
    // Shows kInitialPassword next to the current-password field.
    RzLab_Initial = make(new QLabel(QStringLiteral("初始密码：") + QString::fromLatin1(kInitialPassword)),
                         "RzLab_Initial");

    auto *outer = new QVBoxLayout(area);
    outer->setContentsMargins(30, 16, 20, 10);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(12);
    outer->addLayout(grid);
    outer->addStretch(1);
    const QList<QPair<QString, QWidget *>> rows = {{QStringLiteral("用户名："), RzLab_UserName},
                                                   {QStringLiteral("原密码："), RzEd_Pass},
                                                   {QStringLiteral("新密码："), RzEd_NewPass},
                                                   {QStringLiteral("再确认一次："), RzEd_NewPassOk}};
    for (int r = 0; r < rows.size(); ++r) {
        grid->addWidget(makeBuddyLabel(rows[r].first, rows[r].second, area), r, 0, Qt::AlignRight);
        grid->addWidget(rows[r].second, r, 1);
    }
    // Column 2 of the current-password row, beside its edit.
    grid->addWidget(RzLab_Initial, 1, 2);
    grid->setColumnStretch(1, 1);
    for (FramedEdit *e : {RzEd_Pass, RzEd_NewPass, RzEd_NewPassOk})
        e->setMinimumWidth(160);

    RzBit_OK = new GlyphButton(QStringLiteral("修改"));
    RzBit_OK->setObjectName(QStringLiteral("RzBit_OK"));
    RzBit_OK->setToolTip(QStringLiteral("确定修改密码"));
    addFooterButton(RzBit_OK);

    setTabChain({RzEd_Pass, RzEd_NewPass, RzEd_NewPassOk, RzBit_OK, RzBtn_Exit});
    connect(RzBit_OK, &QPushButton::clicked, this, &TFrm_ModiPassWord::RzBit_OKClick);
    FormCreate();
}

TFrm_ModiPassWord::~TFrm_ModiPassWord()
{
    if (Frm_ModiPassWord == this)
        Frm_ModiPassWord = nullptr;
}

void TFrm_ModiPassWord::FormShow()
{
    RzLab_UserName->setText(sUserName);
    RzEd_Pass->setFocus();
}

void TFrm_ModiPassWord::reportFailure()
{
    MsgBox(this, QStringLiteral("密码修改不成功！"), QStringLiteral("错误"), QMessageBox::Critical);
}

void TFrm_ModiPassWord::RzBit_OKClick()
{
    Guarded(this, [&] {
        // The current password is checked against the table, never against
        // a copy kept in memory.
        std::optional<QString> stored;
        try {
            // Only DbError is caught here; it becomes the failure message, and any other exception
            // leaves this block.
            stored = storedHash(sUserCode);
        } catch (const DbError &) {
            reportFailure();
            return;
        }
        if (!stored) { // the operator's row is gone: nothing can be changed
            reportFailure();
            return;
        }
        // The typed current password is passed as entered, without trimming.
        if (!VerifyPassword(RzEd_Pass->text(), *stored)) {
            MsgBox(this, QStringLiteral("你输入的原密码不正确，请重新输入..."), QStringLiteral("提示"),
                   QMessageBox::Question);
            RzEd_Pass->setFocus();
            return;
        }
        // Both entries are compared trimmed, so "abc " and "abc" count as the same new password.
        const QString newPass = RzEd_NewPass->text().trimmed();
        if (newPass != RzEd_NewPassOk->text().trimmed()) {
            MsgBox(this, QStringLiteral("你输入的两次新密码不一样，请重新输入..."), QStringLiteral("提示"),
                   QMessageBox::Question);
            RzEd_NewPass->setFocus();
            return;
        }
        // Checked here, not as keys are typed: text also arrives pasted or set.
        if (HasUnusableBlank(RzEd_NewPass->text())) {
            MsgBox(this, QStringLiteral("新密码中不能有空格，请重新输入..."), QStringLiteral("提示"),
                   QMessageBox::Question);
            RzEd_NewPass->setFocus();
            return;
        }
        if (MsgBox(this, QStringLiteral("你确定要修改密码?"), QStringLiteral("提示"), QMessageBox::Question,
                   QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return;
        int changed = 0;
        try {
            // The hash is made from the trimmed text, the same value that was compared above.
            changed = storeHash(sUserCode, HashPassword(newPass));
        } catch (const DbError &) {
            // A statement that throws is treated like an update that changed no row.
            changed = 0;
        }
        // No row changed means the operator was deleted meanwhile: not a success.
        if (changed < 1) {
            reportFailure();
            return;
        }
        MsgBox(this, QStringLiteral("密码修改成功！"), QStringLiteral("提示"), QMessageBox::Question);
        // The window closes only after a successful update.
        close();
    });
}

bool TFrm_ModiPassWord::FormKeyPress(QKeyEvent *event)
{
    return EscClosesEnterMovesOn(event);
}
