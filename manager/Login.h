#pragma once
// The supervisor login dialog, made once by the program entry and kept for
// the whole run.
#include <QDialog>

class TfLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfLogin(QWidget* parent = nullptr);
};
