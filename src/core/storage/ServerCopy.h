#pragma once
// Moving the program's data between a database file and a server (team
// mode).  Both keep the file's format, so a backup made from a server
// restores into a file and the other way round.

#include <QSqlDatabase>
#include <QString>

// Replaces the server's rows with those of the database file `file` (the
// embedded database, or any backup of it), in one transaction: on failure
// the server is exactly as it was.  A file the program could not use as its
// database (db::verifyProgramDatabase, quick_check) is refused.  Throws DbError.
void UploadDatabaseFile(const QString &file, const QSqlDatabase &server);

// Writes a database file of the program's format holding the server's rows,
// read in one transaction (a consistent picture).  `target` appears whole
// or not at all (SafeFile), and is on the disk when this returns.  Throws
// DbError; a failure of the file says why as for any file written.
void SnapshotServer(const QSqlDatabase &server, const QString &target);
