#pragma once
// The splash window: shown modally while the start-up sequence runs inside
// its message loop, and finished by that sequence when it is done.
#include <QDialog>

class QEventLoop;
class QLabel;

class TfSplash : public QDialog {
    Q_OBJECT
public:
    explicit TfSplash(QWidget* parent = nullptr);

    // Fills in the version and shows the window modally; returns once
    // Finish has been called, before, during or after the showing. With
    // "Splash Screen" off in the user's settings the window is still
    // shown, at no size.
    void FormCreate();
    // The start-up sequence is over: the window goes and its modal loop
    // ends, or is never entered.
    void Finish();
    bool Finished() const { return finished_; }

    QLabel* labVersion;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool finished_ = false;
    QEventLoop* loop_ = nullptr;
};
