// The lists of the projects stored in each channel's programmer, so script
// lines can name a stored project instead of its page: read from the
// programmer's store, or at a fast start from the results database or a
// file the command line names. Each read shows the list as the hint of the
// record's version, keeps the programmer's rows of the table projects up to
// date and may save the list to a file.
#include "engine/QVRScript.h"

#include "DatabaseError.h"
#include "IntConvert.h"
#include "files/UtilsVCL.h"

#include <QFile>
#include <QFileInfo>

using platform::AdoQuery;

namespace {

constexpr int ListAttemptsOfALoad = 3;
// Lines of a list carry at most this much of a name.
constexpr int ListedNameLength = 32;

// One line per project, each ended by CR LF; a text of its own for none.
QString hintOf(const QList<QByteArray>& projects)
{
    return projects.isEmpty() ? QStringLiteral("No Flash Projects found") : QString::fromLatin1(JoinLines(projects));
}

// The programmer's rows of the table projects: the old ones go, one row per
// stored project comes. Database errors throw.
void storeProjectRows(TDataModule& dm, const QString& programmer, const std::vector<StoredProject>& projects)
{
    AdoQuery& query = dm.sqlMainTable;
    query.SetSQL(QStringLiteral("DELETE from projects where QVR = :qvr"));
    query.SetParameter(QStringLiteral("qvr"), programmer);
    query.ExecSQL();
    query.OpenEmpty(QStringLiteral("projects"));
    const QDateTime now = QDateTime::currentDateTime();
    for (const StoredProject& project : projects) {
        // The build date holds the fields the project tool recorded: the
        // station's wall-clock time, not a moment in UTC.
        const QDateTime built = project.header.BuildDate();
        query.Append();
        query.FieldByName(QStringLiteral("QVR")).SetAsString(programmer);
        query.FieldByName(QStringLiteral("Project_Name")).SetAsString(QString::fromLatin1(project.config.Name()));
        query.FieldByName(QStringLiteral("Start_Address")).SetAsInteger(project.entry.headerPage);
        query.FieldByName(QStringLiteral("Build_Date")).SetAsDateTime(QDateTime(built.date(), built.time()));
        query.FieldByName(QStringLiteral("Update_Date")).SetAsDateTime(now);
        query.Post();
    }
}

// The programmer's list as the table projects holds it; nothing on a
// database error.
std::optional<QList<QByteArray>> listedInDatabase(TDataModule& dm, const QString& programmer)
{
    AdoQuery& query = dm.sqlMainTable;
    try {
        query.SetSQL(QStringLiteral("SELECT * from projects where QVR = :qvr"));
        query.SetParameter(QStringLiteral("qvr"), programmer);
        query.Open();
        QList<QByteArray> projects;
        for (query.First(); !query.Eof(); query.Next())
            projects << query.FieldByName(QStringLiteral("Project_Name")).AsString().toLatin1() + '='
                    + QByteArray::number(query.FieldByName(QStringLiteral("Start_Address")).AsInteger());
        return projects;
    } catch (const std::exception&) {
        // Nothing is lost: the caller reads the list from the programmer.
        return std::nullopt;
    }
}

}  // namespace

bool TQVRScript::GetProjectListFromProgrammer(int QVR, const QString& target)
{
    TZorq& tile = *StatusPanels[QVR];
    WriteLine(QStringLiteral("Console QDS - Reading project list from programmer"), QVR, false);
    const char address = tile.AddressChar();
    // A page whose reply the line spoilt on every try is asked for again,
    // so one spoilt exchange does not leave the list unread.
    const PageReader readPage = [this, QVR, address](uint16_t page, PageRecord& record, QString& message) {
        if (spoiltLines_.Exchange(QVR, [&] { return Coms->ReadPage(address, record.bytes, page); }))
            return true;
        message = QStringLiteral("Failed to read page %1 of the programmer's store").arg(page);
        return false;
    };
    std::vector<StoredProject> projects;
    QString failure;
    // A failed read changes nothing: the list, the hint and the table stay.
    if (!ReadStoredProjects(readPage, projects, failure))
        return false;

    QList<QByteArray> listed;
    for (const StoredProject& project : projects)
        listed << project.config.Name().left(ListedNameLength) + '=' + QByteArray::number(project.entry.headerPage);
    ProjectList[QVR] = listed;
    tile.SetVersionHint(hintOf(listed));
    WriteLine(QStringLiteral("Console QDS - Finished reading project list from programmer"), QVR, false);
    if (IsDatabaseOK()) {
        try {
            storeProjectRows(*dm, ProgrammerName(QVR), projects);
        } catch (const std::exception& error) {
            // The list itself was read and is in use.
            reportWriteFailure(QVR, QStringLiteral("Stored projects not written to the projects table"), error);
        }
    }

    if (!target.isEmpty() && target.compare(QLatin1String("DB"), Qt::CaseInsensitive) != 0) {
        const QString fileName = QFileInfo(target).fileName();
        WriteLine(QStringLiteral("Console QDS - Saving programmer projects to ") + fileName, QVR, false);
        // The list itself was read: a file that cannot be written only
        // costs the next start its fast way.
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(JoinLines(listed)) < 0)
            WriteLine(QStringLiteral("Console QDS - Failed to save programmer projects to ") + fileName, QVR, false);
    }
    return true;
}

bool TQVRScript::GetPreview(int QVR)
{
    QString source;
    if (FindSwitch(ProgramArguments, QStringLiteral("/READPROJECTSTO"), source))
        return GetProjectListFromProgrammer(QVR, source);
    if (!FindSwitch(ProgramArguments, QStringLiteral("/GETPROJECTSFROM"), source))
        return GetProjectListFromProgrammer(QVR, QString());

    TZorq& tile = *StatusPanels[QVR];
    ProjectList[QVR].clear();
    if (source == QLatin1String("DB")) {
        WriteLine(QStringLiteral("Console QDS - Fast start, loading programmer projects from database"), QVR, false);
        if (!IsDatabaseOK())
            return false;
        const std::optional<QList<QByteArray>> listed = listedInDatabase(*dm, ProgrammerName(QVR));
        if (listed && !listed->isEmpty()) {
            ProjectList[QVR] = *listed;
            tile.SetVersionHint(hintOf(*listed));
            WriteLine(QStringLiteral("Console QDS - loaded programmer project list from database"), QVR, false);
            return true;
        }
        if (listed)
            WriteLine(QStringLiteral("Console QDS - project list from database is empty."), QVR, false);
    } else if (QFileInfo(source).isFile()) {
        WriteLine(QStringLiteral("Console QDS - Loading programmer projects from ") + QFileInfo(source).fileName(), QVR, false);
        // A file that cannot be read counts as empty: the programmer is read.
        QFile file(source);
        const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        ProjectList[QVR] = SplitLines(text);
        tile.SetVersionHint(QString::fromLatin1(JoinLines(ProjectList[QVR])));
        if (!ProjectList[QVR].isEmpty())
            return true;
        WriteLine(QStringLiteral("Console QDS - No projects found in file ") + source, QVR, false);
    }
    // The list read now is saved to a file that was missing or empty.
    return GetProjectListFromProgrammer(QVR, source);
}

bool TQVRScript::GetPreviewRetry(int QVR, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (GetPreview(QVR))
            return true;
    }
    return false;
}

void TQVRScript::ClearPreview()
{
    if (!IsDatabaseOK())
        return;
    // The rows of programmers without a name go too.
    QString sql = QStringLiteral("DELETE from projects where (QVR is null");
    QStringList names;
    for (int QVR = 0; QVR < std::min(iNumQVR, int(MaxChannels)); ++QVR) {
        if (!StatusPanels[QVR])
            continue;
        sql += QStringLiteral(" or QVR = :qvr%1").arg(names.size());
        names << ProgrammerName(QVR);
    }
    sql += QLatin1Char(')');
    AdoQuery& query = dm->sqlMainTable;
    try {
        query.SetSQL(sql);
        for (int i = 0; i < names.size(); ++i)
            query.SetParameter(QStringLiteral("qvr%1").arg(i), names[i]);
        query.ExecSQL();
    } catch (const std::exception& error) {
        // No channel to show it on: the debug file keeps it.
        LogDebugInfo(QStringLiteral("Stored projects not cleared from the projects table: ") + platform::ErrorMessage(error));
    }
}

std::optional<int> TQVRScript::listedHeaderPage(int QVR, const QByteArray& name) const
{
    for (const QByteArray& entry : ProjectList[QVR]) {
        const qsizetype separator = entry.indexOf('=');
        if (separator >= 0 && entry.left(separator).compare(name, Qt::CaseInsensitive) == 0)
            return platform::TryStrToInt(entry.mid(separator + 1));
    }
    return std::nullopt;
}

bool TQVRScript::readProjectListIfUnread(ScriptLine& line)
{
    // Any hint, a failure text included, means the list was read before.
    if (!line.tile.VersionHint().isEmpty() || GetPreviewRetry(line.QVR, ListAttemptsOfALoad))
        return true;
    const QString failed = QStringLiteral("Failed to get Flash Project Preview from programmer");
    line.tile.SetVersionHint(failed);
    line.message = failed;
    return false;
}
