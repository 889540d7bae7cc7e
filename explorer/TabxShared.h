#pragma once
// What the explorer's windows share: the error box that reports a failed
// step, and the wait cursor of a long one.
#include <exception>

#include <QString>

// What a failed step says: a database error's own message, else what() of
// the exception; never nothing. A lost connection says that the next step
// connects again.
QString ErrorText(const std::exception& error);

// The application's error box with the error's text; none for a wait the
// user cancelled.
void ReportError(const std::exception& error);

// Shows the wait cursor for its lifetime, also when the step fails.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
