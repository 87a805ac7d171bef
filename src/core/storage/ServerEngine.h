#pragma once
// The program's database on a PostgreSQL server (team mode).  Statements
// stay written for the file; the engine carries them over (serverSql), reads
// lists in single-row mode on readers of their own (ServerRows), keeps a few
// idle connections for the next call instead of opening one per statement,
// and moves whole databases between the server and the file's format
// (ServerCopy).  Server.h names the differences.

#include "Engine.h"

namespace db {

class ServerEngine : public Engine {
public:
    explicit ServerEngine(const QString &connStr);
    // True for a connection string that names a server.
    static bool serves(const QString &connStr);
    // Ends the idle connections (also the lists' readers).
    static void closeIdle();

    QString acquire() override;
    void release(const QString &name) override;
    QString reportedConnStr(const QSqlDatabase &connection) const override;
    QSqlQuery exec(const QSqlDatabase &connection, const QString &sql, const QVariantList &params) override;
    NewRow insert(const QSqlDatabase &connection, const QString &sql, const QVariantList &params,
                  const QString &quotedKey) override;
    std::unique_ptr<RowSource> list(const QSqlDatabase &connection, const QString &sql,
                                    const QVariantList &params) override;
    bool readRow(const QSqlDatabase &connection, const QString &table, const QString &where, const QVariant &key,
                 RowStore &out, bool forWrite) override;
    std::unique_ptr<CursorSource> cursor(const QSqlDatabase &connection, const QByteArray &sql) override;
    QList<QPair<QString, QString>> columnDefaults(const QSqlDatabase &connection, const QString &table) override;
    DbError errorOf(const QSqlError &error, const QSqlDatabase &connection) const override;

    void verifySchema(const QSqlDatabase &connection) override;
    bool canPrepare(const QSqlDatabase &connection) override;
    void prepare(const QSqlDatabase &connection, const QString &adminPasswordHash) override;
    bool explainsOpeningFailure(const DbError &error) const override;
    bool backup(const QString &target, QString *reason) override;
    void upload(const QString &file) override;
    bool restore(const RestoreRequest &request, QString *kept, QString *reason) override;

protected:
    QSqlDatabase openConnection(const QString &name) override;
    void verifyRestored(const QSqlDatabase &connection) override;
    bool beginTransaction(QSqlDatabase &connection, TransactionKind kind) override;
    void commitTransaction(QSqlDatabase &connection) override;
    void rollbackTransaction(QSqlDatabase &connection) override;
    bool transactionActive(const QSqlDatabase &connection) const override;
    std::optional<DbError> attempt(QSqlDatabase &connection, QSqlQuery &query) override;
    void prepareQuery(QSqlQuery &query, const QString &sql, const QString &newKey) override;
    QVariant boundValue(const QVariant &value) const override;
    QVariant newKeyOf(QSqlQuery &query) const override;
};

} // namespace db
