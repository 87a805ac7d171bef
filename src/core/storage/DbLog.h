#pragma once
// The database layer's trace.  Failures that a routine swallows (the
// routines that promise a boolean or an empty list, the record set's own
// re-reads, the login) are written here, so that an operator's "nothing
// happened" can be followed up.  Only the kind of statement and the error
// are written, never a value: no customer data and no password.

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace dblog {

// Sends every message to standard error as before and appends the program's
// own ("varoke.*") and every critical one to `logFile`.  The file is kept
// small: past kMaxLogBytes it is moved to "<logFile>.old" and begun afresh.
// Called once at start-up; a second call changes only the file.
void install(const QString &logFile);
// Restores the handler that install replaced (tests).
void uninstall();
inline constexpr qint64 kMaxLogBytes = 256 * 1024;

// The first word of a statement, in lower case ("select", "insert", ...),
// or "?" when it does not start with one.
QString statementKind(const QString &sql);
// True for statements that only read.
bool isRead(const QString &sql);
// An error text with every quoted part replaced by "…": SQLite quotes the
// token it stopped at, which may be part of a value.
QString redact(const QString &text);

// Called inside a catch block: writes which routine failed, on which kind
// of statement, and why.
void traceFailure(const char *routine, const QString &sql = QString());

} // namespace dblog
