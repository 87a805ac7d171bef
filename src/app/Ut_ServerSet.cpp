/*
 * A dialog for choosing the PostgreSQL server. The constructor builds five labelled fields, a note
 * and two footer buttons. FormShow fills the fields from the stored settings and never shows a
 * password. "确定" stores the typed settings only after a trial connection succeeds; "使用本机数据库"
 * stores empty settings and clears the password. Both of these accept the dialog, which is what
 * EditServerSettings reports as true.
 */
#include "Ut_ServerSet.h"

#include "DM.h"
#include "Db.h"
#include "Dialogs.h"
#include "GuiRoutines.h"
#include "Server.h"

#include <QGridLayout>
#include <QVBoxLayout>

TFrm_ServerSet::TFrm_ServerSet(QWidget *parent) : TfrmDialog(parent)
{
    setObjectName(QStringLiteral("Frm_ServerSet"));
    setWindowTitle(QStringLiteral("服务器设置"));
    Label1->setText(QStringLiteral("服务器设置"));
    setClientSize(440, 280);

    QWidget *area = clientArea();
    auto edit = [area](const char *name) { return named(new FramedEdit(area), name); };
    RzEd_Host = edit("RzEd_Host");
    RzEd_Port = edit("RzEd_Port");
    // Five characters allow values up to 99999, so RzBit_OKClick also rejects ports above 65535.
    RzEd_Port->setMaxLength(5);
    InstallNumericFilter(RzEd_Port, 2, 0);
    RzEd_DataBase = edit("RzEd_DataBase");
    RzEd_User = edit("RzEd_User");
    RzEd_PassWord = edit("RzEd_PassWord");
    RzEd_PassWord->setEchoMode(QLineEdit::Password);
    RzEd_PassWord->setToolTip(
        QStringLiteral("只在本次运行中使用，不保存。留空时使用 PostgreSQL 的密码文件（~/.pgpass）。"));
    RzLab_Note = named(new QLabel(QStringLiteral("设置保存在当前用户的配置中，密码不保存。"
                                                 "不使用服务器时，按“使用本机数据库”。"),
                                  area),
                       "RzLab_Note");
    RzLab_Note->setWordWrap(true);

    auto *outer = new QVBoxLayout(area);
    outer->setContentsMargins(30, 16, 20, 10);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    outer->addLayout(grid);
    outer->addWidget(RzLab_Note);
    outer->addStretch(1);
    const QList<QPair<QString, QWidget *>> rows = {{QStringLiteral("服务器："), RzEd_Host},
                                                   {QStringLiteral("端口："), RzEd_Port},
                                                   {QStringLiteral("数据库："), RzEd_DataBase},
                                                   {QStringLiteral("用户："), RzEd_User},
                                                   {QStringLiteral("密码："), RzEd_PassWord}};
    for (int r = 0; r < rows.size(); ++r) {
        grid->addWidget(makeBuddyLabel(rows[r].first, rows[r].second, area), r, 0, Qt::AlignRight);
        grid->addWidget(rows[r].second, r, 1);
    }
    grid->setColumnStretch(1, 1);

    RzBit_Local = named(new GlyphButton(QStringLiteral("使用本机数据库")), "RzBit_Local");
    RzBit_Local->setToolTip(QStringLiteral("不使用服务器，打开本机的数据库文件"));
    addFooterButton(RzBit_Local);
    RzBit_OK = named(new GlyphButton(QStringLiteral("确定")), "RzBit_OK");
    RzBit_OK->setToolTip(QStringLiteral("连接服务器并保存设置"));
    addFooterButton(RzBit_OK);

    // Tab order follows the fields top to bottom, then OK, Local and the inherited exit button.
    setTabChain({RzEd_Host, RzEd_Port, RzEd_DataBase, RzEd_User, RzEd_PassWord, RzBit_OK, RzBit_Local, RzBtn_Exit});
    connect(RzBit_OK, &QPushButton::clicked, this, &TFrm_ServerSet::RzBit_OKClick);
    connect(RzBit_Local, &QPushButton::clicked, this, &TFrm_ServerSet::RzBit_LocalClick);
    FormCreate();
}

void TFrm_ServerSet::FormShow()
{
    const db::ServerSettings s = StoredServerSettings();
    // Missing values fall back to localhost and 5432; for example, a stored port of 0 shows as
    // 5432.
    RzEd_Host->setText(s.host.isEmpty() ? QStringLiteral("localhost") : s.host);
    RzEd_Port->setText(QString::number(s.port > 0 ? s.port : 5432));
    RzEd_DataBase->setText(s.database);
    RzEd_User->setText(s.user);
    RzEd_Host->setFocus();
}

void TFrm_ServerSet::RzBit_OKClick()
{
    db::ServerSettings s;
    s.host = RzEd_Host->text().trimmed();
    // A port that is not a number gives 0 from toInt.
    s.port = RzEd_Port->text().trimmed().toInt();
    s.database = RzEd_DataBase->text().trimmed();
    s.user = RzEd_User->text().trimmed();
    if (!s.isValid() || s.port > 65535) {
        MsgBox(this, QStringLiteral("请填写服务器、端口、数据库和用户！"), QStringLiteral("提示"),
               QMessageBox::Information);
        return;
    }
    Guarded(this, [&] {
        // The password is set before the trial connection so that the connection uses it.
        db::setServerPassword(RzEd_PassWord->text());
        // Only settings that reach the server are kept; the fields stay as
        // typed when they do not.
        {
            // Opened and closed at once as a test. If it throws, Guarded handles the error and the
            // settings are neither stored nor accepted.
            db::PrivateConnection trial(db::connStrForServer(s));
        }
        StoreServerSettings(s);
        accept();
    });
}

void TFrm_ServerSet::RzBit_LocalClick()
{
    // Empty settings together with a cleared password stand for the local database file.
    StoreServerSettings({});
    db::setServerPassword(QString());
    accept();
}

bool EditServerSettings(QWidget *parent)
{
    auto *window = new TFrm_ServerSet(parent);
    // True after either OK or Local, since both accept; closing or the exit button give false.
    return window->exec() == QDialog::Accepted;
}
