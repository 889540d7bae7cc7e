#include "TabxShared.h"

#include "DatabaseError.h"
#include "Dialogs.h"

#include <QCursor>
#include <QGuiApplication>

void ReportError(const std::exception& error)
{
    platform::MessageDlg(platform::ErrorMessage(error), platform::DialogType::Error, platform::mbOK);
}

WaitCursor::WaitCursor()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor()
{
    QGuiApplication::restoreOverrideCursor();
}
