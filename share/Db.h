#pragma once
// Connections to the database file.  Every connection of the program, the
// shared one and the short-lived private ones, is opened here, so that all of
// them behave alike: the file is never created by opening it, foreign keys are
// enforced, Now() is available to statements, and LIKE folds full-width forms
// and letter case (TextFold.h).

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <stdexcept>

struct sqlite3;
class QSqlQuery;

// A database failure; its text is what the operator sees in the error report.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

namespace db {

// Name of the program's one shared connection.
inline constexpr char kSharedConnection[] = "shared";

// Connection string for a database file: "Provider=QSQLITE;Data Source=<uri>".
QString connStrForFile(const QString &filePath);
// The connection string an open connection reports (driver and data source).
QString reportedConnStr(const QSqlDatabase &db);
// The database file that a connection string names.
QString fileOfConnStr(const QString &connStr);

// Opens a connection under `name` from a connection string.  Throws DbError
// (and leaves no connection of that name behind) when it cannot be opened.
QSqlDatabase open(const QString &connStr, const QString &name);
// Closes and forgets the connection `name`, if there is one.
void closeAndRemove(const QString &name);
// Throws DbError unless the connection holds all ten tables of the program.
void verifySchema(const QSqlDatabase &db);

sqlite3 *handle(const QSqlDatabase &db);
QString errorText(const QSqlError &error);

// Prepares, binds and runs a statement; throws DbError on failure.
QSqlQuery exec(const QSqlDatabase &db, const QString &sql, const QVariantList &params = {});

// A connection of its own for the length of one call; removed on destruction.
// Queries made on it must be destroyed first (declare them after this).
class PrivateConnection {
public:
    explicit PrivateConnection(const QString &connStr);
    ~PrivateConnection();
    PrivateConnection(const PrivateConnection &) = delete;
    PrivateConnection &operator=(const PrivateConnection &) = delete;
    QSqlDatabase db() const;

private:
    QString m_name;
};

} // namespace db
