// Builds the database file that ships with the program from the schema and
// row scripts, adding the administrator with the hashed initial password.
//   mkdb <schema.sql> <rows.sql> <output file>
// or prepares an empty database on a PostgreSQL server (team mode) the same
// way, with the program's own scripts; the password comes from the client's
// password file (~/.pgpass, PGPASSFILE) or PGPASSWORD, never the command line:
//   mkdb --server <host> <port> <database> <user>
// The output is written under a temporary name and moved into place, so an
// interrupted build never leaves a half-made database behind.

#include "AppSettings.h"
#include "Db.h"
#include "Password.h"
#include "Server.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <sqlite3.h>

static bool run(sqlite3 *h, const QByteArray &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(h, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "mkdb: %s\n", error ? error : "unknown error");
        sqlite3_free(error);
        return false;
    }
    return true;
}

static QByteArray readAll(const char *path)
{
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "mkdb: cannot read %s\n", path);
        return {};
    }
    return f.readAll();
}

static int prepareServer(char **argv)
{
    db::ServerSettings s;
    s.host = QString::fromLocal8Bit(argv[2]);
    s.port = QString::fromLocal8Bit(argv[3]).toInt();
    s.database = QString::fromLocal8Bit(argv[4]);
    s.user = QString::fromLocal8Bit(argv[5]);
    try {
        db::PrivateConnection c(db::connStrForServer(s));
        db::prepareServer(c.db(), HashPassword(QString::fromLatin1(kInitialPassword)));
    } catch (const DbError &e) {
        std::fprintf(stderr, "mkdb: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    std::printf("mkdb: prepared %s on %s\n", qPrintable(s.database), qPrintable(s.host));
    return 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 6 && qstrcmp(argv[1], "--server") == 0)
        return prepareServer(argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: mkdb <schema.sql> <rows.sql> <output>\n"
                             "       mkdb --server <host> <port> <database> <user>\n");
        return 2;
    }
    const QByteArray schema = readAll(argv[1]);
    const QByteArray rows = readAll(argv[2]);
    if (schema.isEmpty() || rows.isEmpty())
        return 1;

    const QString output = QString::fromLocal8Bit(argv[3]);
    QDir().mkpath(QFileInfo(output).absolutePath());
    const QString temp = output + QStringLiteral(".part");
    QFile::remove(temp);

    sqlite3 *h = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(temp).constData(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        std::fprintf(stderr, "mkdb: cannot create %s\n", qPrintable(temp));
        return 1;
    }
    bool ok = run(h, "PRAGMA foreign_keys=ON") && run(h, "BEGIN") && run(h, schema) && run(h, rows);
    if (ok) {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray hash = HashPassword(QString::fromLatin1(kInitialPassword)).toLatin1();
        ok = sqlite3_prepare_v2(h, db::kInsertAdministrator, -1, &stmt, nullptr) == SQLITE_OK
             && sqlite3_bind_text(stmt, 1, hash.constData(), hash.size(), SQLITE_TRANSIENT) == SQLITE_OK
             && sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_finalize(stmt);
        ok = ok && run(h, "COMMIT");
    }
    sqlite3_close(h);
    if (!ok || !QFile::exists(temp)) {
        QFile::remove(temp);
        return 1;
    }
    QFile::remove(output);
    if (!QFile::rename(temp, output)) {
        std::fprintf(stderr, "mkdb: cannot move %s into place\n", qPrintable(output));
        return 1;
    }
    return 0;
}
