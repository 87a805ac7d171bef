#pragma once
// Every file the program writes (a backup, an export, a chart, a PDF, a
// report) is written under a temporary name beside its target, checked —
// everything written, on the disk, of the size expected — and only then
// renamed over the target in one step.  A failure removes the temporary,
// leaves an older file of the target's name as it was, and says why in the
// operator's words.  Saved to a link, the file the link leads to is the one
// replaced.  The temporary names are the program's own ("~SM….tmp",
// as GetTempFile makes them), so leftovers of a killed program can be told
// apart from anything else.

#include <QString>
#include <memory>

class QIODevice;

// The operator's sentence for a file that could not be written (`errnum`
// is the system's error number): disk full, no permission, read-only disk,
// no such folder, ...  Always a sentence, never empty.
QString describeFileError(int errnum);

// True for names the program gives its temporary files.
bool IsProgramTempFileName(const QString &fileName);

// Removes from `folder` (not its sub-folders) the temporary files of the
// program's own naming that a program that ended without finishing them left
// behind, with SQLite's journal files of the same names.  A temporary that a
// running program is still writing is locked (SafeFile holds an flock on it
// while it lives) and stays.  The number of files removed.
int RemoveStaleTempFiles(const QString &folder);

// Makes the folder `folder`, one level (its parent must exist); true when
// it is there already.  False: `reason` (when given) says why.
bool MakeFolder(const QString &folder, QString *reason);

// `path` when no file or folder has that name, else the first of
// "<name>_2.<ext>", "<name>_3.<ext>", ... that is free.
QString UnusedFileName(const QString &path);

class SafeFile {
public:
    explicit SafeFile(const QString &target);
    ~SafeFile(); // removes the temporary unless committed
    SafeFile(const SafeFile &) = delete;
    SafeFile &operator=(const SafeFile &) = delete;

    // Creates the temporary (empty) beside the target.  False: errorString().
    bool open();
    // Where the temporary is, for a writer that writes a file by its name
    // (it must have closed it before commit()).
    QString tempPath() const { return m_temp; }
    // A device that writes into the temporary (for Qt's writers); failures
    // are remembered and make commit() fail.
    QIODevice *device();
    bool write(const QByteArray &bytes);

    // Checks and renames.  `expectedSize` < 0: as many bytes as went through
    // device()/write(), or, when nothing did, a file a writer wrote by name
    // that is not empty.  False: the target is untouched; errorString().
    bool commit(qint64 expectedSize = -1);
    // Gives up: the temporary goes, the target stays as it was.
    void discard();

    // Records a failure met by a writer that wrote the temporary by name.
    void fail(int errnum);
    int errorNumber() const { return m_errno; }
    QString errorString() const;
    QString target() const { return m_target; }
    // Another name in the same folder, given before commit().
    void setTarget(const QString &target);

private:
    class Device;
    void releaseLock();
    QString m_target;
    QString m_final; // the target, or the file it links to
    QString m_temp;
    std::unique_ptr<Device> m_device;
    int m_lockFd = -1; // holds the flock on the temporary until it is renamed or removed
    int m_errno = 0;
    bool m_committed = false;
};
