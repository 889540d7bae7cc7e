// The wizard frame and its tab-less page control, driven by their buttons.
#include "Wiz97.h"

#include <gtest/gtest.h>

namespace {

// The search for an enabled page takes a starting page and a direction. The answer is null when no
// enabled page lies that way.
TEST(PageControlEx, FindsEnabledPagesWithoutWrapping)
{
    TPageControlEx empty(QStringLiteral("empty"));
    EXPECT_EQ(empty.FindNextEnabledPage(nullptr, true), nullptr);
    EXPECT_EQ(empty.FindNextEnabledPage(nullptr, false), nullptr);

    TPageControlEx pages(QStringLiteral("pages"));
    auto* a = new TTabSheet(QStringLiteral("a"));
    auto* b = new TTabSheet(QStringLiteral("b"));
    auto* c = new TTabSheet(QStringLiteral("c"));
    for (TTabSheet* page : {a, b, c})
        pages.AddPage(page);
    // The disabled page sits between two enabled ones, so both directions have to step over it.
    b->setEnabled(false);
    EXPECT_EQ(pages.ActivePage(), nullptr);
    // With no starting page, a forward search begins at the first page and a backward one at the
    // last.
    EXPECT_EQ(pages.FindNextEnabledPage(nullptr, true), a);
    EXPECT_EQ(pages.FindNextEnabledPage(nullptr, false), c);
    EXPECT_EQ(pages.FindNextEnabledPage(a, true), c);
    EXPECT_EQ(pages.FindNextEnabledPage(c, false), a);
    // At either end the search gives null instead of coming round to the other side, which is how
    // a caller can tell that the sheets are used up.
    EXPECT_EQ(pages.FindNextEnabledPage(c, true), nullptr);
    EXPECT_EQ(pages.FindNextEnabledPage(a, false), nullptr);
}

// Walks Welcome, the sheets and Finish forward and then back again, with the middle sheet disabled
// throughout.
TEST(TfWiz97, NextAndBackWalkTheEnabledSheets)
{
    TfWiz97 wizard;
    TTabSheet* a = wizard.tsFirst;
    a->Caption = QStringLiteral("Sheet A");
    a->Hint = QStringLiteral("Hint A");
    auto* b = new TTabSheet(QStringLiteral("b"));
    auto* c = new TTabSheet(QStringLiteral("c"));
    c->Caption = QStringLiteral("Sheet C");
    int shownC = 0;
    // Counts how often the sheet is shown: moving onto it must fire OnShow exactly once.
    c->OnShow = [&shownC] { ++shownC; };
    wizard.pcWizardSheets->AddPage(b);
    wizard.pcWizardSheets->AddPage(c);
    b->setEnabled(false);

    EXPECT_EQ(wizard.pcWiz->ActivePage(), wizard.tsWelcome);
    EXPECT_FALSE(wizard.btnBack->isEnabled());
    wizard.btnNext->click();
    EXPECT_EQ(wizard.pcWiz->ActivePage(), wizard.tsWiz);
    EXPECT_EQ(wizard.pcWizardSheets->ActivePage(), a);
    // The header lines come from the active sheet's Caption and Hint.
    EXPECT_EQ(wizard.labWizHeader->text(), QStringLiteral("Sheet A"));
    EXPECT_EQ(wizard.labWizSubHeader->text(), QStringLiteral("Hint A"));
    EXPECT_TRUE(wizard.btnBack->isEnabled());
    wizard.btnNext->click();
    EXPECT_EQ(wizard.pcWizardSheets->ActivePage(), c);
    EXPECT_EQ(wizard.labWizHeader->text(), QStringLiteral("Sheet C"));
    EXPECT_EQ(shownC, 1);
    wizard.btnNext->setEnabled(false);
    wizard.btnNext->click();  // a disabled button does nothing
    EXPECT_EQ(wizard.pcWizardSheets->ActivePage(), c);
    // Calling the handler directly moves on even though the button is disabled. Finish must then
    // enable the button again, or the wizard could not be closed with it.
    wizard.btnNextClick();
    EXPECT_EQ(wizard.pcWiz->ActivePage(), wizard.tsFinish);
    EXPECT_EQ(wizard.btnNext->text(), QStringLiteral("&Finish"));
    EXPECT_TRUE(wizard.btnNext->isEnabled());

    // Back from Finish returns to the sheet that was left, not to the first one, and the button
    // gets its Next text back.
    wizard.btnBack->click();
    EXPECT_EQ(wizard.pcWiz->ActivePage(), wizard.tsWiz);
    EXPECT_EQ(wizard.pcWizardSheets->ActivePage(), c);
    EXPECT_EQ(wizard.btnNext->text(), QStringLiteral("&Next >"));
    wizard.btnBack->click();
    EXPECT_EQ(wizard.pcWizardSheets->ActivePage(), a);
    wizard.btnBack->click();
    EXPECT_EQ(wizard.pcWiz->ActivePage(), wizard.tsWelcome);
    EXPECT_FALSE(wizard.btnBack->isEnabled());
    EXPECT_TRUE(wizard.btnNext->isEnabled());
}

// The walk goes on from the active sheet's place even when that sheet is no longer enabled.
TEST(TfWiz97, ASheetDisabledWhileActiveStillStartsTheWalk)
{
    TfWiz97 wizard;
    auto* b = new TTabSheet(QStringLiteral("b"));
    wizard.pcWizardSheets->AddPage(b);
    wizard.btnNextClick();
    ASSERT_EQ(wizard.pcWizardSheets->ActivePage(), wizard.tsFirst);
    wizard.tsFirst->setEnabled(false);
    wizard.btnNextClick();
    EXPECT_EQ(wizard.pcWizardSheets->ActivePage(), b);
    // The first sheet is still disabled, so Back finds no enabled sheet before this one and goes
    // to Welcome.
    wizard.btnBackClick();
    EXPECT_EQ(wizard.pcWiz->ActivePage(), wizard.tsWelcome);
}

}  // namespace
