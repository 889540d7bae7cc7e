/*
 * Tries a real file instead of reading the folder's permissions.
 */
#include "WriteProbe.h"

#include <QDir>
#include <QFile>

bool FolderWritable(const QString& folder)
{
    const QString probe = QDir(folder).filePath(QStringLiteral("test.qvr"));
    QFile::remove(probe);
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    const bool made = QFile::exists(probe);
    // A folder where the file can be made but not deleted fails too.
    return QFile::remove(probe) && made;
}
