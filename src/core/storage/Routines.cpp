/*
 * Implements the routines that need no window. Three database helpers each open a private
 * connection from a connection string and run one statement through db::exec. They turn any
 * exception into a logged false or empty result. Alongside them are a key filter for numeric
 * edits, pinyin initials read from GBK bytes, free temporary names, and file-level work on SQLite
 * files. CompactDB and BackupDatabase connect by file name through db::connStrForFile.
 * BackupDatabase writes its copy to a SafeFile's temporary path and makes it appear through
 * commit.
 */
#include "Routines.h"

#include "Db.h"
#include "DbLog.h"
#include "RecordSet.h"
#include "SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

bool RunSQL(const QString &connStr, const QString &sql, const QVariantList &params)
{
    try {
        // A list still loading holds a read lock that would block this write.
        RecordSet::completePendingFetches();
        db::PrivateConnection connection(connStr);
        db::exec(connection.db(), sql, params);
        return true;
    } catch (...) {
        dblog::traceFailure("RunSQL", sql);
        return false;
    }
}

bool HasRecord(const QString &connStr, const QString &sql, const QVariantList &params)
{
    try {
        db::PrivateConnection connection(connStr);
        QSqlQuery q = db::exec(connection.db(), sql, params);
        // True as soon as the first row arrives; the remaining rows are never read.
        return q.next();
    } catch (...) {
        dblog::traceFailure("HasRecord", sql);
        return false;
    }
}

QVector<QPair<QString, QString>> ReadPairs(const QString &connStr, const QString &sql, const QVariantList &params)
{
    QVector<QPair<QString, QString>> rows;
    try {
        db::PrivateConnection connection(connStr);
        QSqlQuery q = db::exec(connection.db(), sql, params);
        while (q.next())
            rows.append({q.value(0).toString().trimmed(), q.value(1).toString().trimmed()});
    } catch (...) {
        dblog::traceFailure("ReadPairs", sql);
        // Rows read before the failure are dropped, so the caller never gets a partial list.
        rows.clear();
    }
    return rows;
}

void FilterNumKey(const QString &text, int caret, int selLength, QChar &key, int mode, int decimals)
{
    const char16_t k = key.unicode();
    // Control codes 27, 8 and 13 always pass unchanged, as does every key in mode 1.
    if (k == 27 || k == 8 || k == 13 || mode == 1)
        return;
    const bool digit = k >= u'0' && k <= u'9';
    if (mode == 2 && !digit) {
        key = QChar(0);
        return;
    }
    if (mode == 3 && !digit && k != u'.') {
        key = QChar(0);
        return;
    }
    // A second point is refused, and so is a point typed before the first character.
    if (mode == 3 && k == u'.' && (text.contains(QLatin1Char('.')) || caret == 0)) {
        key = QChar(0);
        return;
    }
    // Refuses a key once the places after the point are full and the caret sits after it. For
    // "12.34" with 2 decimals, p is 3; at caret 4, 5 - 3 = 2 places already exist, so the key is
    // zeroed. At caret 1 it passes. A key at the very start with no selection skips this check.
    if (decimals > 0 && caret + selLength > 0 && mode == 3) {
        const int p = text.indexOf(QLatin1Char('.')) + 1; // 1-based, 0 when absent
        if (p > 0 && caret >= p && text.size() - p >= decimals)
            key = QChar(0);
    }
}

QString GetTimeStamp(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QChar GetSpellChar(unsigned char first, unsigned char second)
{
    struct Range {
        char letter;
        int from, to;
    };
    static const Range ranges[] = {
        {'A', 0xB0A1, 0xB0C4}, {'B', 0xB0C5, 0xB2C0}, {'C', 0xB2C1, 0xB4ED}, {'D', 0xB4EE, 0xB6E9},
        {'E', 0xB6EA, 0xB7A1}, {'F', 0xB7A2, 0xB8C0}, {'G', 0xB8C1, 0xB9FD}, {'H', 0xB9FE, 0xBBF6},
        {'J', 0xBBF7, 0xBFA5}, {'K', 0xBFA6, 0xC0AB}, {'L', 0xC0AC, 0xC2E7}, {'M', 0xC2E8, 0xC4C2},
        {'N', 0xC4C3, 0xC5B5}, {'O', 0xC5B6, 0xC5BD}, {'P', 0xC5BE, 0xC6D9}, {'Q', 0xC6DA, 0xC8BA},
        {'R', 0xC8BB, 0xC8F5}, {'S', 0xC8F6, 0xCBF9}, {'T', 0xCBFA, 0xCDD9}, {'W', 0xCDDA, 0xCEF3},
        {'X', 0xCEF4, 0xD1B8}, {'Y', 0xD1B9, 0xD4D0}, {'Z', 0xD4D1, 0xD7F9}};
    // The two bytes form one 16-bit code, which is looked up in the ascending ranges, each giving
    // a letter; a code in no range gives a blank.
    const int code = first * 256 + second;
    for (const Range &r : ranges)
        if (code >= r.from && code <= r.to)
            return QLatin1Char(r.letter);
    return QLatin1Char(' ');
}

QString GetSpell(const QString &text)
{
    QStringEncoder toGbk("GBK");
    // Without a GBK encoder the byte list is empty and the result is an empty string.
    const QByteArray bytes = toGbk.isValid() ? QByteArray(toGbk(text)) : QByteArray();
    QByteArray kept;
    // Only bytes above 0x7F are kept and read two at a time; an odd last byte pairs with 0.
    for (char c : bytes)
        if (static_cast<unsigned char>(c) > 0x7F)
            kept.append(c);
    QString spell;
    for (int i = 0; i < kept.size(); i += 2) {
        const unsigned char first = static_cast<unsigned char>(kept.at(i));
        const unsigned char second = i + 1 < kept.size() ? static_cast<unsigned char>(kept.at(i + 1)) : 0;
        spell.append(GetSpellChar(first, second));
    }
    return spell;
}

QString GetTempFile(const QString &folder)
{
    const QString dir = folder.isEmpty() ? QDir::tempPath() : folder;
    // QTemporaryFile replaces the X characters with unique ones. Creating the file proves the name
    // free, and removing it leaves only the name to return; an empty result means it could not be
    // created.
    QTemporaryFile file(QDir(dir).filePath(QStringLiteral("~SMXXXXXX.tmp")));
    if (!file.open())
        return {};
    const QString name = file.fileName();
    file.close();
    file.remove();
    return name;
}

bool CompactDB(const QString &file)
{
    if (!QFileInfo(file).isFile())
        return false;
    try {
        db::PrivateConnection connection(db::connStrForFile(file));
        // Give up quickly when another connection is using the file: VACUUM
        // then changes nothing, which is the promised result.
        sqlite3_busy_timeout(db::handle(connection.db()), 200);
        db::exec(connection.db(), QStringLiteral("VACUUM"));
        return true;
    } catch (...) {
        dblog::traceFailure("CompactDB", QStringLiteral("vacuum"));
        return false;
    }
}

bool BackupDatabase(const QString &source, const QString &target, QString *reason)
{
    // Sets `reason` when one was given and yields false, so each failure path is a single return.
    auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (!QFileInfo(source).isFile())
        return fail(describeFileError(ENOENT));
    SafeFile file(target);
    if (!file.open())
        return fail(file.errorString());
    try {
        db::PrivateConnection connection(db::connStrForFile(source));
        // VACUUM INTO writes a consistent picture of the file, also while
        // another program writes to it.
        db::exec(connection.db(), QStringLiteral("VACUUM INTO ?"), {file.tempPath()});
    } catch (const DbError &e) {
        dblog::traceFailure("BackupDatabase", QStringLiteral("vacuum"));
        // The copy's own disk full or unwritable: said as for any file.
        if ((e.code() & 0xff) == SQLITE_FULL)
            file.fail(ENOSPC);
        else if ((e.code() & 0xff) == SQLITE_IOERR || (e.code() & 0xff) == SQLITE_CANTOPEN)
            file.fail(EIO);
        else
            return fail(db::describeError(e.code(), e.detail()));
        return fail(file.errorString());
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

bool SyncToDisk(const QString &path)
{
    // A read-only descriptor suffices for fsync and can also open a folder; O_CLOEXEC keeps it out
    // of child processes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The descriptor is closed whatever fsync returned.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}
