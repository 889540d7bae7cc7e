#pragma once
// "Barcode Scanner Setup": edits one of the PC barcode scanner definitions
// kept in the user's registry ("Software\Corvane\Barcode", subkey "Scanner"
// and its number): the serial settings and the reading protocol. The
// definitions themselves (their number and names) are not changed here.
#include <QDialog>
#include <memory>

class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TRadioGroup;

namespace platform {
class RegistryStore;
}

class TfBarcodeSetup : public QDialog {
    Q_OBJECT
public:
    // Edits definition `index` modally; OK stores the values. A negative
    // index (no scanner chosen) is told and opens nothing.
    static void Display(int index);

    explicit TfBarcodeSetup(int index, QWidget* parent = nullptr);
    ~TfBarcodeSetup() override;

    void SetUI(int n);
    void SaveUI(int n);
    // The command is edited only while the scanner is sent one.
    void radSendCommandClick();
    // Stores nothing for a scanner that would be sent no command, nor,
    // unless the user says so, for an ACK character that is no control
    // character; otherwise accepts.
    void btnOKClick();

    // The definition's subkey.
    static QString Section(int n);

    QLineEdit* edName;
    QRadioButton* radSendCommand;
    QRadioButton* radWait;
    QLineEdit* edCommand;
    QSpinBox* spAck;
    QSpinBox* spIgnore;
    QLineEdit* edIgnoreIf;
    TRadioGroup* Bauds;
    TRadioGroup* Databits;
    TRadioGroup* Stopbits;
    TRadioGroup* Paritys;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    int index_;
    std::unique_ptr<platform::RegistryStore> store_;
};
