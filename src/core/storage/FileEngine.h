#pragma once
// The program's database as an SQLite file (the embedded database).  Every
// connection to it behaves alike: the file is never created by opening it,
// foreign keys are enforced, Now() is available to statements, LIKE folds
// full-width forms and letter case (TextFold.h), and a lock held by another
// program is waited for within the lock wait (LockWaitBudget).  Lists and
// scans read through SQLite's C API, values read in place.

#include "Engine.h"

namespace db {

class FileEngine : public Engine {
public:
    explicit FileEngine(const QString &connStr);
    // The database file.
    const QString &file() const { return m_file; }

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
    void addMissingIndexes(const QSqlDatabase &connection) override;
    bool explainsOpeningFailure(const DbError &error) const override;
    bool canCompact() const override;
    bool compact() override;
    bool backup(const QString &target, QString *reason) override;
    void upload(const QString &file) override;
    bool restore(const RestoreRequest &request, QString *kept, QString *reason) override;

protected:
    QSqlDatabase openConnection(const QString &name) override;
    void verifyRestored(const QSqlDatabase &connection) override;
    bool putBack(const QString &kept) override;
    bool beginTransaction(QSqlDatabase &connection, TransactionKind kind) override;
    void commitTransaction(QSqlDatabase &connection) override;
    void rollbackTransaction(QSqlDatabase &connection) override;
    bool transactionActive(const QSqlDatabase &connection) const override;
    std::optional<DbError> attempt(QSqlDatabase &connection, QSqlQuery &query) override;
    void prepareQuery(QSqlQuery &query, const QString &sql, const QString &newKey) override;
    QVariant boundValue(const QVariant &value) const override;
    QVariant newKeyOf(QSqlQuery &query) const override;

private:
    const QString m_file;
};

} // namespace db
