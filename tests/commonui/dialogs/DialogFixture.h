#pragma once
// An engine with all 32 channel records and its link on a simulated bank,
// as the programmer search and information dialogs find it in either
// program; message boxes, modal windows and opened documents are recorded.
#include "Bank.h"
#include "BankClock.h"
#include "Dialogs.h"
#include "DocumentViewer.h"
#include "ModalWindow.h"
#include "QtPrinters.h"
#include "engine/QVRScript.h"

#include <QDialog>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <vector>

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("CORVANE_HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
        engine = std::make_unique<TQVRScript>(nullptr, &owner);
        for (int QVR = 0; QVR < TQVRScript::MaxChannels; ++QVR) {
            auto tile = std::make_unique<TZorq>();
            tile->SetIdent(QVR);
            engine->StatusPanels[QVR] = tile.get();
            tiles.push_back(std::move(tile));
        }
        engine->Coms->SetPortName(QString::fromStdString(bank.portPath()));
        engine->Coms->SetOpen(true);
        // A search asks every node that is not there: a short time-out on
        // a clock that runs only while the bank is idle keeps that quick,
        // and a loaded machine's late reply from counting as lost (the
        // clock stands still while a request waits unread or a programmer
        // works, so even one this short cuts no reply off).
        engine->Coms->Timeout = 30;
        engine->Coms->Attempts = 3;
        // The same for the text protocol's answer, which a silent programmer
        // never gives.
        engine->Coms->TextReplyMs = 200;
        platform::SetDialogHandler([this](platform::DialogRequest& request) {
            messages << request.text;
            return int(platform::mbOK);
        });
        platform::SetDocumentViewer([this](const QString& path) {
            opened << path;
            return true;
        });
        SetModalHandler([this](QDialog& window) {
            windows << window.objectName();
            return onModal ? onModal(window) : int(QDialog::Accepted);
        });
    }

    void TearDown() override
    {
        SetModalHandler({});
        platform::SetDocumentViewer({});
        platform::SetDialogHandler({});
        qunsetenv("CORVANE_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    TZorq& tile(int QVR) { return *tiles[QVR]; }

    QTemporaryDir home;
    QTemporaryDir settings;
    sim::Bank bank;
    const BankClock clock{bank};
    QObject owner;  // owns the link and the scanner port, as the application does
    std::unique_ptr<TQVRScript> engine;
    std::vector<std::unique_ptr<TZorq>> tiles;

    QStringList messages;
    QStringList opened;
    // The object names of the windows run modally, in order.
    QStringList windows;
    // Answers a modal run; none accepts at once.
    std::function<int(QDialog&)> onModal;
};
