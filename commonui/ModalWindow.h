#pragma once
// The one way the programs run a window modally. A program shows the
// window and waits in its loop; tests install a handler that fills in,
// accepts or rejects the window instead of blocking.
#include <QDialog>
#include <functional>

// Answers a modal run of `window` with the dialog's result code.
using ModalHandler = std::function<int(QDialog& window)>;
// An empty handler restores the real modal run.
void SetModalHandler(ModalHandler handler);

// Runs the window modally and returns its result (QDialog::Accepted or
// QDialog::Rejected, or what the handler answers).
int ShowModal(QDialog& window);

// The file and folder choosers, through the same kind of hook.
struct FileDialogRequest {
    enum Kind { Open, Save, Folder };
    Kind kind = Open;
    QString title;
    QString folder;
    // "Description (*.EXT)"; none for a folder.
    QString filter;
};
// The chosen path; empty when the operator cancelled.
using FileDialogHandler = std::function<QString(const FileDialogRequest& request)>;
void SetFileDialogHandler(FileDialogHandler handler);
QString AskFileName(QWidget* parent, const FileDialogRequest& request);
