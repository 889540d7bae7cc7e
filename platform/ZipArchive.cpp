#include "ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <vector>
#include <zip.h>

namespace platform {

namespace {

// Scripts are small; an entry or an archive claiming more is no script archive.
constexpr zip_uint64_t MaxEntrySize = 64 * 1024 * 1024;
constexpr zip_uint64_t MaxTotalSize = 256 * 1024 * 1024;
constexpr zip_uint64_t ChunkSize = 64 * 1024;

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

struct Entry {
    zip_uint64_t index = 0;
    QString name;  // as the archive gives it
    QString path;  // below the target folder, "/" separated
    zip_uint64_t size = 0;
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

// Every file entry of the archive, checked before anything is written: each
// stays inside the folder, and neither one entry nor all of them together
// unpack to more than the caps.
bool listEntries(zip_t* zip, const QString& archive, const QString& targetFolder, std::vector<Entry>& entries,
                 QString& error)
{
    zip_uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, zip_uint64_t(index), 0, &stat) != 0) {
            error = libzipError(zip_get_error(zip));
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
        if (!(stat.valid & ZIP_STAT_SIZE) || stat.size > MaxEntrySize) {
            error = QStringLiteral("Entry \"%1\" is too large").arg(name);
            return false;
        }
        total += stat.size;
        if (total > MaxTotalSize) {
            error = QStringLiteral("Archive %1 unpacks to more than %2 MiB").arg(archive).arg(MaxTotalSize >> 20);
            return false;
        }
        entries.push_back({zip_uint64_t(index), name, path, stat.size});
    }
    return true;
}

// Streams one entry to `destination`, checking that it gives exactly the
// size the archive announced.
// `shownAs` names the file in messages: where it will end up.
bool writeEntry(zip_t* zip, const Entry& entry, const char* key, const QString& destination, const QString& shownAs,
                QString& error)
{
    std::unique_ptr<zip_file_t, EntryCloser> source(zip_fopen_index_encrypted(zip, entry.index, 0, key));
    if (!source) {
        error = libzipError(zip_get_error(zip));
        return false;
    }
    if (!QDir().mkpath(QFileInfo(destination).path())) {
        error = QStringLiteral("Cannot create the folder of %1").arg(shownAs);
        return false;
    }
    QFile file(destination);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = QStringLiteral("Cannot write %1: %2").arg(shownAs, file.errorString());
        return false;
    }
    std::vector<char> chunk(ChunkSize);
    zip_uint64_t written = 0;
    for (;;) {
        const zip_int64_t read = zip_fread(source.get(), chunk.data(), chunk.size());
        if (read < 0) {
            error = libzipError(zip_file_get_error(source.get()));
            return false;
        }
        if (read == 0)
            break;
        written += zip_uint64_t(read);
        if (written > entry.size)
            break;
        if (file.write(chunk.data(), read) != read) {
            error = QStringLiteral("Cannot write %1: %2").arg(shownAs, file.errorString());
            return false;
        }
    }
    if (written != entry.size) {
        error = QStringLiteral("Entry \"%1\" is damaged").arg(entry.name);
        return false;
    }
    if (!file.flush()) {
        error = QStringLiteral("Cannot write %1: %2").arg(shownAs, file.errorString());
        return false;
    }
    return true;
}

// Moves unpacked files into the target folder one by one, keeping what they
// replace aside, so that a move failing part-way can put everything back.
class Placement {
public:
    Placement(const QString& targetFolder, const QString& stagingFolder)
        : target_(targetFolder), backups_(stagingFolder + QStringLiteral("/.replaced"))
    {
    }

    // Whether `path` can go into the target: no file stands where one of its
    // folders must be, and no folder where the file must be.
    bool fits(const QString& path, QString& error) const
    {
        const QString destination = target_.filePath(path);
        QString folder = target_.path();
        const QStringList parts = path.split(QLatin1Char('/'));
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            folder += QLatin1Char('/') + parts[i];
            const QFileInfo info(folder);
            if (info.exists() && !info.isDir()) {
                error = QStringLiteral("Cannot create the folder of %1").arg(destination);
                return false;
            }
        }
        if (QFileInfo(destination).isDir()) {
            error = QStringLiteral("Cannot write %1: a folder of that name is there").arg(destination);
            return false;
        }
        return true;
    }

    bool place(const QString& staged, const QString& path, QString& error)
    {
        const QString destination = target_.filePath(path);
        if (!makeFolders(QFileInfo(path).path())) {
            error = QStringLiteral("Cannot create the folder of %1").arg(destination);
            return false;
        }
        Move move {destination, QString()};
        std::error_code failed;
        if (QFileInfo::exists(destination)) {
            move.backup = backups_.filePath(QString::number(moves_.size()));
            if (!backups_.mkpath(QStringLiteral(".")) || !rename(destination, move.backup, failed)) {
                error = QStringLiteral("Cannot replace %1: %2").arg(destination, QString::fromStdString(failed.message()));
                return false;
            }
        }
        if (!rename(staged, destination, failed)) {
            if (!move.backup.isEmpty())
                rename(move.backup, destination, failed);
            error = QStringLiteral("Cannot write %1: %2").arg(destination, QString::fromStdString(failed.message()));
            return false;
        }
        moves_.push_back(move);
        return true;
    }

    // Puts back what the moves replaced and removes the folders they made;
    // false when a replaced file could not be put back.
    bool undo()
    {
        bool restored = true;
        std::error_code failed;
        for (auto it = moves_.crbegin(); it != moves_.crend(); ++it) {
            if (it->backup.isEmpty())
                QFile::remove(it->destination);
            else
                restored = rename(it->backup, it->destination, failed) && restored;
        }
        for (auto it = createdFolders_.crbegin(); it != createdFolders_.crend(); ++it)
            QDir().rmdir(*it);
        moves_.clear();
        createdFolders_.clear();
        return restored;
    }

private:
    struct Move {
        QString destination;
        QString backup;  // where the file it replaced waits; empty when there was none
    };

    static bool rename(const QString& from, const QString& to, std::error_code& failed)
    {
        std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), failed);
        return !failed;
    }

    bool makeFolders(const QString& relative)
    {
        if (relative == QLatin1String("."))
            return true;
        QString folder = target_.path();
        for (const QString& part : relative.split(QLatin1Char('/'))) {
            folder += QLatin1Char('/') + part;
            if (QFileInfo(folder).isDir())
                continue;
            if (!QDir().mkdir(folder))
                return false;
            createdFolders_.push_back(folder);
        }
        return true;
    }

    QDir target_;
    QDir backups_;
    std::vector<Move> moves_;
    QStringList createdFolders_;
};

// Writes every entry into a hidden folder inside the target, on the same
// file system, and only when all were written moves them into place, each
// move a rename.
bool unpackThroughStaging(zip_t* zip, const std::vector<Entry>& entries, const char* key, const QString& targetFolder,
                          QString& error)
{
    const QDir target(targetFolder);
    QTemporaryDir staging(target.filePath(QStringLiteral(".unpack-XXXXXX")));
    if (!staging.isValid()) {
        error = QStringLiteral("Cannot unpack into %1: %2").arg(targetFolder, staging.errorString());
        return false;
    }
    QStringList paths;
    QSet<QString> seen;
    for (const Entry& entry : entries) {
        if (!writeEntry(zip, entry, key, staging.filePath(entry.path), target.filePath(entry.path), error))
            return false;
        if (!seen.contains(entry.path)) {
            seen.insert(entry.path);
            paths.append(entry.path);
        }
    }

    Placement placement(targetFolder, staging.path());
    for (const QString& path : paths) {
        if (!placement.fits(path, error))
            return false;
    }
    for (const QString& path : paths) {
        if (placement.place(staging.filePath(path), path, error))
            continue;
        if (!placement.undo()) {
            // What could not be put back stays where it waits.
            staging.setAutoRemove(false);
            error += QStringLiteral("; replaced files are kept in %1").arg(staging.path());
        }
        return false;
    }
    return true;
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
    if (!listEntries(zip.get(), archive, targetFolder, entries, error))
        return false;

    const bool targetWasThere = QFileInfo(targetFolder).isDir();
    if (!QDir().mkpath(targetFolder)) {
        error = QStringLiteral("Cannot create the folder %1").arg(targetFolder);
        return false;
    }
    if (unpackThroughStaging(zip.get(), entries, key, targetFolder, error))
        return true;
    if (!targetWasThere)
        QDir().rmdir(targetFolder);
    return false;
}

}  // namespace platform
