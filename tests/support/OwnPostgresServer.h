#pragma once
// A PostgreSQL server of a test's own, in a folder of its own on a free
// port of 127.0.0.1, for tests that stop, pause or restart the server
// under the program. initdb and pg_ctl refuse to run as root: as root
// they run as the postgres user. Stopped and removed with the object.
#include <QString>
#include <QStringList>

// A port of 127.0.0.1 that nothing listens on now.
int FreePort();

class OwnPostgresServer {
public:
    OwnPostgresServer();
    ~OwnPostgresServer();
    OwnPostgresServer(const OwnPostgresServer&) = delete;
    OwnPostgresServer& operator=(const OwnPostgresServer&) = delete;

    // Empty when the server runs; else why there is none (the server's
    // programs are not installed, or it did not start).
    QString WhyNot() const { return whyNot_; }
    // Provider=PostgreSQL;... for its database "postgres".
    QString ConnectionString() const;

    // A fast shut-down (every session ended), waited for.
    void Stop();
    // Started again on the same port, waited for.
    void Start();
    // Every process of the server stopped (SIGSTOP), as a stalled host or
    // network leaves it: connections stay open and nothing answers; then
    // carried on (SIGCONT).
    void Pause();
    void Resume();
    // Runs statements on a connection of the test's own; false when one failed.
    bool Run(const QStringList& statements) const;

private:
    bool RunTool(const QString& tool, const QStringList& arguments) const;
    // A cluster made by initdb in a folder of the process's own: its data
    // folder, or empty when initdb failed.
    QString MakeCluster() const;
    QList<int> ServerProcesses() const;

    QString folder_;
    QString bin_;
    int port_ = 0;
    QString whyNot_;
};
