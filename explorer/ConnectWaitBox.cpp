/*
 * Shows a small cancellable box while the program waits for a connection or a statement, and runs
 * the event loop meanwhile. Wait is the entry point: it builds the box on the stack, and both the
 * Cancel button and Esc reach it through the dialog's rejected signal.
 */
#include "ConnectWaitBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfConnectWait::TfConnectWait(QWidget* parent, const platform::ConnectWait& wait)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fConnectWait"));
    setWindowTitle(wait.waitingFor == platform::ConnectWait::For::Statement ? QStringLiteral("Waiting") : QStringLiteral("Connecting"));
    setWindowModality(Qt::ApplicationModal);
    labConnecting = new QLabel(QStringLiteral("Waiting for %1 to answer...").arg(wait.server), this);
    labConnecting->setObjectName(QStringLiteral("labConnecting"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(labConnecting);
    layout->addLayout(buttons);
}

bool TfConnectWait::Wait(QWidget* parent, const platform::ConnectWait& wait)
{
    // A statement that is over within a moment shows no box; the windows
    // are live meanwhile, the user's input waits for the box.
    if (wait.waitingFor == platform::ConnectWait::For::Statement) {
        const auto moment = std::chrono::steady_clock::now() + std::chrono::milliseconds(StatementBoxAfterMs);
        // The earlier limit wins: with a deadline 300 ms away, this first wait ends after 300 ms,
        // not 1000.
        platform::RunEventsUntil(wait.answered, std::min(moment, wait.deadline), QEventLoop::ExcludeUserInputEvents);
        if (wait.answered())
            return true;
    }
    TfConnectWait box(parent, wait);
    bool cancelled = false;
    connect(&box, &QDialog::rejected, &box, [&] { cancelled = true; });
    box.show();
    // The loop ends on a cancel, an answer or the deadline. Only a cancel gives false, so true may
    // also mean that the deadline passed unanswered.
    platform::RunEventsUntil([&] { return cancelled || wait.answered(); }, wait.deadline, QEventLoop::AllEvents);
    return !cancelled;
}
