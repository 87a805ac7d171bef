#include "DM.h"

#include "AppSettings.h"
#include "Db.h"
#include "DbLog.h"
#include "Dialogs.h"
#include "Password.h"
#include "RecordSet.h"
#include "SafeFile.h"
#include "ServerRows.h"
#include "Styling.h"
#include "UserSettings.h"
#include "WaitCursor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QSqlQuery>
#include <QThread>
#include <QTranslator>

QString sUserCode = QStringLiteral("admin");
QString sUserName = QStringLiteral("管理员");
bool ifLogin = false;
QString sAppPath;
QString sConnStr;

Tfrm_DM *frm_DM = nullptr;

namespace {
bool terminationRequested = false;

// A file that begins as an SQLite database does: when SQLite then calls it
// damaged, it is a damaged database, not a foreign file.
bool looksLikeSqliteFile(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3", 16);
}

// The date indexes that the statistics and the reminder list rely on.
// data/schema.sql makes them in a new database; a file made before them gets
// them at start-up (a one-time wait on a large file).  Only indexes are
// added, never a row or a column; a file that cannot take them (read-only)
// still opens, its lists only run slower.
const struct {
    const char *name;
    const char *sql;
} kDateIndexes[] = {
    {"IX_CustomFollow_CodeDate",
     "CREATE INDEX IF NOT EXISTS IX_CustomFollow_CodeDate ON T_CustomFollow (CustomCode, FollowDate)"},
    {"IX_CustomFollow_FollowDate",
     "CREATE INDEX IF NOT EXISTS IX_CustomFollow_FollowDate ON T_CustomFollow (FollowDate, FollowMan)"},
    {"IX_CustomGoodsOffer_OfferDate",
     "CREATE INDEX IF NOT EXISTS IX_CustomGoodsOffer_OfferDate ON T_CustomGoodsOffer (OfferDate)"},
    {"IX_CustomBuyGoods_BuyDate", "CREATE INDEX IF NOT EXISTS IX_CustomBuyGoods_BuyDate ON T_CustomBuyGoods (BuyDate)"},
    {"IX_CustomReturnCall_RCDate",
     "CREATE INDEX IF NOT EXISTS IX_CustomReturnCall_RCDate ON T_CustomReturnCall (RCDate)"},
    {"IX_CustomTell_TellDate", "CREATE INDEX IF NOT EXISTS IX_CustomTell_TellDate ON T_CustomTell (TellDate)"},
    {"IX_CustomTell_Open", "CREATE INDEX IF NOT EXISTS IX_CustomTell_Open ON T_CustomTell (TellDate) "
                           "WHERE (DoResult is null or trim(DoResult)='' or DoDate is null or trim(DoDate)='')"},
};

void ensureDateIndexes(const QSqlDatabase &connection)
{
    QStringList have;
    QSqlQuery present(connection);
    if (present.exec(QStringLiteral("select name from sqlite_master where type='index'")))
        while (present.next())
            have << present.value(0).toString();
    present.finish(); // no read of the schema open while it changes
    bool waiting = false;
    for (const auto &index : kDateIndexes) {
        if (have.contains(QLatin1String(index.name)))
            continue;
        if (!waiting && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QApplication::setOverrideCursor(Qt::WaitCursor); // seconds on a large file, once
            waiting = true;
        }
        QSqlQuery q(connection);
        q.exec(QString::fromLatin1(index.sql));
    }
    if (waiting)
        QApplication::restoreOverrideCursor();
}
} // namespace

bool HasRight(const QString &code)
{
    return HasRight(code, nullptr);
}

bool HasRight(const QString &code, std::optional<DbError> *failure)
{
    try {
        db::PrivateConnection connection(sConnStr);
        QSqlQuery q = db::exec(connection.db(),
                               QStringLiteral("select Power, IFSys from D_UserManage where UserCode=?"), {sUserCode});
        if (!q.next())
            return false;
        if (q.value(1).toString() == QLatin1String("1") || sUserCode.trimmed() == QLatin1String("admin"))
            return true;
        return q.value(0).toString().contains(QLatin1Char('$') + code + QLatin1Char(';'));
    } catch (const DbError &e) {
        if (failure)
            *failure = e;
        return false;
    } catch (...) {
        return false;
    }
}

Tfrm_DM::Tfrm_DM(QObject *parent) : QObject(parent)
{
    if (!frm_DM)
        frm_DM = this;
}

Tfrm_DM::~Tfrm_DM()
{
    closeConnection();
    if (frm_DM == this)
        frm_DM = nullptr;
}

db::ServerSettings StoredServerSettings()
{
    const std::unique_ptr<QSettings> settings = UserSettings();
    settings->beginGroup(QStringLiteral("Server"));
    db::ServerSettings s;
    s.host = settings->value(QStringLiteral("Host")).toString();
    s.port = settings->value(QStringLiteral("Port"), 5432).toInt();
    s.database = settings->value(QStringLiteral("Database")).toString();
    s.user = settings->value(QStringLiteral("User")).toString();
    return s;
}

void StoreServerSettings(const db::ServerSettings &s)
{
    const std::unique_ptr<QSettings> settings = UserSettings();
    settings->remove(QStringLiteral("Server"));
    if (s.isValid()) {
        settings->beginGroup(QStringLiteral("Server"));
        settings->setValue(QStringLiteral("Host"), s.host);
        settings->setValue(QStringLiteral("Port"), s.port);
        settings->setValue(QStringLiteral("Database"), s.database);
        settings->setValue(QStringLiteral("User"), s.user);
    }
    settings->sync();
}

QString ProgramConnStr(const QString &programFolder)
{
    const db::ServerSettings server = StoredServerSettings();
    if (server.isValid())
        return db::connStrForServer(server);
    return db::connStrForFile(QDir::cleanPath(programFolder) + QStringLiteral("/Data/Kesh_CRM.mdb"));
}

bool Tfrm_DM::DataModuleCreate(const QString &programFolder)
{
    return DataModuleCreate(programFolder, ProgramConnStr(programFolder));
}

// An empty server database gets the program's tables when the operator
// agrees.  False: it stays as it is.  A database that holds anything (also
// tables this role may not read) is never offered.
static bool offerToPrepare(const QSqlDatabase &connection)
{
    if (!db::serverDatabaseObjects(connection).isEmpty())
        return false;
    if (MsgBox(nullptr, QStringLiteral("服务器上的数据库“%1”是空的。现在在其中建立本程序的表吗？").arg(connection.databaseName()),
               QStringLiteral("提示"), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    db::prepareServer(connection, HashPassword(QString::fromLatin1(kInitialPassword)));
    return true;
}

bool Tfrm_DM::DataModuleCreate(const QString &programFolder, const QString &connStr)
{
    sUserCode = QStringLiteral("admin");
    sUserName = QStringLiteral("管理员");
    ifLogin = false;
    sAppPath = QDir::cleanPath(programFolder) + QLatin1Char('/');
    // What a program killed while writing left in the program's folders.
    for (const char *folder : {"Data", "backupData"})
        RemoveStaleTempFiles(sAppPath + QLatin1String(folder));
    const bool server = db::isServerConnStr(connStr);
    const QString file = db::fileOfConnStr(connStr);
    try {
        closeConnection();
        QSqlDatabase connection = db::open(connStr, QString::fromLatin1(db::kSharedConnection));
        try {
            db::verifySchema(connection);
        } catch (const DbError &) {
            if (!server || !offerToPrepare(connection))
                throw;
            db::verifySchema(connection);
        }
        if (!server)
            ensureDateIndexes(connection);
        sConnStr = db::reportedConnStr(connection);
    } catch (const DbError &e) {
        dblog::traceFailure("start-up", QStringLiteral("open"));
        db::closeAndRemove(QString::fromLatin1(db::kSharedConnection));
        // A server that cannot be reached, or refuses, says why.
        if (server) {
            ShowError(nullptr, e);
            return false;
        }
        // A damaged database, or a driver on another SQLite, is told as such:
        // checking the configuration would not help.
        if (e.code() == db::kLibraryMismatch || (!server && db::isDamaged(e.code()) && looksLikeSqliteFile(file)))
            ShowError(nullptr, e);
        else
            MsgBox(nullptr, QStringLiteral("数据库连接失败,请检查配置文件！"), QStringLiteral("提示"),
                   QMessageBox::NoIcon, QMessageBox::Ok);
        return false;
    }
    RecordSet::setBackgroundErrorHandler([](const QString &message) { ShowError(nullptr, message); });
    return true;
}

QSqlDatabase Tfrm_DM::ADOConnection() const
{
    return QSqlDatabase::database(QString::fromLatin1(db::kSharedConnection), false);
}

bool Tfrm_DM::isConnected() const
{
    return ADOConnection().isOpen();
}

void Tfrm_DM::closeConnection()
{
    RecordSet::closeAllOnConnection(QString::fromLatin1(db::kSharedConnection));
    db::closeAndRemove(QString::fromLatin1(db::kSharedConnection));
    ServerReader::closeIdle();
}

void Tfrm_DM::openConnection()
{
    closeConnection();
    const QSqlDatabase connection = db::open(sConnStr, QString::fromLatin1(db::kSharedConnection));
    // A restored older file may lack the date indexes; a server gets the
    // ones of the schema when it is prepared and keeps them on a restore.
    if (!db::isServerConnStr(sConnStr))
        ensureDateIndexes(connection);
}

void InitApplication(QApplication &app)
{
    QApplication::setOrganizationName(QString::fromLatin1(kOrganisationName));
    QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QApplication::setApplicationVersion(QStringLiteral(VAROKE_VERSION));
    // Before anything reads a setting; what cannot be moved now stays in
    // the old file and is moved at the next start.
    if (!MigrateUserSettings())
        qWarning("VarokeCRM: the settings of an earlier version could not be moved into %s",
                 qPrintable(UserSettings()->fileName()));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/app_icon.png")));
    style::applyApplicationLook(app);
    ShowWaitCursorDuringWrites();
    // Qt's own buttons and dialogs speak Chinese too ("确定", "是", "否").
    auto *qtTexts = new QTranslator(&app);
    if (qtTexts->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                      QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtTexts);
}

void TerminateApplication()
{
    terminationRequested = true;
    // exit() also stops every event loop started later, so only call it
    // while one is running.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void RequestTermination()
{
    terminationRequested = true;
}

bool TerminationRequested()
{
    return terminationRequested;
}

void ClearTerminationRequest()
{
    terminationRequested = false;
}
