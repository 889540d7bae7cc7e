// What the target write, read and verify share: the block sizes and the
// write image. Their ranges and Intel HEX sources are reckoned in
// engine/TargetRange.h, their exchanges with the programmer are in
// engine/TargetExchange.h.
#include "engine/QVRScript.h"

#include <algorithm>
#include <new>

namespace {

constexpr int64_t MinWriteImage = 4096;
constexpr int64_t WriteImageSpare = 512;

}  // namespace

int TQVRScript::SetBlockSize(int code, int alignment)
{
    switch (code) {
    case cmd::KISP_FLASH_WRITE:
    case cmd::KISP_FLASH_READ:
    case cmd::KISP_POLLED_FLASH_WRITE:
        return alignment > 2 ? alignment : 64;
    case cmd::KISP_EEPROM_WRITE:
    case cmd::KISP_EEPROM_READ:
    case cmd::KISP_POLLED_EEPROM_WRITE:
        return alignment <= 1 ? 64 : std::min(alignment, 128);
    default:
        return 64;
    }
}

int TQVRScript::GetFastCommand(int code, int block, int blocks)
{
    // `blocks` counts one more than the whole blocks: the last one or two
    // always go with the normal command.
    if (block >= blocks - 2)
        return code;
    if (code == cmd::KISP_FLASH_WRITE)
        return cmd::FAST_COMMS_KISP_FLASH_WRITE;
    if (code == cmd::KISP_EEPROM_WRITE)
        return cmd::FAST_COMMS_KISP_EEPROM_WRITE;
    return code;
}

bool TQVRScript::CreateWriteBuffer(int QVR, int64_t size, QString& message)
{
    std::vector<uint8_t>& image = WriteBuffer[QVR];
    int64_t erased = std::max<int64_t>(size, 0);
    if (static_cast<int64_t>(image.size()) < size) {
        erased = std::max(size, MinWriteImage);
        try {
            image.resize(static_cast<size_t>(erased + WriteImageSpare));
        } catch (const std::bad_alloc&) {
            message = QStringLiteral("Failed to create write data buffer.");
            return false;
        }
    }
    if (image.empty()) {
        message = QStringLiteral("Failed to open create write data buffer.");
        return false;
    }
    std::fill_n(image.begin(), erased, 0xFF);
    return true;
}
