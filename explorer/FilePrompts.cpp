/*
 * Asks the user for a file name to open or to save. Both public functions go through Prompt, which
 * sets up one Qt dialog for either use and runs it with ShowModal.
 */
#include "FilePrompts.h"

#include "ModalWindow.h"

#include <QFileDialog>

namespace {

QString Prompt(QWidget* parent, const QString& title, const QString& filter, const QString& defaultSuffix, bool save)
{
    QFileDialog dialog(parent, title, QString(), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet; opening must not.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (ShowModal(dialog) != QDialog::Accepted)
        return {};
    // value(0) gives an empty name if the list is empty, where indexing would be out of range.
    return dialog.selectedFiles().value(0);
}

}  // namespace

QString PromptOpenFile(QWidget* parent, const QString& title, const QString& filter)
{
    return Prompt(parent, title, filter, QString(), false);
}

QString PromptSaveFile(QWidget* parent, const QString& title, const QString& filter, const QString& defaultSuffix)
{
    return Prompt(parent, title, filter, defaultSuffix, true);
}
