#include "engine/QVRScript.h"

#include "ConnectWait.h"
#include "Folders.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

TQVRScript::TQVRScript(QObject* owner, QObject* application)
    : QObject(owner)
    , Coms(new TQVRComs(application))
    , ScannerPort(new platform::ComPort(application))
{
    ScriptPath = platform::BaseFolder() + QStringLiteral("/Scripts");
    DebugFile = platform::BaseFolder() + QStringLiteral("/debug.txt");
    Coms->SetComNumber(1);
    Coms->SetBaud(38400);
    Coms->Timeout = 1000;
    Coms->Attempts = 3;
    ScannerPort->SetComNumber(2);
    // This run's hold on its rows in work is renewed on a timer of its own,
    // while it has any: the host's passes stop while its set-up window is
    // open. Not while the host waits for a statement of its own: the
    // renewal would queue behind it and hold the window as long again.
    rowsBeat_ = new QTimer(this);
    connect(rowsBeat_, &QTimer::timeout, this, [this] {
        if (platform::WaitingForServer())
            return;
        BeatRowsInWork();
        if (Holds.Record.InWork().isEmpty())
            rowsBeat_->stop();
    });
}

// The link and the scanner port belong to the application object, the
// records and their scripts to the host.
TQVRScript::~TQVRScript() = default;

void TQVRScript::SetAutoProgram(bool on)
{
    if (on == autoProgram_)
        return;
    autoProgram_ = on;
    if (StepOver)
        return;
    for (int QVR = 0; QVR < iNumQVR && QVR < MaxChannels; ++QVR) {
        TZorq* tile = StatusPanels[QVR];
        if (!tile)
            continue;
        tile->SetConnectEnabled(autoProgram_);
        tile->SetManualConnect(false);
        tile->SetConnectCaption(QStringLiteral("Connect"));
        tile->SetConnectHint(QStringLiteral("Click <Connect> button to start the programming sequence"));
    }
}

void TQVRScript::WriteLine(const QString& message, int QVR, bool verbose)
{
    if (!ConsoleRun)
        return;
    if (OnConsoleWrite) {
        OnConsoleWrite(message, QVR, verbose);
        return;
    }
    std::fputs(message.toLatin1().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void TQVRScript::LogDebugInfo(const QString& text)
{
    QFile file(DebugFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // Written verbatim: a percent sign in a script line stays one.
    QByteArray line = text.toLatin1();
    line.replace("\r\n", "\n").replace('\n', "\r\n");
    file.write(line + "\r\n");
}
