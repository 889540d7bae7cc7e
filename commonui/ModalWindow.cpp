/*
 * Runs dialogs and file choosers either for real or through a replaceable handler. Each of the two
 * hooks is a function-local static, empty until its setter is called, and is looked up again on
 * every run.
 */
#include "ModalWindow.h"

#include <QFileDialog>

namespace {

ModalHandler& handler()
{
    static ModalHandler installed;
    return installed;
}

}  // namespace

void SetModalHandler(ModalHandler answer)
{
    handler() = std::move(answer);
}

int ShowModal(QDialog& window)
{
    // An empty std::function tests false, which leads to the real, blocking run.
    if (handler())
        return handler()(window);
    return window.exec();
}

namespace {

FileDialogHandler& fileHandler()
{
    static FileDialogHandler installed;
    return installed;
}

}  // namespace

void SetFileDialogHandler(FileDialogHandler answer)
{
    fileHandler() = std::move(answer);
}

QString AskFileName(QWidget* parent, const FileDialogRequest& request)
{
    if (fileHandler())
        return fileHandler()(request);
    switch (request.kind) {
    case FileDialogRequest::Open:
        return QFileDialog::getOpenFileName(parent, request.title, request.folder, request.filter);
    case FileDialogRequest::Save:
        return QFileDialog::getSaveFileName(parent, request.title, request.folder, request.filter);
    case FileDialogRequest::Folder:
        return QFileDialog::getExistingDirectory(parent, request.title, request.folder);
    }
    // Reached only by a kind outside the enum's three values; the empty path reads as a cancelled
    // choice.
    return QString();
}
