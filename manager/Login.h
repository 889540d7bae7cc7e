#pragma once
// The supervisor login dialog, made once by the program entry and kept for
// the whole run, and the change-password dialog, made for each display.
#include <QDialog>

class QLineEdit;
class QPushButton;
class TfZorq;

class TfLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfLogin(TfZorq& zorq);

    // The right password switches the main window to supervisor mode and
    // closes the dialog; a wrong one is refused and may be typed again.
    void btnOKClick();

    QLineEdit* edPassword;
    QPushButton* btnOK;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TfZorq& zorq_;
};

class TfModPass : public QDialog {
    Q_OBJECT
public:
    explicit TfModPass(QWidget* parent = nullptr);

    // Shows the dialog modally.
    static void Display(QWidget* parent = nullptr);

    // Stores the new password when the current one is right and the new
    // one is given twice alike; otherwise says why and stays open.
    void btnOKClick();

    QLineEdit* edPassword;
    QLineEdit* edNewPass;
    QLineEdit* edConfirm;
    QPushButton* btnOK;

protected:
    void showEvent(QShowEvent* event) override;
};
