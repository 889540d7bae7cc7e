/*
 * Sets up a private PostgreSQL server by copying a ready cluster into a fresh folder under /tmp
 * and driving it with pg_ctl. The constructor takes its steps in order, and the first that fails
 * leaves its reason in whyNot_ and ends the construction. Start, Stop and the destructor give
 * pg_ctl the same data folder, so a restart keeps both data and port. Pause and Resume go round
 * pg_ctl and signal the processes found through postmaster.pid and /proc. Run, on a database
 * connection, is how the constructor learns whether the server answers.
 */
#include "OwnPostgresServer.h"

#include "AdoConnection.h"
#include "AdoStatement.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The effective user counts, since chown and the switch to the postgres user depend on its rights.
bool AsRoot()
{
    return ::geteuid() == 0;
}

// The highest version's programs, where the distribution keeps them.
QString ServerPrograms()
{
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers: as text "16" would sort before "9". A name that is no whole number,
    // such as "9.6", reads as 0 and sorts lowest.
    std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    // From the highest version down, skipping one that lacks pg_ctl or initdb.
    for (auto version = versions.crbegin(); version != versions.crend(); ++version) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*version);
        if (QFile::exists(bin + QStringLiteral("/pg_ctl")) && QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}


}  // namespace

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. The
// probe is closed before the return, so nothing reserves the port afterwards. The result is 0 when
// the bind fails.
int FreePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), size) == 0
        && ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

OwnPostgresServer::OwnPostgresServer()
{
    bin_ = ServerPrograms();
    if (bin_.isEmpty()) {
        whyNot_ = QStringLiteral("PostgreSQL's server programs (initdb, pg_ctl) are not installed");
        return;
    }
    // Outside any test folder: as root the server runs as postgres, who
    // must reach it.
    QByteArray pattern = QByteArrayLiteral("/tmp/corvane-pg-XXXXXX");
    // mkdtemp writes the real name over the XXXXXX in this buffer, so pattern is the folder's path
    // from here on. folder_ is set only once the folder exists; until then the destructor has
    // nothing to remove.
    if (!::mkdtemp(pattern.data())) {
        whyNot_ = QStringLiteral("no folder for the server");
        return;
    }
    folder_ = QString::fromLocal8Bit(pattern);
    // mkdtemp gives the folder mode 0700, so the postgres user could not enter it without owning
    // it.
    if (AsRoot()) {
        const passwd* postgres = ::getpwnam("postgres");
        if (!postgres || ::chown(pattern.constData(), postgres->pw_uid, postgres->pw_gid) != 0) {
            whyNot_ = QStringLiteral("no postgres user to run the server as root");
            return;
        }
    }
    // Chosen once per object, so that Start after Stop comes back where ConnectionString points.
    port_ = FreePort();
    // A copy of a cluster made before: initdb is the slow part of a server,
    // and every server of a test starts from the same one. The test script
    // makes one for every process; else the process makes its own.
    static const QString cluster = [this] {
        // Runs once per process, for the first object that gets this far; later ones share the
        // result, even an empty one, so a failed initdb is not tried again. A folder named by the
        // variable counts only if it holds PG_VERSION, which initdb writes into a data folder.
        const QString made = qEnvironmentVariable("CORVANE_TEST_PG_CLUSTER");
        return !made.isEmpty() && QFile::exists(made + QStringLiteral("/PG_VERSION")) ? made : MakeCluster();
    }();
    if (cluster.isEmpty()) {
        whyNot_ = QStringLiteral("initdb failed");
        return;
    }
    // As root, the copy keeps the postgres user's ownership and modes.
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), cluster, folder_ + QStringLiteral("/data")}) != 0) {
        whyNot_ = QStringLiteral("the cluster could not be copied");
        return;
    }
    // Start reports nothing back, so the query after it decides whether there is a server.
    Start();
    if (!Run({QStringLiteral("SELECT 1")}))
        whyNot_ = QStringLiteral("the server did not start (see %1/server.log)").arg(folder_);
}

OwnPostgresServer::~OwnPostgresServer()
{
    if (folder_.isEmpty())
        return;
    if (!bin_.isEmpty()) {
        // Stopped processes would not act on the shut-down until continued, and pg_ctl would wait
        // for them in vain. Without a pid file Resume does nothing. The immediate mode skips the
        // final checkpoint, as the data is deleted next.
        Resume();
        RunTool(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), folder_ + QStringLiteral("/data"), QStringLiteral("-m"), QStringLiteral("immediate"),
                                           QStringLiteral("-w"), QStringLiteral("stop")});
    }
    QDir(folder_).removeRecursively();
}

QString OwnPostgresServer::MakeCluster() const
{
    // Removed as the process ends.
    static const struct Folder {
        QString path;
        Folder()
        {
            QByteArray pattern = QByteArrayLiteral("/tmp/corvane-pg-cluster-XXXXXX");
            // On failure path stays empty: MakeCluster then returns an empty string and the
            // destructor removes nothing.
            if (::mkdtemp(pattern.data()))
                path = QString::fromLocal8Bit(pattern);
        }
        ~Folder()
        {
            if (!path.isEmpty())
                QDir(path).removeRecursively();
        }
    } folder;
    if (folder.path.isEmpty())
        return {};
    if (AsRoot()) {
        const passwd* postgres = ::getpwnam("postgres");
        if (!postgres || ::chown(folder.path.toLocal8Bit().constData(), postgres->pw_uid, postgres->pw_gid) != 0)
            return {};
    }
    const QString data = folder.path + QStringLiteral("/data");
    // Trust authentication is why ConnectionString needs no password, and its user is the
    // superuser named here. The C locale makes text sort by byte values whatever the host's
    // locale.
    if (!RunTool(QStringLiteral("initdb"), {QStringLiteral("-D"), data, QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"),
                                            QStringLiteral("postgres"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                                            QStringLiteral("--locale=C"), QStringLiteral("--no-sync")}))
        return {};
    return data;
}

QString OwnPostgresServer::ConnectionString() const
{
    return QStringLiteral("Provider=PostgreSQL;Server=127.0.0.1;Port=%1;Database=postgres;User ID=postgres").arg(port_);
}

void OwnPostgresServer::Stop()
{
    // The 120 seconds pg_ctl may wait are fewer than the 180 RunTool allows, so pg_ctl gives up by
    // itself first.
    RunTool(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), folder_ + QStringLiteral("/data"), QStringLiteral("-m"), QStringLiteral("fast"),
                                       QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("stop")});
}

void OwnPostgresServer::Start()
{
    // The text after -o goes to the server itself. Its Unix socket is put in folder_, which the
    // server's user can write to, whereas a default socket folder may be closed to it. fsync is
    // off because the data need not survive a crash of the host.
    RunTool(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), folder_ + QStringLiteral("/data"), QStringLiteral("-l"), folder_ + QStringLiteral("/server.log"),
             QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("120"), QStringLiteral("-o"),
             QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(port_).arg(folder_), QStringLiteral("start")});
}

QList<int> OwnPostgresServer::ServerProcesses() const
{
    // The first line of postmaster.pid is the main process's ID. Without the file the list is
    // empty, and Pause and Resume signal nothing.
    QFile pidFile(folder_ + QStringLiteral("/data/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return {};
    const int postmaster = pidFile.readLine().trimmed().toInt();
    QList<int> processes{postmaster};
    // Its children: the sessions and the server's own workers.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // Entries such as "self" or "sys" are not processes; the flag tells them from numbers.
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this open; it is passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The program name stands in parentheses and may itself hold spaces or parentheses, so the
        // split starts after the last one. From "812 (postgres) S 790 790" remains "S 790 790",
        // and fields[1] is the parent, 790.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == postmaster)
            processes << pid;
    }
    return processes;
}

void OwnPostgresServer::Pause()
{
    // The main process heads the list, so it is stopped before its children.
    for (int pid : ServerProcesses())
        ::kill(pid, SIGSTOP);
}

void OwnPostgresServer::Resume()
{
    for (int pid : ServerProcesses())
        ::kill(pid, SIGCONT);
}

bool OwnPostgresServer::Run(const QStringList& statements) const
{
    try {
        // A new connection for each call, so Run does not depend on a session that Stop ended. The
        // first statement that throws ends the run, and those after it are not tried.
        platform::AdoConnection connection;
        connection.SetConnectionString(ConnectionString());
        connection.Open();
        for (const QString& sql : statements)
            platform::RunStatement(connection, sql)->finish();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool OwnPostgresServer::RunTool(const QString& tool, const QStringList& arguments) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    const QString program = bin_ + QLatin1Char('/') + tool;
    // The "--" ends runuser's own options, so that -D and the rest reach the tool.
    if (AsRoot())
        process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + arguments);
    else
        process.start(program, arguments);
    // False when the tool could not be started, took over three minutes, crashed or returned a
    // code other than 0.
    return process.waitForFinished(180000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
