#pragma once
// "Programmer Search": polls the node addresses one after the other through
// the engine, leaves each programmer that answers in the engine's tiles from
// channel 0 on (node address, model, firmware version, serial number), sets
// the engine's channel count to the number found and reports the result.
// The manager's set-up window and the uploader both use it. The search
// keeps the event loop running between addresses so the operator can abort
// (the Abort button or Escape).
#include "Dialogs.h"
#include "engine/QVRScript.h"

#include <QDialog>

class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TfProgSearch : public QDialog {
    Q_OBJECT
public:
    // With `autoStart` the search starts 100 ms after the dialog is made,
    // inside its modal run. With `selectProgrammer` the result of several
    // programmers lets the operator choose one.
    TfProgSearch(QWidget* owner, TQVRScript* script, bool autoStart, bool selectProgrammer);

    void StartSearch();
    // The result box: a plain message without a panel (0), else a box that
    // carries the panel, whose result it returns.
    int CustomMB(const QString& text, platform::DialogType type, QFrame* panel);
    // A programmer's radio button in the result box was clicked.
    void RadClick(int address);
    // "View Programmer Information..." in the result box.
    void SpeedButton3Click();

    TQVRScript* QVRScript;
    // The result box while it is shown.
    QDialog* MessageForm = nullptr;
    // The abort request; the dialog closes only once it is set.
    bool Aborted = false;
    bool SelectProgrammer;
    // The engine's firmware check warns while this is set; the operator may
    // clear it from a warning.
    bool WarnVersion = true;
    int SelectedAddress = 0;

    QLabel* labNowSeaching;
    QProgressBar* Animate1;
    QPushButton* btnAbort;
    QTimer* Timer1;
    // Carried into the result box: the information button, or in selection
    // mode one radio button per programmer found.
    QFrame* panViewInfo;
    QGroupBox* grInfo;
    QPushButton* SpeedButton3;

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Polls every node; the number of programmers found.
    int searchNodes();
    void report(int found);
    void showList(int found, QString text);
    void setAnimation(bool running);
};
