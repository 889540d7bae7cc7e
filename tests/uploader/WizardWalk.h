#pragma once
// The uploader's wizard walked as its operator walks it: by the Next button.
#include "Fendrel.h"

// The page shown: a page of the wizard's sheets, or Welcome or Finish.
inline QString PageOf(const TfFendrel& fendrel)
{
    const TTabSheet* sheet = fendrel.pcWiz->ActivePage();
    if (sheet == fendrel.tsWiz)
        sheet = fendrel.pcWizardSheets->ActivePage();
    return sheet->objectName();
}

// Presses Next while it is enabled and moves the wizard, up to `last`; the
// pages seen, the first one included. Finish closes the form, which ends the
// walk.
inline QStringList WalkNext(TfFendrel& fendrel, const QString& last)
{
    QStringList seen {PageOf(fendrel)};
    for (int step = 0; step < 12 && seen.last() != last && fendrel.btnNext->isEnabled(); ++step) {
        fendrel.btnNext->click();
        if (PageOf(fendrel) == seen.last())
            break;
        seen << PageOf(fendrel);
    }
    return seen;
}
