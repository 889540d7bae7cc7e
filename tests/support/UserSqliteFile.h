#pragma once
// A SQLite file of a user's own (not the results database): a table of a
// few rows, in the journal mode the test asks for; and what its header says
// of its journal, read without SQLite.
#include "AdoConnection.h"
#include "AdoStatement.h"

#include <QFile>
#include <QString>
#include <stdexcept>

// The journal a SQLite file's header names: bytes 18 and 19 are 1 for a
// rollback journal and 2 for WAL.
enum class FileJournal { Rollback = 1, Wal = 2, Unknown = 0 };

inline FileJournal JournalOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileJournal::Unknown;
    const QByteArray header = file.read(20);
    if (header.size() < 20 || header[18] != header[19] || (header[18] != 1 && header[18] != 2))
        return FileJournal::Unknown;
    return static_cast<FileJournal>(header[18]);
}

// Makes the file with the table Parts (3 rows) in the given journal mode.
inline void MakeUserSqliteFile(const QString& path, FileJournal journal)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot create " + path.toStdString());
    file.close();
    platform::AdoConnection connection;
    connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + path);
    connection.Open();
    if (journal == FileJournal::Wal)
        platform::RunStatement(connection, QStringLiteral("PRAGMA journal_mode=WAL"));
    platform::RunStatement(connection, QStringLiteral("CREATE TABLE Parts (PartID INTEGER PRIMARY KEY, Name varchar(20))"));
    platform::RunStatement(connection, QStringLiteral("INSERT INTO Parts (Name) VALUES ('bolt'), ('nut'), ('washer')"));
}
