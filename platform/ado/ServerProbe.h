#pragma once
// Whether a PostgreSQL server takes connections again, asked off the
// caller's thread: a server that is stopped or stalled keeps a connection
// attempt waiting for its whole time-out, which the caller must not.
#include <QString>
#include <memory>
#include <optional>

namespace platform {

struct ProviderSettings;
struct ProbeState;

class ServerProbe {
public:
    // Starts one connection attempt with the settings, given up after
    // `timeoutSeconds`.
    ServerProbe(const ProviderSettings& settings, int timeoutSeconds);
    // Leaves an attempt still under way to end on its own.
    ~ServerProbe();
    ServerProbe(const ServerProbe&) = delete;
    ServerProbe& operator=(const ServerProbe&) = delete;

    // Empty while the attempt is under way; then whether it connected.
    std::optional<bool> Answered() const;

private:
    std::shared_ptr<ProbeState> state_;
};

}  // namespace platform
