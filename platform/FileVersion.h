#pragma once
// The version a program file carries: four numbers A.B.C.D and a
// pre-release flag, stamped into every program of the suite at build time.
#include <QString>
#include <cstdint>
#include <optional>

namespace platform {

struct FileVersion {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t release = 0;
    uint16_t build = 0;
    bool preRelease = false;
};

// The version stamped into the file, or nothing when the file has none or
// cannot be read.
std::optional<FileVersion> ReadFileVersion(const QString& path);

}  // namespace platform
