#pragma once
// The engine on one channel with its tile, keeping its rows in the results
// database at `connection`: what the results benchmarks run cycles on.
#include "engine/DataModule.h"
#include "engine/QVRScript.h"

#include <QByteArray>
#include <QObject>
#include <QString>

struct OneChannelEngine {
    OneChannelEngine(const QString& connection, const QByteArray& scriptLine)
        : engine(nullptr, &owner)
    {
        tile.SetMachineName(QStringLiteral("QVR1 @0"));
        tile.SetScriptName(QStringLiteral("LINE1.QSF"));
        engine.StatusPanels[0] = &tile;
        engine.ScriptLines[0] = {scriptLine};
        engine.dm = &dm;
        engine.ConnectionString = connection;
        engine.MainTable = QStringLiteral("ProgStatus");
    }

    QObject owner;
    TDataModule dm;
    TQVRScript engine;
    TZorq tile;
};
