#pragma once
// The splash window: shown modally while the start-up sequence runs inside
// its message loop, and closed by that sequence when it is done.
#include <QDialog>

class QLabel;

class TfSplash : public QDialog {
    Q_OBJECT
public:
    explicit TfSplash(QWidget* parent = nullptr);

    // Fills in the version and shows the window modally; returns when the
    // start-up sequence closes it. With "Splash Screen" off in the user's
    // settings the window is still shown, at no size.
    void FormCreate();

    QLabel* labVersion;

protected:
    void paintEvent(QPaintEvent* event) override;
};
