#pragma once
// An engine with one record per channel in use, its link opened on a
// simulated bank of programmers.
#include "Bank.h"
#include "WorkingFolder.h"
#include "engine/QVRScript.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

class EngineTest : public ::testing::Test {
protected:
    static constexpr int Channels = 3;

    void SetUp() override
    {
        qputenv("CORVANE_HOME", home.path().toLocal8Bit());
        engine = std::make_unique<TQVRScript>(nullptr, &owner);
        engine->iNumQVR = Channels;
        for (int QVR = 0; QVR < Channels; ++QVR) {
            bank.addProgrammer(TZorq::AddressCharOf(QVR));
            auto tile = std::make_unique<TZorq>();
            tile->SetIdent(QVR);
            tile->SetAddressNode(QVR);
            engine->StatusPanels[QVR] = tile.get();
            tiles.push_back(std::move(tile));
        }
        engine->Coms->SetPortName(QString::fromStdString(bank.portPath()));
        engine->Coms->SetOpen(true);
        engine->Coms->Timeout = 250;
        engine->SetAutoProgram(true);
    }

    void TearDown() override { qunsetenv("CORVANE_HOME"); }

    // Loads a script as the host does: lines, position 0.
    void load(int QVR, const QList<QByteArray>& lines)
    {
        engine->ScriptLines[QVR] = lines;
        engine->LineIndex[QVR] = 0;
    }

    TZorq& tile(int QVR) { return *tiles[QVR]; }

    // One line through the interpreter; `message` starts as "unchanged" so a
    // test sees whether the line set one, `stay` as false.
    bool run(int QVR, const QByteArray& line)
    {
        message = QStringLiteral("unchanged");
        stay = false;
        return engine->ProcessLine(QVR, line, message, stay);
    }
    QString message;
    bool stay = false;

    QTemporaryDir home;
    WorkingFolder workingFolder;  // script lines move into the script folder, inside `home`
    sim::Bank bank;
    QObject owner;  // owns the link and the scanner port, as the application does
    std::unique_ptr<TQVRScript> engine;
    std::vector<std::unique_ptr<TZorq>> tiles;
};
