// Fendrel, the project uploader.
#include "CrashLog.h"
#include "Dialogs.h"
#include "Fendrel.h"
#include "Process.h"
#include "Program.h"
#include "WidgetDialogs.h"

#include <QApplication>
#include <QSaveFile>
#include <QTimer>

namespace {

// For the demonstration: with FENDREL_SCREENSHOT set to a file name, the
// window is saved there after FENDREL_SCREENSHOT_AFTER seconds (default 5).
void scheduleScreenshot(QWidget& window)
{
    const QString file = qEnvironmentVariable("FENDREL_SCREENSHOT");
    if (file.isEmpty())
        return;
    bool valid = false;
    const int seconds = qEnvironmentVariableIntValue("FENDREL_SCREENSHOT_AFTER", &valid);
    QTimer::singleShot((valid ? seconds : 5) * 1000, &window, [&window, file] {
        QSaveFile picture(file);
        if (picture.open(QIODevice::WriteOnly) && window.grab().save(&picture, "PNG"))
            picture.commit();
    });
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A running uploader comes forward; this start ends.
    if (platform::RaiseRunningInstance(FendrelInstanceName))
        return 0;
    QApplication::setApplicationName(QStringLiteral("Corvane Project Uploader"));
    platform::InstallCrashLog(FendrelCrashLogFile(), QStringLiteral("Fendrel Error"));
    InstallWidgetDialogs(QStringLiteral("Fendrel"));
    platform::SingleInstance instance(FendrelInstanceName);
    instance.Listen();
    try {
        QObject application;  // owns the engine, the link and the records
        TfFendrel form(&application, QApplication::arguments().mid(1));
        RaiseOnRequest(instance, form);
        form.show();
        scheduleScreenshot(form);
        QApplication::exec();
    } catch (const std::exception& error) {
        platform::MessageDlg(QString::fromLocal8Bit(error.what()), platform::DialogType::Error, platform::mbOK);
    }
    return 0;
}
