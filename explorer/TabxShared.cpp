/*
 * Turns exceptions into text for the user and shows a wait cursor while a step runs. ReportError
 * builds its box from ErrorText, which other callers also use alone.
 */
#include "TabxShared.h"

#include "DatabaseError.h"
#include "Dialogs.h"

#include <QCursor>
#include <QGuiApplication>

QString ErrorText(const std::exception& error)
{
    QString text = platform::ErrorMessage(error).trimmed();
    if (text.isEmpty())
        text = QStringLiteral("The step failed; no reason was given.");
    // Added after the empty check, so an error without a message still gets this hint below the
    // stock sentence.
    if (dynamic_cast<const platform::EConnectionLost*>(&error))
        text += QStringLiteral("\nThe next step connects again.");
    if (dynamic_cast<const platform::EWriteInDoubt*>(&error))
        text += QStringLiteral("\nThe changes stay in the grid: posted again, the row is shown as the table holds it, and it is never written twice.");
    return text;
}

void ReportError(const std::exception& error)
{
    // The user ended the wait for a server: nothing to tell.
    if (dynamic_cast<const platform::EOpenCancelled*>(&error) || dynamic_cast<const platform::EStatementCancelled*>(&error))
        return;
    platform::MessageDlg(ErrorText(error), platform::DialogType::Error, platform::mbOK);
}

WaitCursor::WaitCursor()
{
    // Qt stacks override cursors, so nested instances work: the normal cursor returns with the
    // last restore.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor()
{
    QGuiApplication::restoreOverrideCursor();
}
