/*
 * Gives each caller a fresh QSettings in user scope, named by the organisation and application
 * constants, for it to hold only briefly. MigrateUserSettings copies the keys of an earlier
 * settings file into the current one without overwriting existing keys. It then deletes the old
 * file, and its folder if that is empty.
 */
#include "UserSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

std::unique_ptr<QSettings> UserSettings()
{
    return std::make_unique<QSettings>(QSettings::UserScope, QString::fromLatin1(kOrganisationName),
                                       QString::fromLatin1(kApplicationName));
}

bool MigrateUserSettings()
{
    QString oldFile;
    {
        const QSettings old(QSettings::UserScope, QStringLiteral("VarokeCRM"), QStringLiteral("VarokeCRM"));
        oldFile = old.fileName();
        // No old file: nothing to move.
        if (!QFileInfo::exists(oldFile))
            return true;
        // A file it cannot read stays for the operator to look at.
        if (old.status() != QSettings::NoError)
            return false;
        const std::unique_ptr<QSettings> current = UserSettings();
        // When both names lead to the same file, removing it would delete the current settings.
        if (current->fileName() == oldFile)
            return true;
        for (const QString &key : old.allKeys())
            if (!current->contains(key))
                current->setValue(key, old.value(key));
        current->sync();
        if (current->status() != QSettings::NoError)
            return false;
    }
    // This runs only after the copy was synced without error, and after both QSettings objects
    // have gone out of scope.
    if (!QFile::remove(oldFile))
        return false;
    QDir().rmdir(QFileInfo(oldFile).path()); // only when nothing else is in it
    return true;
}
