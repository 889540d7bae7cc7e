#include "ConnectWaitBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfConnectWait::TfConnectWait(QWidget* parent, const QString& server)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fConnectWait"));
    setWindowTitle(QStringLiteral("Connecting"));
    setWindowModality(Qt::ApplicationModal);
    labConnecting = new QLabel(QStringLiteral("Waiting for %1 to answer...").arg(server), this);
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
    TfConnectWait box(parent, wait.server);
    bool cancelled = false;
    connect(&box, &QDialog::rejected, &box, [&] { cancelled = true; });
    box.show();
    platform::RunEventsUntil([&] { return cancelled || wait.answered(); }, wait.deadline, QEventLoop::AllEvents);
    return !cancelled;
}
