// Files the program writes appear whole or not at all, and a failure says
// why in the operator's words while the older file stays as it was.

#include "SafeFile.h"
#include "TestFolder.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTest>
#include <cerrno>

namespace {

// Keeps only the names in folder, hidden ones included, that IsProgramTempFileName claims as the
// program's temporaries. An empty result therefore means no temporary was left behind, and an
// operator's own files in the same folder never make the check fail.
QStringList leftovers(const QString &folder)
{
    QStringList out;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (IsProgramTempFileName(name))
            out << name;
    return out;
}

} // namespace

class TestSafeFile : public QObject {
    Q_OBJECT
private slots:
    // An existing file is replaced through SafeFile. Until commit the name still reads the old
    // three bytes. Afterwards it reads exactly the 300000 bytes plus the three written straight to
    // the device, keeps the old file's permission bits, and no temporary is left in the folder.
    void aWholeFileReplacesTheOldOne()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("报告.csv"));
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        // Group read on and other read off is not the usual default, so the mask checked after
        // commit shows whether the new file took the old file's permissions.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

        SafeFile file(target);
        QVERIFY(file.open());
        QCOMPARE(fileBytes(target), QByteArray("old")); // nothing seen under the name meanwhile
        const QByteArray big(300000, 'x');              // more than the device's buffer
        QVERIFY(file.write(big));
        // Bytes written through the device land in the same stream as those from write(), so the
        // file must end with "end" after the 300000 'x'.
        QVERIFY(file.device()->write("end") == 3);
        QVERIFY(file.commit());
        QCOMPARE(fileBytes(target), big + "end");
        QCOMPARE(QFile::permissions(target) & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions(QFile::ReadGroup));
        QVERIFY(leftovers(dir.path()).isEmpty());
    }

    // Saved to a link, the file it leads to gets the new content and the
    // link stays a link (a link replaced by a file of its own would leave
    // the file the operator meant as it was).  Also a link to a link, and
    // a relative one into another folder.
    void aLinkLeadsToTheFileItNames()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("共享"));
        const QString real = dir.filePath(QStringLiteral("共享/客户.csv"));
        QFile old(real);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QVERIFY(QFile::link(QStringLiteral("共享/客户.csv"), dir.filePath(QStringLiteral("链接.csv"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("链接.csv")), dir.filePath(QStringLiteral("链接的链接.csv"))));
        for (const QString &name : {QStringLiteral("链接.csv"), QStringLiteral("链接的链接.csv")}) {
            SafeFile file(dir.filePath(name));
            QVERIFY(file.open());
            QVERIFY(file.write(name.toUtf8()));
            QVERIFY(file.commit());
            QCOMPARE(fileBytes(real), name.toUtf8());
            QVERIFY(QFileInfo(dir.filePath(name)).isSymLink());
            QVERIFY(leftovers(dir.path()).isEmpty());
            QVERIFY(leftovers(dir.filePath(QStringLiteral("共享"))).isEmpty());
        }
    }

    // What the operator is told, and that the old file and no temporary remain.
    void aFailureLeavesTheOldFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("sentence");
        const QString full = QStringLiteral("磁盘空间已满，文件没有保存。请释放磁盘空间后再试。");
        QTest::newRow("disk full while writing") << "full" << full;
        QTest::newRow("disk full, short file from a writer by name") << "short" << full;
        QTest::newRow("read-only disk") << "readonly"
                                        << QStringLiteral("这个磁盘是只读的，文件没有保存。请换一个文件夹。");
        QTest::newRow("writer gave up")
            << "failed" << QStringLiteral("没有写入这个位置的权限，文件没有保存。请换一个文件夹，或检查文件夹的权限。");
    }
    // Each row fails in a different way on a small disk. The error string must be that row's
    // sentence, the 8192-byte old file must be intact, and no temporary may remain. Where
    // SmallDisk cannot be made, the test is skipped with its reason.
    void aFailureLeavesTheOldFile()
    {
        QFETCH(QString, how);
        QFETCH(QString, sentence);
        // At 256 KiB there is room for the 8192-byte old file, but not for a 200000-byte write
        // once fill() has taken the rest.
        SmallDisk disk(256 * 1024);
        if (!disk.isValid())
            QSKIP(qPrintable(disk.why()));
        const QString target = disk.path() + QStringLiteral("/图表.png");
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(8192, 'o'));
        }
        SafeFile file(target);
        if (how == QLatin1String("readonly")) {
            QVERIFY(disk.setReadOnly(true));
            // The read-only case fails at open already, so the sentence comes from open and commit
            // is never reached. The disk is made writable again before discard and the checks.
            QVERIFY(!file.open());
            QVERIFY(disk.setReadOnly(false));
        } else {
            QVERIFY(file.open());
            if (how == QLatin1String("full")) {
                disk.fill();
                // Either write or commit may be the step that meets the full disk, so only the
                // pair is required to fail.
                QVERIFY(!(file.write(QByteArray(200000, 'n')) && file.commit()));
            } else if (how == QLatin1String("short")) {
                // Another writer puts 4 bytes into the temporary by its name. commit(8192) is told
                // the size to expect, so the short file is refused, and the row expects the
                // disk-full sentence for it.
                QFile byName(file.tempPath());
                QVERIFY(byName.open(QIODevice::WriteOnly));
                byName.write("half");
                byName.close();
                QVERIFY(!file.commit(8192));
            } else {
                file.fail(EACCES);
                QVERIFY(!file.commit());
            }
        }
        QCOMPARE(file.errorString(), sentence);
        // The leftover check runs after discard, so it covers whatever the failed save and discard
        // leave together.
        file.discard();
        QCOMPARE(fileBytes(target), QByteArray(8192, 'o'));
        QVERIFY(leftovers(disk.path()).isEmpty());
    }

    void temporaryNamesAreTheProgramsOwn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("own");
        QTest::newRow("own") << "~SMa1B2c3.tmp" << true;
        QTest::newRow("user file like it") << "~SMa1B2c3.tmp.bak" << false;
        QTest::newRow("database") << "Kesh_CRM.mdb" << false;
        QTest::newRow("short") << "~SMab.tmp" << false;
        QTest::newRow("other prefix") << "~SXa1B2c3.tmp" << false;
    }
    // The rows pin the exact pattern: a trailing extra extension, a shorter middle or a different
    // letter after the tilde is rejected. For the own row, the name of a real SafeFile's temporary
    // must also match, so leftovers() would see it.
    void temporaryNamesAreTheProgramsOwn()
    {
        QFETCH(QString, name);
        QFETCH(bool, own);
        QCOMPARE(IsProgramTempFileName(name), own);
        if (own) {
            QTemporaryDir dir;
            SafeFile file(dir.filePath(QStringLiteral("x")));
            QVERIFY(file.open());
            QVERIFY(IsProgramTempFileName(QFileInfo(file.tempPath()).fileName()));
        }
    }
};

VAROKE_REGISTER_TEST(TestSafeFile)
#include "core_safefile.moc"
