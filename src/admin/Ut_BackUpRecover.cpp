/*
 * Backs up and restores the program's database through the db::Engine chosen by sConnStr. On show
 * the shared connection is closed, and once the window is on screen the database is compacted
 * where the engine allows it. Backups go as dated .mdb files into the folder in RzEd_BackUpPath. A
 * restore keeps a copy of the current database and then replaces it with the chosen file. m_busy
 * is raised for the opening compaction and for every RunLongWork, and while it is set the window
 * refuses to close and both action buttons do nothing. Closing reopens the shared connection and
 * passes sSafetyCopy to the engine along with it.
 */
#include "Ut_BackUpRecover.h"

#include "DM.h"
#include "Db.h"
#include "Dialogs.h"
#include "Engine.h"
#include "LongWork.h"
#include "ProgramDatabase.h"
#include "SafeFile.h"
#include "Styling.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QScreen>
#include <QSqlQuery>
#include <QTimer>
#include <QVBoxLayout>
#include <cerrno>
#include <memory>
#include <optional>
#include <sys/stat.h>

TFrm_BackUpRecover *Frm_BackUpRecover = nullptr;
// Milliseconds before a long work's progress dialog shows. It is static, so every instance shares
// it.
int TFrm_BackUpRecover::iProgressDelay = 400;

namespace {

const QColor kPaleYellow(255, 255, 225);

// "备份失败!" / "恢复失败!" with the reason on a line of its own, when known.
QString FailureText(const QString &first, const QString &reason)
{
    // An empty reason gives the first line alone, with no trailing newline.
    return reason.isEmpty() ? first : first + QLatin1Char('\n') + reason;
}

} // namespace

TFrm_BackUpRecover::TFrm_BackUpRecover(QWidget *parent) : TfrmDialog(parent)
{
    Frm_BackUpRecover = this;
    setWindowTitle(QString());
    Label1->setText(QStringLiteral("数据备份、恢复管理"));
    Panel2->hide(); // closed by its close box alone
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    // Full size also where no window manager honours the maximise request.
    if (QScreen *s = parent ? parent->screen() : QGuiApplication::primaryScreen())
        setGeometry(s->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);

    RzPageControl1 = named(new PageControl(clientArea()), "RzPageControl1");
    auto *outer = new QVBoxLayout(clientArea());
    outer->setContentsMargins(8, 8, 8, 8);
    outer->addWidget(RzPageControl1);

    auto bigButton = [](const QString &caption, const QString &hint, QWidget *owner, const char *name) {
        auto *b = named(new GlyphButton(caption, owner), name);
        b->setFont(style::uiFont(18, true));
        b->setMinimumSize(180, 48);
        if (!hint.isEmpty())
            b->setToolTip(hint);
        return b;
    };
    // Builds one tab. Row 0 holds the read-only path field and its browse button, row 1 the given
    // action button, and row 2 a grey note spanning two columns. field and browse are references
    // to the member pointers, so the lambda fills those members in.
    auto page = [&](const char *name, const QString &caption, const QString &label, FramedEdit *&field,
                    const char *fieldName, GlyphButton *&browse, const char *browseName, const QString &browseHint,
                    GlyphButton *&action, const char *noteName, const QString &noteText) {
        auto *sheet = named(new QWidget, name);
        RzPageControl1->addTab(sheet, caption);
        field = named(new FramedEdit(sheet), fieldName);
        field->setReadOnly(true);
        field->setMinimumWidth(420);
        browse = named(new GlyphButton(QStringLiteral("浏览"), sheet), browseName);
        browse->setToolTip(browseHint);
        browse->setMinimumSize(75, 25);
        auto *grid = new QGridLayout(sheet);
        grid->setContentsMargins(40, 40, 40, 40);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(24);
        grid->addWidget(makeBuddyLabel(label, field, sheet), 0, 0);
        grid->addWidget(field, 0, 1);
        grid->addWidget(browse, 0, 2);
        // The action buttons were made without a parent; adding them to the sheet's grid reparents
        // them onto the sheet.
        grid->addWidget(action, 1, 1, Qt::AlignLeft);
        auto *note = named(new QLabel(noteText, sheet), noteName);
        note->setWordWrap(true);
        QPalette p = note->palette();
        p.setColor(QPalette::WindowText, QColor(90, 90, 90));
        note->setPalette(p);
        grid->addWidget(note, 2, 1, 1, 2);
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(3, 1);
        grid->setRowStretch(3, 1);
        return sheet;
    };
    // The action button must exist before page() places it, so it is made first.
    RzBit_BackUP = bigButton(QStringLiteral("备份数据"), QStringLiteral("开始备份数据"), nullptr, "RzBit_BackUP");
    TabSheet1 = page("TabSheet1", QStringLiteral("数据备份"), QStringLiteral("备份路径："), RzEd_BackUpPath,
                     "RzEd_BackUpPath", RzBit_OpenPath, "RzBit_OpenPath", QStringLiteral("选择备份路径"), RzBit_BackUP,
                     "Lbl_BackUpNote",
                     QStringLiteral("每次备份都是数据库的一个压缩副本，以备份时的日期和时间命名"
                                    "（例如 2024-03-15_142530.mdb），保存在上面的文件夹中。"));
    RzBit_Recover = bigButton(QStringLiteral("恢复数据"), QString(), nullptr, "RzBit_Recover");
    TabSheet2 = page("TabSheet2", QStringLiteral("数据恢复"), QStringLiteral("恢复文件："), RzEd_Recover,
                     "RzEd_Recover", RzBit_OpenFile, "RzBit_OpenFile", QStringLiteral("选择恢复文件"), RzBit_Recover,
                     "Lbl_RecoverNote",
                     QStringLiteral("只接受本程序完好的数据库文件。恢复之前，当前的数据库先保存到备份文件夹中，"
                                    "名为“恢复前_日期_时间.mdb”，需要时可以再恢复它。"));
    RzPageControl1->setCurrentIndex(0);

    connect(RzBit_OpenPath, &QPushButton::clicked, this, &TFrm_BackUpRecover::RzBit_OpenPathClick);
    connect(RzBit_BackUP, &QPushButton::clicked, this, &TFrm_BackUpRecover::RzBit_BackUPClick);
    connect(RzBit_OpenFile, &QPushButton::clicked, this, &TFrm_BackUpRecover::RzBit_OpenFileClick);
    connect(RzBit_Recover, &QPushButton::clicked, this, &TFrm_BackUpRecover::RzBit_RecoverClick);
    FormCreate();
}

TFrm_BackUpRecover::~TFrm_BackUpRecover()
{
    if (Frm_BackUpRecover == this)
        Frm_BackUpRecover = nullptr;
}

void TFrm_BackUpRecover::FormCreate()
{
    TfrmDialog::FormCreate();
    // The walk shows read-only edits disabled; the paths stay pale yellow and
    // readable.
    for (FramedEdit *field : {RzEd_BackUpPath, RzEd_Recover}) {
        QPalette p = field->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            p.setColor(group, QPalette::Base, kPaleYellow);
            p.setColor(group, QPalette::Text, p.color(QPalette::Active, QPalette::WindowText));
        }
        field->setPalette(p);
    }
}

QString TFrm_BackUpRecover::DatabaseFile()
{
    // A path under the program folder; sAppPath is joined as it stands, with no separator added.
    return sAppPath + QStringLiteral("Data/") + QStringLiteral("Kesh_CRM.mdb");
}

QString TFrm_BackUpRecover::BackupName(const QString &folder, const QString &prefix)
{
    // Example: folder "bk" with prefix "恢复前_" at 9:05:07 gives "bk/恢复前_<date>_090507.mdb". Two
    // names made within the same second are equal.
    return folder + QLatin1Char('/') + prefix
           + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss")) + QStringLiteral(".mdb");
}

void TFrm_BackUpRecover::FormShow()
{
    m_busy = true; // until the compaction is done
    if (frm_DM)
        frm_DM->closeConnection();
    // Each show resets the backup folder to backupData under the program folder, replacing any
    // earlier choice.
    RzEd_BackUpPath->setText(sAppPath + QStringLiteral("backupData"));
    // Compacted once the window is on the screen, so that its progress shows
    // over it.
    QTimer::singleShot(0, this, &TFrm_BackUpRecover::CompactOnOpening);
}

void TFrm_BackUpRecover::CompactOnOpening()
{
    db::Engine *engine = &db::Engine::forConnStr(sConnStr);
    if (!engine->canCompact()) { // a server keeps its own tables in order
        m_busy = false;
        return;
    }
    // A compaction that cannot be done leaves the database as it was; nothing to report.
    Guarded(this,
            [&] { RunLongWork(QStringLiteral("正在压缩数据库，请稍候……"), [engine] { return engine->compact(); }); });
    // The compaction's result is not read: whether it succeeds or fails, m_busy is cleared here
    // and the window becomes usable.
    m_busy = false;
}

bool TFrm_BackUpRecover::RunLongWork(const QString &label, std::function<bool()> work)
{
    // ended clears m_busy when LongWork reports the end of the work; the catch below clears it
    // when run throws.
    LongWork::Options options;
    options.title = QApplication::applicationName();
    options.showAfterMs = iProgressDelay;
    options.ended = [this] { m_busy = false; };
    // Raised before run, so that closeEvent and both action buttons refuse while the work runs.
    m_busy = true;
    try {
        // The WorkControl is ignored, so the work takes no part in cancelling or reporting
        // progress.
        return LongWork::run(
            this, label, [&](WorkControl &) { return work(); }, options);
    } catch (...) {
        m_busy = false;
        return false;
    }
}

void TFrm_BackUpRecover::closeEvent(QCloseEvent *event)
{
    // The work under way must finish first.
    if (m_busy) {
        // Ignoring the event keeps the window open; the user can close it again once the work is
        // done.
        event->ignore();
        return;
    }
    TfrmDialog::closeEvent(event);
}

void TFrm_BackUpRecover::RzBit_OpenPathClick()
{
    Guarded(this, [&] {
        // The dialog starts in the folder now shown, and an empty result keeps the old path.
        const QString folder = ChooseFolder(this, QStringLiteral("选择备份路径"), RzEd_BackUpPath->text().trimmed());
        if (!folder.isEmpty())
            RzEd_BackUpPath->setText(QDir::toNativeSeparators(folder));
    });
}

void TFrm_BackUpRecover::RzBit_OpenFileClick()
{
    Guarded(this, [&] {
        // The file dialog starts in the backup folder, where backups and the pre-restore copies
        // are written.
        const QString file = ChooseOpenFile(this, QStringLiteral("选择恢复文件"), RzEd_BackUpPath->text().trimmed(),
                                            QStringLiteral("数据文件(*.mdb);;所有文件(*.*)"));
        if (!file.isEmpty())
            RzEd_Recover->setText(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()));
    });
}

void TFrm_BackUpRecover::RzBit_BackUPClick()
{
    if (m_busy)
        return;
    Guarded(this, [&] {
        const QString folder = RzEd_BackUpPath->text().trimmed();
        // reason is shared between this scope and the lambda passed to RunLongWork, so the
        // engine's message can still be read here afterwards. MakeFolder and backup both write
        // their failure text into it.
        auto reason = std::make_shared<QString>();
        bool ok = MakeFolder(folder, reason.get());
        if (ok) {
            const QString target = BackupName(folder);
            db::Engine *engine = &db::Engine::forConnStr(sConnStr);
            ok = RunLongWork(QStringLiteral("正在备份数据，请稍候……"),
                             [target, engine, reason] { return engine->backup(target, reason.get()); });
        }
        if (ok)
            MsgBox(this, QStringLiteral("备份成功!!"), QApplication::applicationName(), QMessageBox::NoIcon,
                   QMessageBox::Ok);
        else
            MsgBox(this, FailureText(QStringLiteral("备份失败!"), *reason), QStringLiteral("错误"),
                   QMessageBox::Critical, QMessageBox::Ok);
    });
}

void TFrm_BackUpRecover::RzBit_RecoverClick()
{
    if (m_busy)
        return;
    // A restore replaces the operators and their rights too.
    std::optional<DbError> unreadable;
    // Right "30": a false result with unreadable still empty means the right is simply missing.
    // With an error set, the rights could not be read at all.
    if (!HasRight(QStringLiteral("30"), &unreadable)) {
        if (!unreadable) {
            MsgBox(this, QStringLiteral("你没有用户管理的权限！"), QStringLiteral("提示"), QMessageBox::Information);
        } else {
            // Rights that cannot be read: the database is held or failing,
            // and could not be replaced either.
            MsgBox(this,
                   FailureText(QStringLiteral("恢复失败!"),
                               db::isInUse(*unreadable) ? db::databaseInUseSentence() : unreadable->message()),
                   QStringLiteral("错误"), QMessageBox::Critical);
        }
        return;
    }
    // The confirmation comes before the file check, so a missing file is reported only after the
    // user answers Yes.
    if (MsgBox(this, QStringLiteral("你确定要恢复当前数据吗？请慎重！！！"), QStringLiteral("警告"),
               QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (RzEd_Recover->text().isEmpty()) {
        MsgBox(this, QStringLiteral("请选择要恢复的数据!"), QStringLiteral("提示"), QMessageBox::Information);
        return;
    }
    Guarded(this, [&] {
        const QString folder = RzEd_BackUpPath->text().trimmed();
        db::RestoreRequest request;
        request.source = RzEd_Recover->text();
        request.keepFolder = folder;
        // The pre-restore copy goes into the backup folder, named like a backup with the prefix
        // "恢复前_". Only the file name is passed here; the folder is passed separately.
        request.keepName = QFileInfo(BackupName(folder, QStringLiteral("恢复前_"))).fileName();
        // Where the engine has no folder of its own for the chosen file's
        // copy, it goes beside the database file, whose folder the next
        // start clears of leftovers (in team mode it may be missing).
        const QString dataFolder = QFileInfo(DatabaseFile()).absolutePath();
        request.scratchFolder = QFileInfo(dataFolder).isDir() ? dataFolder : folder;
        auto kept = std::make_shared<QString>();
        auto reason = std::make_shared<QString>();
        db::Engine *engine = &db::Engine::forConnStr(sConnStr);
        // request, kept and reason are captured by value. kept and reason are shared pointers, so
        // whatever the engine writes through them is read below.
        const bool ok = RunLongWork(QStringLiteral("正在恢复数据，请稍候……"), [engine, request, kept, reason] {
            return engine->restore(request, kept.get(), reason.get());
        });
        if (ok) {
            // Stored for ReopenConnection, which passes it to reopenAfterRestore when the window
            // closes.
            sSafetyCopy = *kept;
            MsgBox(this, QStringLiteral("恢复成功!"), QStringLiteral("提法"), QMessageBox::Information);
        } else {
            MsgBox(this, FailureText(QStringLiteral("恢复失败!"), *reason), QStringLiteral("错误"),
                   QMessageBox::Critical);
        }
    });
}

void TFrm_BackUpRecover::FormClose()
{
    // The base close runs first, then the shared connection is reopened.
    TfrmDialog::FormClose();
    ReopenConnection();
}

void TFrm_BackUpRecover::ReopenConnection()
{
    if (!frm_DM)
        return;
    // sSafetyCopy is empty when no restore has succeeded in this window. The first callback opens
    // the shared connection and returns it for the engine to test; the second callback closes it
    // again.
    try {
        // After a restore the database in place passes the same test as the
        // file taken in did; should it not, what the restore replaced goes
        // back, so that the program keeps working.
        db::Engine::forConnStr(sConnStr).reopenAfterRestore(
            sSafetyCopy,
            [] {
                frm_DM->openConnection();
                return frm_DM->ADOConnection();
            },
            [] { frm_DM->closeConnection(); });
    } catch (const DbError &e) {
        // A DbError is reported against the parent widget, since this window is closing; other
        // exceptions are not caught here.
        ShowError(parentWidget(), e.message());
    }
}
