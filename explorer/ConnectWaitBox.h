#pragma once
// The box Tabrix shows while it waits for a server to answer a new
// connection, or a statement that takes its time (from a moment on): it
// names the database, and its Cancel button (or Esc) ends the wait, and a
// statement with it. Meanwhile the windows go on repainting and their
// timers run; the box keeps the user's clicks from the rest of the program.
#include "ConnectWait.h"

#include <QDialog>

class QLabel;
class QPushButton;

class TfConnectWait : public QDialog {
    Q_OBJECT
public:
    TfConnectWait(QWidget* parent, const platform::ConnectWait& wait);

    // Waits as `wait` says, with this box shown over `parent` (for a
    // statement once it has lasted StatementBoxAfterMs); false when the
    // user cancelled.
    static bool Wait(QWidget* parent, const platform::ConnectWait& wait);

    static constexpr int StatementBoxAfterMs = 1000;

    QLabel* labConnecting = nullptr;
    QPushButton* btnCancel = nullptr;
};
