#pragma once
// Shared routines that need no window.  The database routines are given a
// connection string and work on a connection of their own for the length of
// the call (db::PrivateConnection: the engine may hand one it kept); they
// report failure by their result and never throw.

#include <QChar>
#include <QDateTime>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

// Runs one statement.  True when it ran without error.
bool RunSQL(const QString &connStr, const QString &sql, const QVariantList &params = {});
// True when the query returns at least one row; false when none or on error.
bool HasRecord(const QString &connStr, const QString &sql, const QVariantList &params = {});
// Rows of a two-column query as (value, text) pairs, both trimmed; empty on error.
QVector<QPair<QString, QString>> ReadPairs(const QString &connStr, const QString &sql, const QVariantList &params = {});

// Key filter for numeric edits.  mode 1: anything; 2: whole numbers;
// 3: decimal numbers with at most `decimals` places.  A discarded key is set to 0.
void FilterNumKey(const QString &text, int caret, int selLength, QChar &key, int mode, int decimals);

// The time as 14 digits, yyyyMMddHHmmss: an automatic customer code.
QString GetTimeStamp(const QDateTime &when = QDateTime::currentDateTime());

// Pinyin initials of the Chinese characters of a text (from its GBK bytes).
QString GetSpell(const QString &text);
// The initial of one GBK character given as two bytes, or a blank.
QChar GetSpellChar(unsigned char first, unsigned char second);

// A free name for a temporary file (prefix "~SM") in `folder`, or in the
// system's temporary folder when none is given.
QString GetTempFile(const QString &folder = QString());

// Compacts the database file in place.  True: the file is compacted.  False:
// it could not be (missing, not a database, in use elsewhere) and it is
// exactly as it was; it is never left half-written.
bool CompactDB(const QString &file);

// Writes a compacted, consistent copy of the database file `source` to
// `target`, replacing a file of that name (through SafeFile).  `target`
// appears whole or not at all, and is on the disk when the result is true.
// False: `reason` (when given) says why in the operator's words, or is
// empty when there is nothing to add.
bool BackupDatabase(const QString &source, const QString &target, QString *reason = nullptr);

// Forces a file's content, or a folder's list of names, onto the disk.
bool SyncToDisk(const QString &path);
