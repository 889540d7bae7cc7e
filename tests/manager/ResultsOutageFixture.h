#pragma once
// Production on two programmers whose results database goes away or is
// held in the middle of it, driven pass by pass as the main timer drives
// it: each programmer runs a cycle that makes its row and writes its
// outcome; the cycles that pass are counted, an outage begins just before
// channel 0 runs a given line, and how long each pass held the window is
// measured (the test's own work excluded).
#include "ManagerFixture.h"

#include "BankClock.h"
#include "files/UtilsVCL.h"

#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <optional>

class ResultsOutageTest : public ManagerTest {
protected:
    static constexpr int Channels = 2;
    static constexpr qint64 GiveUpMs = 240000;

    void TearDown() override
    {
        closeForms();
        clock.reset();
        ManagerTest::TearDown();
    }

    // The programmers, the cycle's script and the configuration on the
    // results database `connection`, with its time limit and a plant's
    // short interval between tries to reconnect.
    void writeProduction(const QString& connection, int timeLimitMs, int reconnectIntervalMs)
    {
        for (char address : {'0', '1'})
            bank.addProgrammer(address);
        QByteArray script;
        QString message;
        ASSERT_TRUE(ScrambleScript(cycle, script, message));
        writeFile(QStringLiteral("Scripts/CYCLE.QSF"), script);
        writeFile(QStringLiteral("DEFAULT.ZQC"),
                  "[General]\nNo of Zorq=2\nCOM Port=%PORT%\nTimeout=200\nRetry=1\n"
                  "[Zorq Module 0]\nScript File=CYCLE.QSF\n[Zorq Module 1]\nAddress=1\nScript File=CYCLE.QSF\n"
                  "[DB]\nConnection="
                      + connection.toLatin1() + "\nTimeout=" + QByteArray::number(timeLimitMs)
                      + "\nReconnect Interval=" + QByteArray::number(reconnectIntervalMs) + "\n");
        reconnectIntervalMs_ = reconnectIntervalMs;
        clock.emplace(bank);
    }

    // Loaded and producing, the first-time reads done.
    void startMirelo()
    {
        load();
        ASSERT_TRUE(zorq().DatabaseOk) << messages.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(engine().ReconnectIntervalMs, uint32_t(reconnectIntervalMs_));
        ASSERT_TRUE(zorq().OpenComPort());
        zorq().PollingEnabled = true;
        zorq().timerMainTimer();  // the first-time reads
        zorq().sbtnStartClick(&application);
        zorq().timerMain->stop();
        watchCycles();
    }

    // Counts the cycles that pass, and begins the outage when channel 0
    // comes to the line `outageBefore`.
    void watchCycles()
    {
        TQVRScript& script = engine();
        const auto passed = script.OnScriptPass;
        script.OnScriptPass = [this, passed](QObject* sender, int ch) {
            if (passed)
                passed(sender, ch);
            ++passes;
        };
        const auto process = script.OnScriptProcess;
        script.OnScriptProcess = [this, process](QObject* sender, int ch) {
            if (process)
                process(sender, ch);
            if (ch == 0 && engine().LineText[ch] == outageBefore && outage) {
                const auto begin = std::move(outage);
                outage = nullptr;
                // The test's own work is no pause of the window.
                QElapsedTimer own;
                own.start();
                begin();
                excludedMs += own.elapsed();
            }
        };
    }

    TQVRScript& engine() { return *zorq().QVRScript; }

    void pass()
    {
        QElapsedTimer pause;
        pause.start();
        excludedMs = 0;
        zorq().timerMainTimer();
        const qint64 held = pause.elapsed() - excludedMs;
        longestPassMs = std::max(longestPassMs, held);
        pauses << held;
        const bool lost = engine().ResultsLost();
        lossesBegun += lost && !wasLost ? 1 : 0;
        wasLost = lost;
        // Time for the bank's clock and the reconnection to move on.
        QThread::msleep(20);
    }

    // Passes until `done`, or fails after a very generous while.
    void passUntil(const std::function<bool()>& done, const char* what)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            ASSERT_LT(waited.elapsed(), GiveUpMs) << "never: " << what;
            pass();
        }
    }

    // The passes that held the window for at least `ms`.
    int passesHeldFor(qint64 ms) const
    {
        int held = 0;
        for (const qint64 pause : pauses)
            held += pause >= ms ? 1 : 0;
        return held;
    }

    QList<QByteArray> cycle = {";QSFHeader", "RESETQVR", "GETUNIQUEID", "SETDB @STATUS=PASS"};
    std::optional<BankClock> clock;
    int passes = 0;
    qint64 longestPassMs = 0;
    // How long each pass held the window.
    QList<qint64> pauses;
    // How often the results database was found lost after a pass where it
    // was not before: a statement that ran out its time limit.
    int lossesBegun = 0;
    bool wasLost = false;
    qint64 excludedMs = 0;
    // Run just before channel 0 runs the line `outageBefore`, once.
    std::function<void()> outage;
    QByteArray outageBefore = "SETDB @STATUS=PASS";

private:
    int reconnectIntervalMs_ = 0;
};
