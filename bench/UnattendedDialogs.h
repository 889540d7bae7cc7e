#pragma once
// Message boxes answered with OK and kept while a benchmark runs, so it
// never waits for a person; what they said is printed at the end.
#include "Dialogs.h"

#include <QStringList>
#include <cstdio>

class UnattendedDialogs {
public:
    UnattendedDialogs()
    {
        platform::SetDialogHandler([this](platform::DialogRequest& request) {
            shown_ << request.text;
            return int(platform::mbOK);
        });
    }
    ~UnattendedDialogs() { platform::SetDialogHandler({}); }
    UnattendedDialogs(const UnattendedDialogs&) = delete;
    UnattendedDialogs& operator=(const UnattendedDialogs&) = delete;

    // The text shown last.
    QString last() const { return shown_.isEmpty() ? QString() : shown_.back(); }

    // Every text shown, but those beginning with `expected`, on the error stream.
    void report(const QString& expected = QString()) const
    {
        for (const QString& text : shown_) {
            if (expected.isEmpty() || !text.startsWith(expected))
                std::fprintf(stderr, "message: %s\n", qPrintable(text));
        }
    }

private:
    QStringList shown_;
};
