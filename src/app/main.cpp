#include "DM.h"
#include "DbLog.h"
#include "Ut_CRM.h"
#include "Ut_ServerSet.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    InitApplication(app);
    // The trace of database failures, beside the database.
    dblog::install(QCoreApplication::applicationDirPath() + QStringLiteral("/Data/varoke.log"));

    Tfrm_DM dataModule;
    while (!dataModule.DataModuleCreate(QCoreApplication::applicationDirPath())) {
        // In team mode the operator may correct the server's settings (or
        // give its password) and try again.
        if (!StoredServerSettings().isValid() || !EditServerSettings(nullptr))
            return 0;
    }

    TFrm_CRM mainWindow;
    if (!mainWindow.FormCreate())
        return 0;
    // Without a window manager a maximise request is not honoured; start
    // at full size either way.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        mainWindow.setGeometry(screen->availableGeometry());
    mainWindow.showMaximized();
    return app.exec();
}
