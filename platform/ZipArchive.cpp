#include "ZipArchive.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <memory>
#include <vector>
#include <zip.h>

namespace platform {

namespace {

// Scripts are small; an entry claiming more is no script archive.
constexpr zip_uint64_t MaxEntrySize = 64 * 1024 * 1024;

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

struct Entry {
    QString path;  // below the target folder, "/" separated
    QByteArray data;
};

QString libzipError(zip_error_t* error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

// The entry's path below the folder, or an empty text when it would leave it.
QString pathInside(QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/')) || (name.size() > 1 && name[1] == QLatin1Char(':')))
        return QString();
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return QString();
    return parts.join(QLatin1Char('/'));
}

}  // namespace

bool ExtractArchive(const QString& archive, const QByteArray& password, const QString& targetFolder, QString& error)
{
    int openError = 0;
    std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!zip) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, openError);
        error = libzipError(&reason);
        zip_error_fini(&reason);
        return false;
    }
    const char* key = password.isEmpty() ? nullptr : password.constData();

    std::vector<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip.get(), zip_uint64_t(index), 0, &stat) != 0) {
            error = libzipError(zip_get_error(zip.get()));
            return false;
        }
        const QString name = QString::fromUtf8(stat.name);
        if (name.endsWith(QLatin1Char('/')))
            continue;  // folders come with their files
        const QString path = pathInside(name);
        if (path.isEmpty()) {
            error = QStringLiteral("Entry \"%1\" would be written outside %2").arg(name, targetFolder);
            return false;
        }
        if (stat.size > MaxEntrySize) {
            error = QStringLiteral("Entry \"%1\" is too large").arg(name);
            return false;
        }
        std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index_encrypted(zip.get(), zip_uint64_t(index), 0, key));
        if (!file) {
            error = libzipError(zip_get_error(zip.get()));
            return false;
        }
        QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
        const zip_int64_t read = zip_fread(file.get(), data.data(), stat.size);
        if (read < 0 || zip_uint64_t(read) != stat.size) {
            error = read < 0 ? libzipError(zip_file_get_error(file.get())) : QStringLiteral("Entry \"%1\" is damaged").arg(name);
            return false;
        }
        entries.push_back({path, data});
    }

    // Every entry was read: only now the folder changes.
    const QDir target(targetFolder);
    for (const Entry& entry : entries) {
        const QString destination = target.filePath(entry.path);
        if (!target.mkpath(QFileInfo(entry.path).path())) {
            error = QStringLiteral("Cannot create the folder of %1").arg(destination);
            return false;
        }
        QSaveFile file(destination);
        if (!file.open(QIODevice::WriteOnly) || file.write(entry.data) != entry.data.size() || !file.commit()) {
            error = QStringLiteral("Cannot write %1: %2").arg(destination, file.errorString());
            return false;
        }
    }
    return true;
}

}  // namespace platform
