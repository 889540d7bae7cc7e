#pragma once
// A MariaDB server of a test's own, in a folder of its own on a free port
// of 127.0.0.1, for tests that stop, pause or restart the server under the
// program: root without a password, strict as the server is set. Stopped
// and removed with the object. As root the server runs as the mysql user.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class OwnMariaDbServer {
public:
    OwnMariaDbServer();
    ~OwnMariaDbServer();
    OwnMariaDbServer(const OwnMariaDbServer&) = delete;
    OwnMariaDbServer& operator=(const OwnMariaDbServer&) = delete;

    // Empty when the server runs; else why there is none.
    QString WhyNot() const { return whyNot_; }
    int Port() const { return port_; }

    // A shut-down (every session ended), waited for.
    void Stop();
    // Started again on the same port, waited for.
    void Start();
    // The server stopped (SIGSTOP), as a stalled host leaves it: connections
    // stay open and nothing answers; then carried on (SIGCONT).
    void Pause();
    void Resume();
    // Runs statements with the server's own client, on `database` where
    // given; the rows of the last, each value as the client prints it.
    // Nothing where it failed.
    std::optional<QList<QStringList>> Query(const QString& sql, const QString& database = {}) const;

private:
    bool Answers() const;

    QString folder_;
    int port_ = 0;
    qint64 pid_ = 0;
    QString whyNot_;
};
