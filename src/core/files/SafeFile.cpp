#include "SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

QString describeFileError(int errnum)
{
    switch (errnum) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return QStringLiteral("磁盘空间已满，文件没有保存。请释放磁盘空间后再试。");
    case EACCES:
    case EPERM: return QStringLiteral("没有写入这个位置的权限，文件没有保存。请换一个文件夹，或检查文件夹的权限。");
    case EROFS: return QStringLiteral("这个磁盘是只读的，文件没有保存。请换一个文件夹。");
    case ENOENT:
    case ENOTDIR: return QStringLiteral("文件夹不存在，文件没有保存。请换一个文件夹。");
    case EISDIR: return QStringLiteral("这个名字是一个文件夹，文件没有保存。请换一个文件名。");
    case ENAMETOOLONG: return QStringLiteral("文件名或路径太长，文件没有保存。请换一个短一些的名字。");
    case EIO: return QStringLiteral("写入磁盘时出错，文件没有保存。请检查磁盘后再试。");
    case ENOMEM: return QStringLiteral("内存不足，文件没有保存。请关闭其他程序后再试。");
    case EMFILE:
    case ENFILE: return QStringLiteral("打开的文件太多，文件没有保存。请关闭其他程序后再试。");
    default: return QStringLiteral("写入文件时出错（错误代码 %1），文件没有保存。请检查磁盘后再试。").arg(errnum);
    }
}

bool IsProgramTempFileName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^~SM[A-Za-z0-9]{6}\\.tmp$"));
    return pattern.match(fileName).hasMatch();
}

static bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int RemoveStaleTempFiles(const QString &folder)
{
    int removed = 0;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!IsProgramTempFileName(name))
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat opened, named;
        // Locked: a running program is writing it.  The name must still be
        // the file that was locked, or it is another program's new one.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)
            && ::lstat(path.constData(), &named) == 0 && sameFile(opened, named) && ::unlink(path.constData()) == 0) {
            ++removed;
            // What SQLite kept beside a database it wrote under that name.
            for (const char *suffix : {"-journal", "-wal", "-shm"})
                ::unlink(QByteArray(path + suffix).constData());
        }
        ::close(fd);
    }
    return removed;
}

bool MakeFolder(const QString &folder, QString *reason)
{
    auto fail = [reason](int errnum) {
        if (reason)
            *reason = describeFileError(errnum);
        return false;
    };
    if (QFileInfo(folder).isDir())
        return true;
    if (folder.isEmpty())
        return fail(ENOENT);
    if (QFileInfo::exists(folder)) // a file of that name
        return fail(ENOTDIR);
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0)
        return fail(errno);
    return true;
}

QString UnusedFileName(const QString &path)
{
    const QFileInfo info(path);
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
    const QString ext = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString name = path;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = stem + QLatin1Char('_') + QString::number(n) + ext;
    return name;
}

// Writes straight to the temporary's descriptor through a buffer, keeping
// the system's error number of the first failure.
class SafeFile::Device : public QIODevice {
public:
    Device(int fd, int *errnum) : m_fd(fd), m_errno(errnum) { QIODevice::open(QIODevice::WriteOnly); }
    ~Device() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    qint64 written() const { return m_written; }
    int fd() const { return m_fd; }
    bool flushBuffer()
    {
        const char *p = m_buffer.constData();
        qint64 left = m_buffer.size();
        while (left > 0 && *m_errno == 0) {
            const ssize_t n = ::write(m_fd, p, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                *m_errno = n < 0 ? errno : ENOSPC;
                break;
            }
            p += n;
            left -= n;
        }
        m_buffer.clear();
        return *m_errno == 0;
    }
    // Closes the descriptor; false (and the error kept) when the data did not reach the disk.
    bool finish()
    {
        if (!flushBuffer())
            return false;
        if (::fsync(m_fd) != 0) {
            *m_errno = errno;
            return false;
        }
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) {
            *m_errno = errno;
            return false;
        }
        return true;
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        if (*m_errno != 0 || m_fd < 0)
            return -1;
        m_buffer.append(data, len);
        m_written += len;
        if (m_buffer.size() >= (1 << 16) && !flushBuffer())
            return -1;
        return len;
    }

private:
    int m_fd;
    int *m_errno;
    QByteArray m_buffer;
    qint64 m_written = 0;
};

SafeFile::SafeFile(const QString &target) : m_target(QFileInfo(target).absoluteFilePath()) {}

SafeFile::~SafeFile()
{
    if (!m_committed)
        discard();
}

// Through a link, the file it leads to is the one replaced: renamed over
// the link, the new content would land beside the file meant.
static QString fileReplaced(const QString &target)
{
    const QFileInfo info(target);
    return !info.isSymLink()                     ? target
           : !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath()
                                                 : info.symLinkTarget(); // leads nowhere yet
}

bool SafeFile::open()
{
    m_final = fileReplaced(m_target);
    const QString folder = QFileInfo(m_final).absolutePath();
    if (QFileInfo(m_final).isDir()) {
        m_errno = EISDIR;
        return false;
    }
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = QStringLiteral("~SM");
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))]);
        name += QStringLiteral(".tmp");
        const QString path = QDir(folder).filePath(name);
        // 0666 less the umask, as any new file of the user's.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            m_errno = errno;
            return false;
        }
        // Locked for as long as it is ours, so that a program starting
        // meanwhile does not take it for a leftover (RemoveStaleTempFiles).
        // A duplicate holds the lock while the writer's descriptor closes.
        const int lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lockFd < 0) {
            m_errno = errno;
            ::unlink(QFile::encodeName(path).constData());
            ::close(fd);
            return false;
        }
        struct stat opened, named;
        if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0
            || ::lstat(QFile::encodeName(path).constData(), &named) != 0 || !sameFile(opened, named)) {
            // Taken for a leftover between its creation and the lock (and
            // removed by that program): try another name.
            ::close(lockFd);
            ::close(fd);
            continue;
        }
        struct stat old;
        if (::stat(QFile::encodeName(m_final).constData(), &old) == 0)
            ::fchmod(fd, old.st_mode & 07777); // a replaced file keeps its permissions
        m_temp = path;
        m_lockFd = lockFd;
        m_errno = 0;
        m_device = std::make_unique<Device>(fd, &m_errno);
        return true;
    }
    m_errno = EEXIST;
    return false;
}

void SafeFile::setTarget(const QString &target)
{
    m_target = QFileInfo(target).absoluteFilePath();
    m_final = fileReplaced(m_target);
}

QIODevice *SafeFile::device()
{
    return m_device.get();
}

bool SafeFile::write(const QByteArray &bytes)
{
    return m_device && m_device->write(bytes) == bytes.size() && m_errno == 0;
}

void SafeFile::fail(int errnum)
{
    if (m_errno == 0)
        m_errno = errnum ? errnum : EIO;
}

QString SafeFile::errorString() const
{
    return describeFileError(m_errno ? m_errno : EIO);
}

static bool syncPath(const QString &path, int *errnum)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *errnum = errno;
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    if (!ok)
        *errnum = errno;
    ::close(fd);
    return ok;
}

bool SafeFile::commit(qint64 expectedSize)
{
    if (!m_device || m_committed) {
        fail(EBADF);
        return false;
    }
    if (m_errno != 0)
        return false;
    const bool throughDevice = m_device->written() > 0;
    const qint64 wrote = m_device->written();
    if (!m_device->finish())
        return false;
    if (!throughDevice && !syncPath(m_temp, &m_errno)) // written by name
        return false;
    struct stat st;
    if (::stat(QFile::encodeName(m_temp).constData(), &st) != 0) {
        m_errno = errno;
        return false;
    }
    const qint64 size = qint64(st.st_size);
    const bool sizeOk = expectedSize >= 0 ? size == expectedSize : (throughDevice ? size == wrote : size > 0);
    if (!sizeOk) {
        // A short file with no error said is what a full disk leaves behind.
        m_errno = ENOSPC;
        return false;
    }
    if (std::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_final).constData()) != 0) {
        m_errno = errno;
        return false;
    }
    m_committed = true;
    releaseLock();
    int ignored = 0;
    syncPath(QFileInfo(m_final).absolutePath(), &ignored); // the new name on the disk too
    return true;
}

void SafeFile::discard()
{
    m_device.reset();
    if (!m_temp.isEmpty() && !m_committed)
        QFile::remove(m_temp);
    releaseLock();
}

void SafeFile::releaseLock()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}
