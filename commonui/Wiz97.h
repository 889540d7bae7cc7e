#pragma once
// A wizard base form: a Welcome page, a page that holds the inner wizard
// sheets under a header (the active sheet's caption and hint), and a Finish
// page; Back, Next and Cancel below. A derived form adds its sheets to
// pcWizardSheets, disables those that do not apply, and puts its own checks
// in front of btnNextClick and btnBackClick, calling these at their end.
#include "PageControlEx.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

class TfWiz97 : public QWidget {
    Q_OBJECT
public:
    explicit TfWiz97(QWidget* parent = nullptr);

    QWidget* panButtons;
    QFrame* bevSep;
    QWidget* panButtonsRight;
    QPushButton* btnBack;
    QPushButton* btnNext;
    QPushButton* btnCancel;
    TPageControlEx* pcWiz;
    TTabSheet* tsWelcome;
    QWidget* panWelcomeWaterMark;
    QLabel* imgWelcomeWaterMark;
    QWidget* panWelcome;
    QLabel* labWelcomeHeader;
    QLabel* labWelcome;
    QLabel* labContinue;
    TTabSheet* tsWiz;
    QWidget* panWiz;
    QFrame* bevTop;
    QWidget* panHeader;
    QLabel* imgInteriorSymbol;
    QLabel* labWizHeader;
    QLabel* labWizSubHeader;
    TPageControlEx* pcWizardSheets;
    TTabSheet* tsFirst;
    TTabSheet* tsFinish;
    QWidget* panCompletionWaterMark;
    QLabel* imgCompletionWaterMark;
    QWidget* panWelcomeRight;
    QLabel* labFinishHeader;
    QLabel* labFinish;
    QLabel* labFinishClick;

    // The outer page to show after Next, or after Back; both move the inner
    // sheets themselves.
    TTabSheet* GetNextSheet();
    TTabSheet* GetPriorSheet();
    // The sheet's caption and hint in the header; none changes nothing.
    void ShowSheetHeader(const TTabSheet* sheet);
    void RefreshSheetHeader();

    virtual void btnNextClick();
    virtual void btnBackClick();

private:
    // Moves the inner control; when the active sheet stays, its show
    // handler runs once more.
    void moveInnerTo(TTabSheet* sheet);
    void showOuter(TTabSheet* page);
};
