/*
 * Finds the path in a setting that points to a connection file, and reads or writes the one
 * connection string such a file holds. The writer puts out a header, a comment line and the
 * string, and refuses a string that the reader's trimming and line skipping would alter. The
 * reader takes the first line that is neither blank, header nor comment, and ignores what follows
 * it. A failed read shows as an empty string, while a failed write throws.
 */
#include "ConnectionFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <stdexcept>

namespace platform {

namespace {

// The longest path a setting may name, as the settings were designed with.
constexpr qsizetype MaxPath = 260;

QString decoded(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // The decoder takes the byte order from the mark and drops it from the text. Left in, it
        // would stand before the "[" and keep the header line from being recognised.
        QStringDecoder decoder(QStringConverter::Utf16);
        return decoder(bytes);
    }
    return QString::fromLatin1(bytes);
}

}  // namespace

bool NamesConnectionFile(const QString& setting)
{
    return setting.startsWith(QLatin1String(ConnectionFilePrefix));
}

QString ConnectionFilePath(const QString& setting)
{
    if (!NamesConnectionFile(setting))
        return {};
    // sizeof counts the terminating NUL, hence the minus one: the prefix is 10 characters, so
    // "FILE NAME=/a/b" gives "/a/b".
    return setting.mid(qsizetype(sizeof ConnectionFilePrefix) - 1, MaxPath);
}

QString ReadConnectionFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = decoded(file.readAll());
    bool atStart = true;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Only the first line can be the header: a string's first property
        // may start with "[" too.
        const bool header = atStart && trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))
            && !trimmed.contains(QLatin1Char('='));
        // Cleared by the first line that is not blank, so blank lines may stand before the header.
        atStart = false;
        if (header || trimmed.startsWith(QLatin1Char(';')))
            continue;
        return trimmed;
    }
    return {};
}

void WriteConnectionFile(const QString& path, const QString& connection)
{
    // The string is one line of the file, read back trimmed and after the
    // comment lines: what would read back otherwise is refused.
    const auto refuse = [&path](const QString& reason) {
        throw std::runtime_error(QStringLiteral("Cannot write the connection file %1: %2").arg(path, reason).toStdString());
    };
    if (connection.contains(QLatin1Char('\n')) || connection.contains(QLatin1Char('\r')))
        refuse(QStringLiteral("the connection string holds a line break, and the file keeps it on one line."));
    if (connection != connection.trimmed() || connection.startsWith(QLatin1Char(';')))
        refuse(QStringLiteral("the connection string starts or ends with a blank or starts with \";\", which the file would not read back."));
    const QString text = QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n") + connection + QStringLiteral("\r\n");
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray bytes = encoder(text);
    QSaveFile file(path);
    // Only commit() puts the new file in place; when opening or writing fails it is not reached,
    // and the temporary file is dropped.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("Cannot write the connection file %1: %2").arg(path, file.errorString()).toStdString());
}

QString ConnectionFileFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Corvane/Data Links");
}

}  // namespace platform
