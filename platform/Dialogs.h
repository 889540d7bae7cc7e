#pragma once
// The message dialogs and input queries that every form and the engine show.
// A program with windows installs a handler that shows real dialogs; tests
// install one that answers and records instead of blocking. Without a
// handler a message goes to standard error and the default answer is taken.
#include <QString>
#include <functional>

namespace platform {

enum class DialogType { Warning, Error, Information, Confirmation, Custom };

// Buttons, combinable; MessageDlg returns the one pressed.
enum DialogButton : int {
    mbNone = 0,
    mbYes = 1,
    mbNo = 2,
    mbOK = 4,
    mbCancel = 8,
    mbAbort = 16,
    mbRetry = 32,
    mbIgnore = 64,
};

struct DialogRequest {
    QString title;
    QString text;
    DialogType type = DialogType::Information;
    int buttons = mbOK;
    // For an input query: the prompt is `text`, the value is edited in place.
    bool isInput = false;
    QString value;
};

// Answers a request: the button pressed (for an input query mbOK or
// mbCancel, with `value` filled in).
using DialogHandler = std::function<int(DialogRequest&)>;
void SetDialogHandler(DialogHandler handler);

void ShowMessage(const QString& text);
int MessageDlg(const QString& text, DialogType type, int buttons);
// True when the user confirmed; `value` holds the text entered.
bool InputQuery(const QString& title, const QString& prompt, QString& value);

}  // namespace platform
