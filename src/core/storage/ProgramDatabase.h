#pragma once
// Which database files the program can take in place of its own, and how one
// takes the place of the database while other programs may have it open.

#include <QString>

class QSqlDatabase;
class SafeFile;
struct sqlite3;

namespace db {

// What keeps the database on `handle` from serving the program, as a
// sentence; empty when nothing does.  It must have every table of the
// program's schema script (data/schema.sql) with the same columns, keys and
// foreign keys with their cascades, defined as the script writes them, no
// index on them but the script's, no trigger or view, no other table that
// refers to the program's tables, no row without its parent, text in UTF-8,
// and the administrator's row (code "admin", IFSys 1: the one the login
// offers first) with a password hash the login can check.  Tables of its own may
// stay.  The comparison is made with the script run in a database in memory,
// so it follows the script.
QString programDatabaseFault(sqlite3 *handle);
// Throws DbError with that sentence.
void verifyProgramDatabase(const QSqlDatabase &connection);

// The file is an SQLite database whose pages are all sound
// (integrity_check) and that the program can use (programDatabaseFault).
// False: `fault` (when given) says why.
bool IsProgramDatabase(const QString &file, QString *fault = nullptr);

// Copies the database file `source` (read as SQLite sees it, also when it is
// in use) into the empty file `target`, in the rollback journal's format.
// False: `reason` says why in the operator's words (may be empty).
bool CopyDatabaseFile(const QString &source, const QString &target, QString *reason);

// Takes the database file `source` in as a checked copy at `incoming`'s
// temporary (so that a killed program's copy is removed at its next start):
// copied as CopyDatabaseFile does, then IsProgramDatabase.  False: `reason`
// says why in the operator's words.
bool TakeInDatabaseFile(const QString &source, SafeFile &incoming, QString *reason);

// The sentences for a restore refused because the chosen file cannot serve,
// and because another program holds the database.
QString notProgramDatabaseSentence();
QString databaseInUseSentence();

// Puts the content of the database file `incoming` (checked, at rest) into
// the database file `dbFile` in one step through SQLite's backup: all or
// nothing, with the locks SQLite takes for any write, so that other programs
// that have the file open read the new content from then on.  When `keep` is
// given, the content replaced is saved there first (whole or not at all), as
// it was at the moment of the replacement; a file of that name (kept by a
// restore of the same second) stays, and the copy takes the next free name
// (UnusedFileName), which goes to `keptAs`.  Refused while another
// connection holds a lock on `dbFile`.  False: nothing has changed and
// `reason` says why in the operator's words (may be empty).
bool ReplaceDatabase(const QString &incoming, const QString &dbFile, const QString &keep, QString *reason,
                     QString *keptAs = nullptr);

} // namespace db
