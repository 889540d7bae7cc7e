#pragma once
// The About box: the product's name and the program's version, made when it
// is opened and freed when it closes.
#include <QDialog>

class QLabel;

class TfAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfAbout(QWidget* parent = nullptr);

    // Shows the box modally with the version of the running program.
    static void Display(QWidget* parent = nullptr);

    QLabel* labVer;
};
