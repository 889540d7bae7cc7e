#pragma once
// The system's requests to end the program: SIGTERM (a system shutdown, a
// service manager), SIGINT (Ctrl+C in its terminal) and SIGHUP (its
// session ends). A signal handler may do almost nothing, so it only writes
// a byte into a socket pair; a notifier on the other end hands the request
// to the event loop, where the program ends as Exit ends it.
#include <QObject>
#include <functional>

class QSocketNotifier;

class QuitSignals : public QObject {
public:
    // Installs the handlers; one object at a time.
    explicit QuitSignals(QObject* parent = nullptr);
    // The signals get their default action back.
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Called from the event loop for each request; requests that came
    // before it was set reach it at once.
    void SetHandler(std::function<void()> handler);

private:
    void takeRequests();
    QSocketNotifier* notifier_ = nullptr;
    std::function<void()> handler_;
    int waiting_ = 0;
};
