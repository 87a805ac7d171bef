/*
 * Installs a process-wide Qt message handler that appends the program's own categories, and every
 * critical or fatal message, to a size-capped file, then passes each message on to the handler it
 * replaced. One never-freed LogState, guarded by its mutex, holds the path, the open file and the
 * previous handler that install, uninstall and the handler share; nothing reaches the file until
 * install has set a path. Alongside it sit helpers that reduce a statement to its first word and
 * blank out quoted parts of error texts, which traceFailure uses to log a swallowed failure
 * without any value.
 */
#include "DbLog.h"

#include "Db.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <exception>
#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcDb, "varoke.db")

namespace dblog {
namespace {

struct LogState {
    QMutex mutex;
    QString path;
    QFile file;
    QtMessageHandler previous = nullptr;
    // Separates "no handler replaced yet" from a previous handler that is null, so a second
    // install keeps the first previous handler instead of chaining the handler to itself.
    bool installed = false;
};

LogState &state()
{
    // Never destroyed: Qt may still log while static objects are torn down.
    static LogState *s = new LogState;
    return *s;
}

// Opens the file for appending, moving a large one aside first.  Called
// with the mutex held.
bool openLog(LogState &s)
{
    // An open file under the cap is reused; one that has reached it, e.g. 262144 bytes, is closed
    // here so the check below moves it aside.
    if (s.file.isOpen() && s.file.size() < kMaxLogBytes)
        return true;
    s.file.close();
    if (s.path.isEmpty())
        return false;
    // Keeps one generation: the old ".old" is removed first because QFile::rename does not
    // overwrite an existing file.
    if (QFile::exists(s.path) && QFile(s.path).size() >= kMaxLogBytes) {
        QFile::remove(s.path + QStringLiteral(".old"));
        QFile::rename(s.path, s.path + QStringLiteral(".old"));
    }
    s.file.setFileName(s.path);
    // False when no path is set or the open fails; the handler then skips the file but still
    // forwards the message.
    return s.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "critical";
    case QtFatalMsg: return "fatal";
    }
    return "?";
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogState &s = state();
    QtMessageHandler previous;
    {
        // previous is copied under the lock and called after it is released, so the chained
        // handler never runs with this non-recursive mutex held.
        QMutexLocker lock(&s.mutex);
        previous = s.previous;
        // Compares the first 7 bytes, "varoke.", so "varoke.db" matches; other libraries'
        // categories reach the file only as critical or fatal.
        const bool ours = context.category && qstrncmp(context.category, "varoke.", 7) == 0;
        if ((ours || type == QtCriticalMsg || type == QtFatalMsg) && openLog(s)) {
            const QString line = QStringLiteral("%1 %2 %3: %4\n")
                                     .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                          QString::fromLatin1(context.category ? context.category : "default"),
                                          QString::fromLatin1(levelName(type)), message);
            s.file.write(line.toUtf8());
            // Flushed per line so the last messages are on disk even if a fatal message ends the
            // process.
            s.file.flush();
        }
    }
    if (previous)
        previous(type, context, message);
}

} // namespace

void install(const QString &logFile)
{
    LogState &s = state();
    QMutexLocker lock(&s.mutex);
    // Closing makes the next message reopen under the new path.
    s.file.close();
    s.path = logFile;
    if (!s.installed) {
        s.previous = qInstallMessageHandler(handler);
        s.installed = true;
    }
}

void uninstall()
{
    LogState &s = state();
    QMutexLocker lock(&s.mutex);
    if (s.installed)
        qInstallMessageHandler(s.previous);
    s.installed = false;
    s.previous = nullptr;
    s.file.close();
    s.path.clear();
}

QString statementKind(const QString &sql)
{
    int i = 0;
    while (i < sql.size() && sql.at(i).isSpace())
        ++i;
    int end = i;
    // Reads at most 12 ASCII letters: "  SELECT *" gives "select", while a leading "(" or digit
    // gives "?".
    while (end < sql.size() && end - i < 12 && sql.at(end).unicode() < 128 && sql.at(end).isLetter())
        ++end;
    if (end == i)
        return QStringLiteral("?");
    return sql.mid(i, end - i).toLower();
}

bool isRead(const QString &sql)
{
    static const QStringList reads = {QStringLiteral("select"), QStringLiteral("pragma"), QStringLiteral("explain")};
    return reads.contains(statementKind(sql));
}

QString redact(const QString &text)
{
    // Double-quoted, single-quoted, bracketed and backquoted runs all become the same placeholder,
    // so no length or content of a value survives.
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\"|'[^']*'|\\[[^\\]]*\\]|`[^`]*`"));
    QString out = text;
    out.replace(quoted, QStringLiteral("\"…\""));
    return out;
}

void traceFailure(const char *routine, const QString &sql)
{
    QString why;
    try {
        // Rethrows the exception being handled so that it can be sorted by type; outside a catch
        // block there is none and std::terminate follows.
        throw;
    } catch (const DbError &e) {
        // A non-negative code adds SQLite's generic text for that code to the redacted detail; the
        // program's own codes (-1 and below) give only the redacted detail.
        why = e.code() >= 0 ? QStringLiteral("SQLite %1 (%2): %3")
                                  .arg(e.code())
                                  .arg(QString::fromLatin1(sqlite3_errstr(e.code())), redact(e.detail()))
                            : redact(e.detail());
    } catch (const std::exception &e) {
        why = redact(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        why = QStringLiteral("unknown failure");
    }
    qCWarning(lcDb).noquote() << routine << (sql.isEmpty() ? QString() : statementKind(sql)) << "failed:" << why;
}

} // namespace dblog
