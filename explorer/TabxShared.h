#pragma once
// What the explorer's windows share: the error box that reports a failed
// step, and the wait cursor of a long one.
#include <exception>

// The application's error box with the error's text (a database error's
// own message, else what() of the exception).
void ReportError(const std::exception& error);

// Shows the wait cursor for its lifetime, also when the step fails.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};
