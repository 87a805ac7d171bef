#pragma once
// The data module: the program's one shared database connection and the
// process-wide state that the login fills in and every window reads.

#include "Server.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <optional>

class QApplication;

// Who is working.  Set by the login; the start values hold until then.
extern QString sUserCode; // the operator's code
extern QString sUserName; // the operator's name; goes into OperMan of every record
extern bool ifLogin;      // a password has matched
// Where the program lives and how to reach its database.
extern QString sAppPath; // the program folder, with a trailing separator
extern QString sConnStr; // the connection string the open connection reports

// True when the current operator (sUserCode) holds the right `code` ("01",
// "30", ...) in the rights string of the operator's row.  The system
// administrator holds every right.  No row, or a database failure: false.
bool HasRight(const QString &code);
// The same; when the rights could not be read (the database busy or
// failing), `failure` gets the error.
bool HasRight(const QString &code, std::optional<DbError> *failure);

// Team mode: the server the operator works on, kept in the user's settings
// (UserSettings.h: host, port, database, user; never a password).  Not valid when there is none: the program then opens
// its database file.
db::ServerSettings StoredServerSettings();
// Stores `settings`; settings that are not valid remove the setting.
void StoreServerSettings(const db::ServerSettings &settings);
// What the program opens: the stored server, else Data/Kesh_CRM.mdb in
// the program folder.
QString ProgramConnStr(const QString &programFolder);

class Tfrm_DM : public QObject {
    Q_OBJECT
public:
    explicit Tfrm_DM(QObject *parent = nullptr);
    ~Tfrm_DM() override;

    // Opens Data/Kesh_CRM.mdb in the program folder as the shared connection
    // (in team mode the stored server: ProgramConnStr), after removing the
    // temporary files a killed program left in Data and backupData.  When that fails
    // the operator is told, and the result is false: the program must end
    // (in team mode the operator may first correct the server's settings).
    bool DataModuleCreate(const QString &programFolder);
    // The same on the database that `connStr` names.  An empty server
    // database is prepared when the operator agrees.
    bool DataModuleCreate(const QString &programFolder, const QString &connStr);

    QSqlDatabase ADOConnection() const;
    bool isConnected() const;
    // Closes the shared connection, and every list on it.
    void closeConnection();
    // Opens it again on the same file; throws DbError when it cannot.
    void openConnection();
};

extern Tfrm_DM *frm_DM;

// Process-wide set-up of a QApplication: name and version, look, Chinese
// standard texts; moves the settings of an earlier version.
void InitApplication(QApplication &app);

// Ends the running program: leaves every event loop.
void TerminateApplication();
// Ends the program before its event loop has started: the caller returns
// from main (the login does this).
void RequestTermination();
// True once TerminateApplication has been called (tests clear it).
bool TerminationRequested();
void ClearTerminationRequest();
