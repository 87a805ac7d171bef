#pragma once
// The program's settings per user: one file in the system's usual place
// (~/.config/Varoke/VarokeCRM.conf on Linux) for the reminder's days and the
// team-mode server.

#include <QSettings>
#include <memory>

// The names under which the settings file is found (also the application's
// organisation and name).
inline constexpr char kOrganisationName[] = "Varoke";
inline constexpr char kApplicationName[] = "VarokeCRM";

std::unique_ptr<QSettings> UserSettings();

// Moves what earlier versions kept in a file of their own (the server
// setting, ~/.config/VarokeCRM/VarokeCRM.conf) into the user's settings, and
// removes that file once its values are written.  A key the user's settings
// already hold keeps its value there.  False when they could not be written:
// the old file stays, to be moved at the next start.
bool MigrateUserSettings();
