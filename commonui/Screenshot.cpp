#include "Screenshot.h"

#include <QSaveFile>
#include <QTimer>

void ScheduleScreenshot(QWidget& window, const char* fileVariable, int defaultSeconds)
{
    const QString file = qEnvironmentVariable(fileVariable);
    if (file.isEmpty())
        return;
    bool valid = false;
    const int seconds = qEnvironmentVariableIntValue((QByteArray(fileVariable) + "_AFTER").constData(), &valid);
    QTimer::singleShot((valid ? seconds : defaultSeconds) * 1000, &window, [&window, file] {
        // The file appears whole: whoever waits for it never reads half a picture.
        QSaveFile picture(file);
        if (picture.open(QIODevice::WriteOnly) && window.grab().save(&picture, "PNG"))
            picture.commit();
    });
}
