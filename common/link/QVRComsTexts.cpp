// The link's texts for the numbers that travel on it: link errors, the
// programmers' system errors and states, and command names.
#include "link/QVRComs.h"

#include <array>
#include <utility>

namespace {

// Finds the text for a code by trying the rows in turn. N is deduced from the table passed in, so
// one body serves the three pair tables although their lengths differ. The returned pointer is to
// a string literal, so it stays valid for the whole run and the caller frees nothing.
template <size_t N>
const char* lookup(const std::array<std::pair<int, const char*>, N>& table, int code)
{
    // The first matching row wins, so rows need no order and gaps between keys cost nothing, but a
    // second row with the same key would never be reached.
    for (const auto& [key, text] : table)
        if (key == code)
            return text;
    // A null pointer means that no row has this code. Each caller has to test for it, because each
    // puts a different fallback in its place.
    return nullptr;
}

// The keys are the values of the Err constants in the class. A constant added there needs a row
// here, and the row count in the type raised with it, or its text comes out as "Unknown".
const std::array<std::pair<int, const char*>, 7> commsErrors{{
    {0, ""},
    {10, "Bad returned Programmer Node Address"},
    {12, "Bad data message framing"},
    {13, "Corrupted data"},
    {14, "Bad Check sum"},
    {15, "Bad data message length"},
    {25, "Communication Timeout"},
}};

// These numbers are separate from the link error codes, though some values are in both: 12 is bad
// framing as a link error but an output switch fault here. A code must therefore go to the lookup
// for its own kind.
const std::array<std::pair<int, const char*>, 37> systemErrors{{
    {0, ""},
    {10, "System has re-booted!"},
    {11, "Programmer Controlled Target Power Supply - D/A voltage setup failed"},
    {12, "Controlled Target Power Supply - Output FET switch cannot be turned on"},
    {13, "External Flash CRC check failed"},
    {14, "Project configuration is bad"},
    {18, "Bad run-time value of the system state machine"},
    {30, "EEPROM I/O physical timeout!"},
    {31, "EEPROM SDA line is locked low!"},
    {32, "EEPROM I/O retries exceeded!"},
    {33, "EEPROM internal write still active!"},
    {34, "EEPROM Fn() Read address invalid!"},
    {35, "EEPROM Fn() Write address invalid!"},
    {36, "Internal FLASH Program fail!"},
    {37, "Internal FLASH Verify fail!"},
    {38, "Internal FLASH Timeout!"},
    {40, "Entering programming mode - FAIL"},
    {41, "Incorrect target signature"},
    {42, "Invalid micro-type specified in project"},
    {43, "Target device is locked"},
    {44, "Pre Fuse write failed"},
    {45, "Post Erase Fuse bit program failure"},
    {46, "Flash memory is not blank"},
    {47, "Flash memory program failure"},
    {48, "EEPROM memory is not blank"},
    {49, "EEPROM memory program failure"},
    {51, "Lock bit programming verify failure"},
    {54, "Programmer Controlled Target Power Supply - Output current too high"},
    {55, "Programmer Controlled Target Power Supply - Voltage outside specified limits"},
    {56, "Flash Verify Failure"},
    {57, "EEPROM Verify Failure"},
    {58, "Target Run Timeout"},
    {60, "Insufficent Data"},
    {61, "Incorrect Data"},
    {62, "KISP Fuse Program Failure"},
    {63, "PSU Discharge Time Exceeded"},
    {64, "Target Voltage measured is outside of the range specified in the project"},
}};

// The keys run from 0 to 48 without 28 and 44, which is why the rows are searched by key. Indexing
// by position would give the wrong text from 29 on: position 28 holds the row for state 29.
const std::array<std::pair<int, const char*>, 47> systemStates{{
    {0, "Programmer is Dormant"},
    {1, "Programmer is waiting"},
    {2, "Target sense phase 1 power-up"},
    {3, "Preparing to power up target"},
    {4, "Sensing targets prescence"},
    {5, "Applying power to target"},
    {6, "Executing Pre-programming state machine sequence"},
    {7, "Initialising Pre-programming state machine sequence"},
    {8, "Pre Erase Fuse Write 1"},
    {9, "Pre Erase Fuse Write 2"},
    {10, "Pre Erase Fuse Write 3"},
    {11, "Save EEPROM"},
    {12, "Save FLASH"},
    {13, "Erasing the target"},
    {14, "Pause after erase"},
    {15, "Checking if un-locked"},
    {16, "Post Erase Fuse Write 1"},
    {17, "Post Erase Fuse Write 2"},
    {18, "Post Erase Fuse Write 3"},
    {19, "Restore EEPROM"},
    {20, "Restore FLASH"},
    {21, "Flash memory blank check"},
    {22, "EEPROM data memory blank check"},
    {23, "Programming Flash memory"},
    {24, "Programming EEPROM data"},
    {25, "Oscillator Calibration Write"},
    {26, "Writing fuse 1"},
    {27, "Writing fuse 2"},
    {29, "Writing Lock 1"},
    {30, "Writing Lock 2"},
    {31, "Enabling auto programming mode"},
    {32, "Communication pass through to target"},
    {33, "KeldISP mode"},
    {34, "Computing Flash Checksum"},
    {35, "Computing EEPROM Checksum"},
    {36, "Configuring programmer for automatic Pre-programming state machine"},
    {37, "Waiting for disconnection"},
    {38, "Waiting for target to run"},
    {39, "Waiting for target to disconnect"},
    {40, "Flood filling external KX2 Flash"},
    {41, "Verifying CRC"},
    {42, "Polled EEPROM Write"},
    {43, "Polled FLASH Write"},
    {45, "Quick Entry Auto Program"},
    {46, "PSU Calibration"},
    {47, "Auto PSU Calibration"},
    {48, "Vpp Calibration"},
}};

// Indexed by command code; codes 45 and 50 have no command.
const std::array<const char*, 74> commandNames{
    "RESET_QVR", "SYSTEM_STATUS", "CLEAR_COMMS_ERRORS", "RESET_ERRORS", "LOAD_CONFIG",
    "PAGE_WRITE", "PAGE_READ", "EEPROM_WRITE", "EEPROM_READ", "FLASH_TEST",
    "TARGET_IO_READ", "TARGET_IO_WRITE", "TARGET_ON", "TARGET_SENSE", "TARGET_INIT_SPI",
    "PRE_TARGET_ERASE", "TARGET_ERASE", "TARGET_BLANKCHK", "TARGET_PROG", "TARGET_FUSE",
    "TARGET_LOCK", "TARGET_AUTOPROG", "COMMS_PASSTHROUGH_INIT", "COMMS_PASSTHROUGH_WRITE", "COMMS_PASSTHROUGH_READ",
    "COMMS_PASSTHROUGH_END", "TIME_ELAPSED", "TIME_RESET", "SUPPLY_CURRENT", "VERSION",
    "KISP_FLASH_WRITE", "KISP_FLASH_READ", "KISP_EEPROM_WRITE", "KISP_EEPROM_READ", "KISP_SET_ADDRESS",
    "KISP_FUSE_READ", "KISP_FUSE_WRITE", "KISP_LOCK_READ", "KISP_LOCK_WRITE", "KISP_ISP_INIT",
    "KISP_SIGNATURE_READ", "KISP_FLASH_CHECKSUM", "KISP_EEPROM_CHECKSUM", "KISP_READ_ADDRESS", "KISP_PRE_PROGRAMING_MODE",
    nullptr, "GO_KELDISP_MODE", "TEST_EXT_FLASH", "READ_DIAGNOSTICS", "READ_TOP_FLASH",
    nullptr, "GO_WAIT_DISCONNECT", "READ_A2D_VALUE", "KISP_POLLED_EEPROM_WRITE", "KISP_POLLED_FLASH_WRITE",
    "TEST_MODE_EEPROM_WRITE", "FORCE_GO_WAIT_DISCONNECT", "DIRECT_SPI_IO", "REBOOT_ME", "GO_IMMEDIATE_PROG",
    "GO_AUTO_INIT", "CHANGE_BAUD_RATE", "SETUP_PSU_CAL", "ADJUST_PSU_VALUE", "AUTO_CALIBRATE_PSU",
    "STORE_ABSOLUTE_PSU_CAL", "SETUP_VPP_CAL", "ADJUST_VPP_VALUE", "AUTO_CALIBRATE_VPP", "STORE_ABSOLUTE_VPP_CAL",
    "STORE_GID", "FAST_COMMS_KISP_FLASH_WRITE", "FAST_COMMS_KISP_EEPROM_WRITE", "KISP_READ_PAGE_LOCK_BITS",
};

}  // namespace

// Takes the link error code that a receive or an exchange hands back through its `error` argument.
QString TQVRComs::GetCommsError(uint8_t code)
{
    const char* text = lookup(commsErrors, code);
    // The choice rests on whether a row was found, not on what its text says, so code 0 counts as
    // known.
    return QString::fromLatin1(text ? text : "Unknown");
}

// Unlike the other lookups here, this one keeps the number of a code it has no text for, so the
// reader can still tell which error was reported.
QString TQVRComs::GetSystemError(uint8_t code)
{
    const char* text = lookup(systemErrors, code);
    // Code 15, for example, has no row and gives "Error code 15", while 14 gives its text from the
    // table.
    return text ? QString::fromLatin1(text) : QStringLiteral("Error code %1").arg(code);
}

// Takes a state number, not an error code: 13 is the erase step here but a failed flash CRC check
// in GetSystemError.
QString TQVRComs::GetSystemMessage(uint8_t state)
{
    const char* text = lookup(systemStates, state);
    // The state number is lost in this fallback: 28 and 44 give the same text as 200 does.
    return QString::fromLatin1(text ? text : "Unknown system state!");
}

// The code itself is the index into the name table, so the position of each entry matters. A name
// put in or taken out in the middle would shift all those after it; a code without a command keeps
// its place with a null entry.
QString TQVRComs::GetCommandName(uint8_t code)
{
    // The bound is tested before the table is read, since a byte can be as high as 255 and the
    // last index is 73. Code 200 takes the null branch, and code 45 reads a null entry, so both
    // reach the next line in the same way.
    const char* name = code < commandNames.size() ? commandNames[code] : nullptr;
    // One null test covers both a code past the end and an unused slot within the table.
    return QString::fromLatin1(name ? name : "Not known");
}
