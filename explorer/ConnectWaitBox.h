#pragma once
// The box Tabrix shows while it waits for a server to answer a new
// connection: it names the database, and its Cancel button (or Esc) ends
// the wait. Meanwhile the windows go on repainting and their timers run;
// the box keeps the user's clicks from the rest of the program.
#include "ConnectWait.h"

#include <QDialog>

class QLabel;
class QPushButton;

class TfConnectWait : public QDialog {
    Q_OBJECT
public:
    TfConnectWait(QWidget* parent, const QString& server);

    // Waits as `wait` says, with this box shown over `parent`; false when
    // the user cancelled.
    static bool Wait(QWidget* parent, const platform::ConnectWait& wait);

    QLabel* labConnecting = nullptr;
    QPushButton* btnCancel = nullptr;
};
