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
    return setting.mid(qsizetype(sizeof ConnectionFilePrefix) - 1, MaxPath);
}

QString ReadConnectionFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = decoded(file.readAll());
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('[')))
            continue;
        return trimmed;
    }
    return {};
}

void WriteConnectionFile(const QString& path, const QString& connection)
{
    const QString text = QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n") + connection + QStringLiteral("\r\n");
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray bytes = encoder(text);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("Cannot write the connection file %1: %2").arg(path, file.errorString()).toStdString());
}

QString ConnectionFileFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Corvane/Data Links");
}

}  // namespace platform
