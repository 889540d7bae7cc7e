#pragma once
// Engines on a results database of our schema, on SQLite and on the
// PostgreSQL test server: a station is an engine with its own data module
// (its own connection) and two channels; a test may give it a simulated
// bank of programmers.
#include "BackendFixture.h"
#include "Bank.h"
#include "Dialogs.h"
#include "RunningProcess.h"
#include "WorkingFolder.h"
#include "engine/DataModule.h"
#include "engine/QVRScript.h"

#include <QFile>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// Each station stands for a program of its own, on this machine or on
// another: its process runs for as long as the station lives.
inline QSet<int64_t>& RunningStations()
{
    static QSet<int64_t> running;
    return running;
}

inline platform::ProcessState StationProcessState(const platform::RunningProcess& process)
{
    const platform::RunningProcess here = platform::ThisProcess();
    if (process.machine != here.machine || process.boot != here.boot)
        return platform::ProcessState::Unknown;
    return RunningStations().contains(process.id) || process.id == here.id ? platform::ProcessState::Runs
                                                                           : platform::ProcessState::Gone;
}

struct Station {
    Station(const QString& connection, const QString& namePrefix, const QString& identity = QStringLiteral("LINE-A"),
            const QString& machine = QString())
    {
        static int64_t processes = 0;
        engine.Holds.Process.id = 1000000 + ++processes;
        if (!machine.isEmpty())
            engine.Holds.Process.machine = machine;
        engine.Holds.StateOfProcess = StationProcessState;
        RunningStations().insert(engine.Holds.Process.id);
        engine.Holds.StationId = identity;
        engine.dm = &dm;
        engine.ConnectionString = connection;
        engine.MainTable = QStringLiteral("ProgStatus");
        engine.iNumQVR = 2;
        for (int QVR = 0; QVR < 2; ++QVR) {
            tiles[QVR].SetAddressNode(QVR);
            tiles[QVR].SetMachineName(QStringLiteral("%1%2 @%3").arg(namePrefix).arg(QVR + 1).arg(QVR));
            engine.StatusPanels[QVR] = &tiles[QVR];
        }
    }
    // The link on the bank's line; the bank answers at the channels' addresses.
    void attach(sim::Bank& bank)
    {
        for (int QVR = 0; QVR < 2; ++QVR)
            bank.addProgrammer(TZorq::AddressCharOf(QVR));
        engine.Coms->SetPortName(QString::fromStdString(bank.portPath()));
        engine.Coms->SetOpen(true);
        engine.Coms->Timeout = 250;
    }
    ~Station() { RunningStations().remove(engine.Holds.Process.id); }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;
    QObject owner;
    TDataModule dm;
    TQVRScript engine{nullptr, &owner};
    TZorq tiles[2];
};

class EngineDatabaseFixture : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        platform::SetDialogHandler([this](platform::DialogRequest& request) {
            dialogs << request.text;
            return int(platform::mbOK);
        });
        station = std::make_unique<Station>(connectionString_, QStringLiteral("QVR"));
        engine().DebugFile = folder.filePath(QStringLiteral("debug.txt"));
        ASSERT_TRUE(engine().CheckDBConnection());
    }
    void TearDown() override
    {
        platform::SetDialogHandler({});
        station.reset();
        BackendTest::TearDown();
    }

    TQVRScript& engine() { return station->engine; }
    TZorq& tile(int QVR) { return station->tiles[QVR]; }
    // One column of a row of the main table.
    QVariant column(const char* name, int id)
    {
        return Scalar(QStringLiteral("SELECT %1 FROM ProgStatus WHERE Id = :id").arg(QLatin1String(name)), {{QStringLiteral("id"), id}});
    }
    QString statusOf(int id) { return column("Status", id).toString(); }
    QByteArray debugFile()
    {
        QFile file(engine().DebugFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // One line through the interpreter of channel 0 (or another).
    bool run(const QByteArray& line, int QVR = 0)
    {
        message = QStringLiteral("unchanged");
        stay = false;
        return engine().ProcessLine(QVR, line, message, stay);
    }
    QString message;
    bool stay = false;

    QTemporaryDir folder;
    WorkingFolder workingFolder;  // a script line may make its folder the working folder
    std::unique_ptr<Station> station;
    QStringList dialogs;
};
