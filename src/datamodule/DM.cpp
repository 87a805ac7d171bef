/*
 * Holds the process-wide session state (operator code and name, login flag, program folder,
 * connection string) and the data module that owns the one shared database connection.
 * DataModuleCreate resets that state, opens the shared connection through the engine its
 * connection string selects, checks or prepares the schema, and stores the engine's reported
 * string in sConnStr. HasRight and openConnection later reach the database through sConnStr.
 * InitApplication has to run before anything reads a setting. The termination functions share one
 * flag.
 */
#include "DM.h"

#include "AppSettings.h"
#include "Db.h"
#include "DbLog.h"
#include "Dialogs.h"
#include "Engine.h"
#include "Password.h"
#include "RecordSet.h"
#include "SafeFile.h"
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

// Start values until the login sets them; DataModuleCreate puts them back on each call.
QString sUserCode = QStringLiteral("admin");
QString sUserName = QStringLiteral("管理员");
bool ifLogin = false;
QString sAppPath;
QString sConnStr;

// The first Tfrm_DM constructed registers itself here, and its destructor clears it only if it is
// still the registered one.
Tfrm_DM *frm_DM = nullptr;

namespace {
// Set by TerminateApplication and RequestTermination, and cleared only by ClearTerminationRequest.
bool terminationRequested = false;
} // namespace

bool HasRight(const QString &code)
{
    return HasRight(code, nullptr);
}

// Each call opens a private connection on sConnStr and reads the operator's row again, so a change
// of rights shows at once.
bool HasRight(const QString &code, std::optional<DbError> *failure)
{
    try {
        db::PrivateConnection connection(sConnStr);
        QSqlQuery q = db::exec(connection.db(),
                               QStringLiteral("select Power, IFSys from D_UserManage where UserCode=?"), {sUserCode});
        if (!q.next())
            return false;
        // IFSys "1", or the code admin with its blanks trimmed, grants every right whatever Power
        // holds.
        if (q.value(1).toString() == QLatin1String("1") || sUserCode.trimmed() == QLatin1String("admin"))
            return true;
        // Rights are delimited as "$code;", so "01" matches "$01;" but not "$010;" or "$101;".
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
    // Port defaults to 5432 when the key is missing.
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
    // The whole group goes first, so an invalid setting leaves no stale host or user behind.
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

// An empty database gets the program's tables when the operator agrees
// (a server's: the file's are made with the program).  False: it stays as
// it is.
static bool offerToPrepare(db::Engine &engine, const QSqlDatabase &connection)
{
    if (!engine.canPrepare(connection))
        return false;
    if (MsgBox(
            nullptr,
            QStringLiteral("服务器上的数据库“%1”是空的。现在在其中建立本程序的表吗？").arg(connection.databaseName()),
            QStringLiteral("提示"), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    // A prepared database starts with the hashed initial password.
    engine.prepare(connection, HashPassword(QString::fromLatin1(kInitialPassword)));
    return true;
}

bool Tfrm_DM::DataModuleCreate(const QString &programFolder, const QString &connStr)
{
    // The session is reset before opening, so a second call (after the server settings were
    // corrected) starts logged out as the administrator.
    sUserCode = QStringLiteral("admin");
    sUserName = QStringLiteral("管理员");
    ifLogin = false;
    sAppPath = QDir::cleanPath(programFolder) + QLatin1Char('/');
    // What a program killed while writing left in the program's folders.
    for (const char *folder : {"Data", "backupData"})
        RemoveStaleTempFiles(sAppPath + QLatin1String(folder));
    db::Engine &engine = db::Engine::forConnStr(connStr);
    try {
        // Any earlier shared connection and its lists are closed before the name is reused.
        closeConnection();
        QSqlDatabase connection = engine.open(QString::fromLatin1(db::kSharedConnection));
        try {
            engine.verifySchema(connection);
        } catch (const DbError &) {
            // Not prepared: the original schema error goes to the outer handler. Prepared: it is
            // verified once more, and a second failure also lands there.
            if (!offerToPrepare(engine, connection))
                throw;
            engine.verifySchema(connection);
        }
        engine.addMissingIndexes(connection);
        // sConnStr keeps what the engine reports, not the `connStr` argument; openConnection
        // reuses it.
        sConnStr = engine.reportedConnStr(connection);
    } catch (const DbError &e) {
        dblog::traceFailure("start-up", QStringLiteral("open"));
        // The half-opened connection is closed, so isConnected reports false after a failure.
        db::Engine::close(QString::fromLatin1(db::kSharedConnection));
        if (engine.explainsOpeningFailure(e))
            ShowError(nullptr, e);
        else
            MsgBox(nullptr, QStringLiteral("数据库连接失败,请检查配置文件！"), QStringLiteral("提示"),
                   QMessageBox::NoIcon, QMessageBox::Ok);
        return false;
    }
    // The handler is installed only once the connection is up.
    RecordSet::setBackgroundErrorHandler([](const QString &message) { ShowError(nullptr, message); });
    return true;
}

QSqlDatabase Tfrm_DM::ADOConnection() const
{
    // `false`: the shared connection is fetched without being opened, so the result is closed or
    // invalid when none is open.
    return QSqlDatabase::database(QString::fromLatin1(db::kSharedConnection), false);
}

bool Tfrm_DM::isConnected() const
{
    return ADOConnection().isOpen();
}

void Tfrm_DM::closeConnection()
{
    // Lists are closed before the connection they run on, then idle private connections are closed
    // as well.
    RecordSet::closeAllOnConnection(QString::fromLatin1(db::kSharedConnection));
    db::Engine::close(QString::fromLatin1(db::kSharedConnection));
    db::Engine::closeIdleConnections();
}

void Tfrm_DM::openConnection()
{
    // This relies on sConnStr from an earlier successful DataModuleCreate.
    closeConnection();
    db::Engine &engine = db::Engine::forConnStr(sConnStr);
    // A restored older file may lack the date indexes.
    engine.addMissingIndexes(engine.open(QString::fromLatin1(db::kSharedConnection)));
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
    // The translator is parented to the application and installed only when the Chinese qtbase
    // file loads.
    if (qtTexts->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtTexts);
}

void TerminateApplication()
{
    // The flag is set even without a running loop, so callers that check TerminationRequested also
    // stop.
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
