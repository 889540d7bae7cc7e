// Mirelo, the production programming manager.
#include "CrashLog.h"
#include "Dialogs.h"
#include "Program.h"
#include "QuitSignals.h"
#include "Screenshot.h"
#include "WidgetDialogs.h"

#include <QApplication>
#include <QScopeGuard>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mirelo"));
    platform::InstallCrashLog(CrashLogFile(), QStringLiteral("Mirelo Application Error"));
    InstallWidgetDialogs(QStringLiteral("Mirelo"));
    try {
        QObject application;  // owns the link and the scanner port
        // A request to end that comes while the windows are made waits for them.
        QuitSignals quitSignals;
        MireloForms forms = CreateMireloForms(&application, QApplication::arguments().mid(1));
        quitSignals.SetHandler([&forms] { forms.fZorq->SystemQuit(); });
        const auto unhook = qScopeGuard([&quitSignals] { quitSignals.SetHandler({}); });
        if (!forms.fZorq->Terminated()) {
            forms.fZorq->show();
            ScheduleScreenshot(*forms.fZorq, "MIRELO_SCREENSHOT", 10);
            QApplication::exec();
        }
    } catch (const std::exception& error) {
        platform::MessageDlg(QString::fromLocal8Bit(error.what()), platform::DialogType::Error, platform::mbOK);
    }
    return 0;
}
