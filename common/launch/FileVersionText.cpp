/*
 * Turns the version read from a program file into one line of display text, or a fixed text when
 * none can be read.
 */
#include "launch/FileVersionText.h"

#include "FileVersion.h"

QString GetFileVersionText(const QString& path)
{
    const auto version = platform::ReadFileVersion(path);
    if (!version)
        return QStringLiteral("Unable to determine version");
    const QString preRelease = version->preRelease ? QStringLiteral("beta ") : QString();
    // A release of 0 is left out: 2.1 with build 7 gives "(Build 7)", with release 3 "(Build
    // 3.7)".
    if (version->release != 0)
        return QStringLiteral("Version %1.%2 (%3Build %4.%5)")
            .arg(version->major).arg(version->minor).arg(preRelease).arg(version->release).arg(version->build);
    return QStringLiteral("Version %1.%2 (%3Build %4)").arg(version->major).arg(version->minor).arg(preRelease).arg(version->build);
}
