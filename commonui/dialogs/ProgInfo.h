#pragma once
// "Programmer Info...": what one attached programmer reports about itself
// (serial number, hardware type, firmware, hardware version, update and
// test dates, update count, keypad lock), read from its configuration page
// through the caller's engine and link, shown as a list and written on
// request to a text file beside the program. The manager opens it from the
// programmer search, the uploader from its programmer list.
#include "engine/QVRScript.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;

class TfProgInfo : public QDialog {
    Q_OBJECT
public:
    // Shows the dialog modally for the programmer of the engine's channel.
    static void Display(TQVRScript* script, int channel);

    TfProgInfo(QWidget* parent, TQVRScript& script, int channel);

    // Reads the programmer again and fills the heading and the list; true
    // when the configuration page was read.
    bool GetProgInfo();
    // Writes "Library info for SN <serial>.LOG" beside the program, opens
    // it and closes the dialog; a failure is told and keeps it open.
    void btnTextClick();
    // The firmware version (a programmer left in the text protocol is
    // brought back first); on success the model and the tile's name.
    bool GetVersion(int channel, TProgTypes& type, bool showMessages);
    // Makes sure the link's port is open; told to the operator when it cannot be.
    bool TestComPort();
    // "View All info" changed: reads again and remembers the choice.
    void chAllClick();

    // The name of the text file for a serial number, beside the program.
    static QString TextFileName(int32_t serial);

    QLabel* labHeading;
    QTreeWidget* lvInfo;
    QCheckBox* chAll;
    QPushButton* btnText;
    QPushButton* btnOK;

    // Set by a successful TestComPort; cleared at each showing.
    bool PortOpened = false;
    // Set while FormShow fills the list.
    bool InShow = false;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();
    void addRow(const QString& caption, const QString& value = QString());
    // The READTOPFLASH line on the channel into its page buffer.
    bool readConfigPage();

    TQVRScript& script_;
    int channel_;
    char address_;
};
