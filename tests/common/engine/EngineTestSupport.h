#pragma once
// Helpers of the engine tests: what the simulated bank received, and the
// engine's clock under the test's control.
#include "AdoQuery.h"
#include "Bank.h"
#include "engine/DataModule.h"
#include "EventLoop.h"
#include "engine/QVRScript.h"
#include "engine/ResultsSchema.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

// The command codes a programmer received, in order, status polls left out.
inline std::vector<uint8_t> commandsTo(const sim::Bank& bank, char address)
{
    constexpr uint8_t StatusPoll = 1;
    std::vector<uint8_t> commands;
    for (const sim::Frame& frame : bank.frames()) {
        if (frame.address == address && frame.command != StatusPoll)
            commands.push_back(frame.command);
    }
    return commands;
}

// The frames of one command a programmer received.
inline std::vector<sim::Frame> framesOf(const sim::Bank& bank, char address, uint8_t command)
{
    std::vector<sim::Frame> found;
    for (const sim::Frame& frame : bank.frames()) {
        if (frame.address == address && frame.command == command)
            found.push_back(frame);
    }
    return found;
}

// A new SQLite results database in `file` for the engine, through `dm`,
// with `preparedRows` rows ("READY", barcodes SN-0, SN-1, ...) waiting for
// WAIT NEWRECORD to claim them.
inline void attachResultsDatabase(TQVRScript& engine, TDataModule& dm, const QString& file, int preparedRows)
{
    ASSERT_TRUE(CreateResultsDatabase(file));
    engine.dm = &dm;
    engine.MainTable = QStringLiteral("ProgStatus");
    engine.ConnectionString = QStringLiteral("Provider=SQLite;Data Source=") + file;
    ASSERT_TRUE(engine.CheckDBConnection());
    platform::AdoQuery sql(dm.ado);
    for (int board = 0; board < preparedRows; ++board) {
        sql.SetSQL(QStringLiteral("INSERT INTO ProgStatus (Status, barcode) VALUES ('READY', :barcode)"));
        sql.SetParameter(QStringLiteral("barcode"), QStringLiteral("SN-%1").arg(board));
        sql.ExecSQL();
    }
}

// One column of the results row `id`, as text.
inline QString resultsRowValue(TDataModule& dm, int id, const char* column)
{
    platform::AdoQuery sql(dm.ado);
    sql.SetSQL(QStringLiteral("SELECT %1 FROM ProgStatus WHERE Id = :id").arg(QLatin1String(column)));
    sql.SetParameter(QStringLiteral("id"), id);
    sql.Open();
    return sql.Fields(0).AsString();
}

// The tick count the engine reads: real time moved on by the test, or a
// frozen instant. Link exchanges need real time to run out their time-outs,
// so only tests without a silent programmer freeze the clock.
class TestClock {
public:
    explicit TestClock(bool frozen = false)
        : frozen_(frozen)
        , start_(realTicks())
    {
        platform::SetTickSource([this] { return now(); });
    }
    ~TestClock() { platform::SetTickSource({}); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void advance(uint32_t ms) { offset_ += ms; }
    uint32_t now() const { return (frozen_ ? start_ : realTicks()) + offset_; }

private:
    static uint32_t realTicks()
    {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    }

    bool frozen_;
    uint32_t start_;
    uint32_t offset_ = 0;
};
