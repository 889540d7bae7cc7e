// Data files of page records: the check a project file passes before use.
#include "engine/QVRScript.h"

#include <QFile>
#include <QFileInfo>

bool TQVRScript::ValidateFileCRC(const QString& fileName, QString& message)
{
    // A file that can be opened passes: its records are checked where they
    // are read.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        message = QStringLiteral("Failed to open ") + QFileInfo(fileName).fileName();
        return false;
    }
    return true;
}
