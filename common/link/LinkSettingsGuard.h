#pragma once
// The link is shared by every channel: a command that changes its tries or
// its time-out for its own exchange puts both back on every way out.
#include "link/QVRComs.h"

class LinkSettingsGuard {
public:
    explicit LinkSettingsGuard(TQVRComs& link)
        : link_(link)
        , attempts_(link.Attempts)
        , timeout_(link.Timeout)
    {
    }
    ~LinkSettingsGuard()
    {
        link_.Attempts = attempts_;
        link_.Timeout = timeout_;
    }
    LinkSettingsGuard(const LinkSettingsGuard&) = delete;
    LinkSettingsGuard& operator=(const LinkSettingsGuard&) = delete;

private:
    TQVRComs& link_;
    int32_t attempts_;
    uint32_t timeout_;
};
