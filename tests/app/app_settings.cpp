// The user's settings: one file, into which the file an earlier version kept
// the server setting in is moved without losing a value.

#include "DM.h"
#include "TestRegistry.h"
#include "UserSettings.h"
#include "Ut_Remind.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Values = QMap<QString, QString>;

// Reads every key, including group keys such as "Server/Host", as a string into a sorted map. Two
// settings files can then be compared with QCOMPARE however their keys were written, and a port
// stored as 6543 reads back as "6543".
Values valuesOf(QSettings &s)
{
    Values v;
    for (const QString &key : s.allKeys())
        v[key] = s.value(key).toString();
    return v;
}

// Sets each pair and then syncs, so the values are on disk before a different QSettings object, or
// the code under test, opens the same file.
void write(QSettings &s, const Values &values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        s.setValue(it.key(), it.value());
    s.sync();
}

// Takes the map by value and returns the copy with one key inserted or replaced, so kServer stays
// as it is. For example, with(kServer, "Server/Host", "new.example.com") keeps the other three
// server keys and changes only the host.
Values with(Values v, const QString &key, const QString &value)
{
    v.insert(key, value);
    return v;
}

// The four server keys as the tests expect them in the file, with the port held as text because
// valuesOf reads every value back with toString.
const Values kServer = {
    {"Server/Host", "db.example.com"}, {"Server/Port", "6543"}, {"Server/Database", "客户库"}, {"Server/User", "王五"}};

} // namespace

// Each test gets its own temporary home folder from init. oldFile and newFile are the paths that
// QSettings gives the two organisation and application pairs under that folder.
class TestUserSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;

    QString oldFile() const { return home->filePath("VarokeCRM/VarokeCRM.conf"); }
    QString newFile() const { return home->filePath("Varoke/VarokeCRM.conf"); }

private slots:
    void init()
    {
        // A fresh folder each time: Qt caches a settings file by its name.
        home = std::make_unique<QTemporaryDir>();
        // Points user-scope native settings at the temporary folder. QSettings(UserScope, org,
        // app) then resolves to home/org/app.conf, which the check against oldFile() confirms.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home->path());
    }
    void cleanupTestCase()
    {
        // Puts the user-scope path back to the standard config location, so later test classes do
        // not resolve their settings into a temporary folder that no longer exists.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }

    // A reminder value and the server settings both land in newFile. The folder listing shows that
    // no old-style folder was created beside it.
    void oneFileForEverySetting()
    {
        TFrm_Remind::SetFollowDays(45);
        StoreServerSettings({"db.example.com", 6543, "客户库", "王五"});
        QCOMPARE(UserSettings()->fileName(), newFile());
        QSettings file(newFile(), QSettings::IniFormat);
        QCOMPARE(valuesOf(file), with(kServer, "Remind/FollowDays", "45"));
        QCOMPARE(QDir(home->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"Varoke"});
    }

    void theOldFileIsMoved_data()
    {
        QTest::addColumn<Values>("old");
        QTest::addColumn<Values>("current");
        QTest::addColumn<Values>("expected");
        // Columns: the old file's contents, the new file's contents before the move, the merged
        // result expected afterwards, and whether the old folder gets a second file.
        QTest::addColumn<bool>("keptElsewhere"); // another file in the old folder
        const Values days = {{"Remind/FollowDays", "45"}};
        QTest::newRow("server setting only") << kServer << Values() << kServer << false;
        QTest::newRow("beside the reminder's days")
            << kServer << days << with(kServer, "Remind/FollowDays", "45") << false;
        QTest::newRow("a key in both keeps the current value")
            << kServer << Values{{"Server/Host", "new.example.com"}} << with(kServer, "Server/Host", "new.example.com")
            << false;
        QTest::newRow("the old folder holds something else") << kServer << Values() << kServer << true;
    }
    void theOldFileIsMoved()
    {
        QFETCH(Values, old);
        QFETCH(Values, current);
        QFETCH(Values, expected);
        QFETCH(bool, keptElsewhere);
        {
            // The inner scope destroys both QSettings objects before the move, so nothing of
            // theirs is still open when MigrateUserSettings reads and deletes the old file.
            QSettings o(QSettings::UserScope, "VarokeCRM", "VarokeCRM");
            QCOMPARE(o.fileName(), oldFile());
            write(o, old);
            QSettings n(QSettings::UserScope, "Varoke", "VarokeCRM");
            write(n, current);
        }
        if (keptElsewhere)
            QVERIFY(QFile(home->filePath("VarokeCRM/other.txt")).open(QIODevice::WriteOnly));

        QVERIFY(MigrateUserSettings());
        QVERIFY(!QFile::exists(oldFile()));
        // The old folder is removed only when the moved file was the only thing in it; other.txt
        // keeps it alive.
        QCOMPARE(QDir(home->filePath("VarokeCRM")).exists(), keptElsewhere);
        QSettings file(newFile(), QSettings::IniFormat);
        QCOMPARE(valuesOf(file), expected);
        // What the program reads.
        QCOMPARE(StoredServerSettings().host, expected["Server/Host"]);
        QCOMPARE(StoredServerSettings().database, QString("客户库"));
        QCOMPARE(StoredServerSettings().port, 6543);
        // With no reminder days stored, 30 is the value FollowDays is expected to give.
        QCOMPARE(TFrm_Remind::FollowDays(), expected.value("Remind/FollowDays", "30").toInt());

        // Moved once: a second start finds nothing to move.
        QVERIFY(MigrateUserSettings());
        QCOMPARE(valuesOf(*UserSettings()), expected);
    }

    void nothingToMove()
    {
        // With neither file present, the move reports success without creating the new file, and
        // no server settings are valid.
        QVERIFY(MigrateUserSettings());
        QVERIFY(!QFile::exists(newFile()));
        QVERIFY(!StoredServerSettings().isValid());
    }

    void theOldFileStaysWhenTheNewOneCannotBeWritten()
    {
        {
            QSettings o(QSettings::UserScope, "VarokeCRM", "VarokeCRM");
            write(o, kServer);
        }
        // A folder where the file would go: not writable, also for root.
        QVERIFY(QDir().mkpath(newFile()));
        // The move reports failure, and the old file still holds all four server values, so
        // nothing is lost.
        QVERIFY(!MigrateUserSettings());
        QSettings file(oldFile(), QSettings::IniFormat);
        QCOMPARE(valuesOf(file), kServer);
    }
};
VAROKE_REGISTER_TEST(TestUserSettings)

#include "app_settings.moc"
