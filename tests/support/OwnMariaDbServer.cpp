#include "OwnMariaDbServer.h"

#include "OwnPostgresServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The one limit, in milliseconds, for the install, the start, the stop and a client call.
constexpr int StartMs = 60000;

// mariadbd refuses to run as root unless told a user, so under root the folders are given to
// "mysql" and --user is passed.
bool AsRoot()
{
    return ::geteuid() == 0;
}

// A folder outside any test's own, which the server's user may reach.
QString ServerFolder(const char* pattern)
{
    // mkdtemp writes the final name over the X's, so it needs this writable copy. The folder it
    // makes is open to its owner alone, hence the chown below.
    QByteArray path(pattern);
    if (!::mkdtemp(path.data()))
        return {};
    if (AsRoot()) {
        const passwd* mysql = ::getpwnam("mysql");
        if (!mysql || ::chown(path.constData(), mysql->pw_uid, mysql->pw_gid) != 0)
            return {};
    }
    return QString::fromLocal8Bit(path);
}

// The data folder every server of the process starts from a copy of: the
// install is the slow part. Empty where it could not be made.
QString TemplateData()
{
    // A function's static is built on the first call and destroyed at process exit, which removes
    // the template. A failed install is remembered too: later calls return the same empty path
    // without trying again.
    static const struct Template {
        QString folder;
        QString data;
        Template()
        {
            folder = ServerFolder("/tmp/corvane-my-template-XXXXXX");
            if (folder.isEmpty())
                return;
            // The "normal" method leaves root without a password, which is what lets Query log in
            // as root over TCP.
            QStringList arguments{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + folder + QStringLiteral("/data"),
                                  QStringLiteral("--auth-root-authentication-method=normal"), QStringLiteral("--skip-test-db")};
            if (AsRoot())
                arguments << QStringLiteral("--user=mysql");
            QProcess install;
            // Its temporary files go in its own folder: a test's own
            // TMPDIR is closed to the server's user.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TMPDIR"), folder);
            install.setProcessEnvironment(environment);
            install.setStandardOutputFile(QProcess::nullDevice());
            install.setStandardErrorFile(QProcess::nullDevice());
            install.start(QStringLiteral("mariadb-install-db"), arguments);
            // Set only after a clean exit, so a half-made data folder is not handed out, though
            // the destructor still removes it.
            if (install.waitForFinished(StartMs) && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0)
                data = folder + QStringLiteral("/data");
        }
        ~Template()
        {
            if (!folder.isEmpty())
                QDir(folder).removeRecursively();
        }
    } made;
    return made.data;
}

}  // namespace

OwnMariaDbServer::OwnMariaDbServer()
{
    if (QStandardPaths::findExecutable(QStringLiteral("mariadbd")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("mariadb-install-db")).isEmpty()) {
        whyNot_ = QStringLiteral("MariaDB's server programs (mariadbd, mariadb-install-db) are not installed");
        return;
    }
    const QString data = TemplateData();
    if (data.isEmpty()) {
        whyNot_ = QStringLiteral("mariadb-install-db failed");
        return;
    }
    folder_ = ServerFolder("/tmp/corvane-my-XXXXXX");
    // -a keeps the owner and modes, so under root the copied files still belong to "mysql". The
    // target does not exist yet, so the copy becomes "data" itself and not a folder inside it.
    if (folder_.isEmpty() || QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), data, folder_ + QStringLiteral("/data")}) != 0) {
        whyNot_ = QStringLiteral("no folder for the server");
        return;
    }
    port_ = FreePort();
    Start();
    // Start returns nothing and may have run out of time, so the outcome is asked for here.
    if (!Answers())
        whyNot_ = QStringLiteral("the server did not start (see %1/server.log)").arg(folder_);
}

OwnMariaDbServer::~OwnMariaDbServer()
{
    if (folder_.isEmpty())
        return;
    Resume();
    if (pid_ > 0) {
        ::kill(pid_t(pid_), SIGKILL);
        // Signal 0 only tests whether the process exists. Waiting for it to go keeps the server
        // from writing into the folder while it is being removed.
        QDeadlineTimer gone(StartMs);
        while (::kill(pid_t(pid_), 0) == 0 && !gone.hasExpired())
            QThread::msleep(10);
    }
    QDir(folder_).removeRecursively();
}

void OwnMariaDbServer::Start()
{
    // --no-defaults has to come first to be honoured; it keeps the machine's option files out.
    // With flush-log-at-trx-commit=0 a commit does not wait for the disk, so recent commits rely
    // on the orderly shutdown that Stop asks for.
    QStringList arguments{QStringLiteral("--no-defaults"),
                          QStringLiteral("--datadir=") + folder_ + QStringLiteral("/data"),
                          QStringLiteral("--socket=") + folder_ + QStringLiteral("/sock"),
                          QStringLiteral("--port=%1").arg(port_),
                          QStringLiteral("--bind-address=127.0.0.1"),
                          QStringLiteral("--pid-file=") + folder_ + QStringLiteral("/pid"),
                          QStringLiteral("--log-error=") + folder_ + QStringLiteral("/server.log"),
                          QStringLiteral("--skip-log-bin"),
                          QStringLiteral("--innodb-buffer-pool-size=16M"),
                          QStringLiteral("--innodb-log-file-size=8M"),
                          QStringLiteral("--innodb-flush-log-at-trx-commit=0"),
                          QStringLiteral("--max-connections=100"),
                          QStringLiteral("--open-files-limit=4096"),
                          QStringLiteral("--tmpdir=") + folder_};
    if (AsRoot())
        arguments << QStringLiteral("--user=mysql");
    QProcess::startDetached(QStringLiteral("mariadbd"), arguments, QString(), &pid_);
    QDeadlineTimer started(StartMs);
    // An attempt before the server listens fails and is repeated after 50 ms. The loop also ends
    // at the deadline, without reporting it.
    while (!Answers() && !started.hasExpired())
        QThread::msleep(50);
}

void OwnMariaDbServer::Stop()
{
    // The guard matters beyond a server that is not running: kill with pid 0 would signal the
    // test's whole process group.
    if (pid_ <= 0)
        return;
    ::kill(pid_t(pid_), SIGTERM);
    // A paused server cannot act on SIGTERM until it is continued, so Resume has to come before
    // Stop or this waits its full time.
    QDeadlineTimer gone(StartMs);
    while (::kill(pid_t(pid_), 0) == 0 && !gone.hasExpired()) {
        // Started detached, it is no child of ours: nobody else reaps it.
        QThread::msleep(20);
    }
    pid_ = 0;
}

void OwnMariaDbServer::Pause()
{
    if (pid_ > 0)
        ::kill(pid_t(pid_), SIGSTOP);
}

void OwnMariaDbServer::Resume()
{
    if (pid_ > 0)
        ::kill(pid_t(pid_), SIGCONT);
}

std::optional<QList<QStringList>> OwnMariaDbServer::Query(const QString& sql, const QString& database) const
{
    // The numeric host makes the client use TCP and not a socket file. -N leaves out the column
    // names, -B separates values by tabs and -r prints them unescaped.
    QStringList arguments{QStringLiteral("--no-defaults"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-P"),
                          QString::number(port_), QStringLiteral("-u"), QStringLiteral("root"), QStringLiteral("--default-character-set=utf8mb4"),
                          QStringLiteral("-N"), QStringLiteral("-B"), QStringLiteral("-r"), QStringLiteral("-e"), sql};
    if (!database.isEmpty())
        arguments << database;
    QProcess client;
    client.start(QStringLiteral("mariadb"), arguments);
    // No value means the client failed or timed out; a statement that succeeds without rows gives
    // an empty list instead.
    if (!client.waitForFinished(StartMs) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        return std::nullopt;
    QList<QStringList> rows;
    for (const QString& line : QString::fromUtf8(client.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows << line.split(QLatin1Char('\t'));
    return rows;
}

// A full login and statement prove more than an open port would. On a paused server this takes the
// whole client limit before it returns false.
bool OwnMariaDbServer::Answers() const
{
    return Query(QStringLiteral("SELECT 1")).has_value();
}
