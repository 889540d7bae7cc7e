// Mirelo, the production programming manager.
#include "CrashLog.h"
#include "Dialogs.h"
#include "Program.h"
#include "WidgetDialogs.h"

#include <QApplication>
#include <QSaveFile>
#include <QTimer>

namespace {

// For the demonstration (scripts/demo): with MIRELO_SCREENSHOT set to a file
// name, the main window is saved there once MIRELO_SCREENSHOT_AFTER seconds
// (default 10) have passed. Nothing else reads these variables.
void scheduleScreenshot(QWidget& window)
{
    const QString file = qEnvironmentVariable("MIRELO_SCREENSHOT");
    if (file.isEmpty())
        return;
    bool valid = false;
    const int seconds = qEnvironmentVariableIntValue("MIRELO_SCREENSHOT_AFTER", &valid);
    QTimer::singleShot((valid ? seconds : 10) * 1000, &window, [&window, file] {
        // The file appears whole: whoever waits for it never reads half a picture.
        QSaveFile picture(file);
        if (picture.open(QIODevice::WriteOnly) && window.grab().save(&picture, "PNG"))
            picture.commit();
    });
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mirelo"));
    platform::InstallCrashLog(CrashLogFile(), QStringLiteral("Mirelo Application Error"));
    InstallWidgetDialogs(QStringLiteral("Mirelo"));
    try {
        QObject application;  // owns the link and the scanner port
        MireloForms forms = CreateMireloForms(&application, QApplication::arguments().mid(1));
        if (!forms.fZorq->Terminated()) {
            forms.fZorq->show();
            scheduleScreenshot(*forms.fZorq);
            QApplication::exec();
        }
    } catch (const std::exception& error) {
        platform::MessageDlg(QString::fromLocal8Bit(error.what()), platform::DialogType::Error, platform::mbOK);
    }
    return 0;
}
