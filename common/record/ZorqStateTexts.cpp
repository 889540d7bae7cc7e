// The tile's own wording for link errors, programmer system errors and
// programmer states. The link keeps other wording for the same codes in its
// trace and messages; both are in use.
#include "record/ZorqState.h"

#include <array>

namespace {

// One row of an error table. The text points at a string literal, which lives as long as the
// program, so lookup can hand the pointer out without copying.
struct CodeText {
    int code;
    const char* text;
};

// Scans from the top and returns the first row with the code, so rows need no order and codes may
// be missing. N is deduced, which lets tables of different sizes share the function. nullptr means
// that no row has the code; it is not the same as the empty text that code 0 gives.
template <size_t N>
const char* lookup(const std::array<CodeText, N>& table, int code)
{
    for (const auto& entry : table)
        if (entry.code == code)
            return entry.text;
    return nullptr;
}

// Link error codes, read through commsErrorLine. The numbers overlap those of systemErrorLines
// with other meanings: 14 is a bad check sum here but a corrupt project configuration there, so a
// code must go to the table of its own kind. The array size is written by hand and has to grow
// with each added row, or the code does not compile.
const std::array<CodeText, 8> commsErrorLines{{
    {0, ""},
    {10, "Bad returned Programmer Node Address"},
    {12, "Bad data message framing"},
    {13, "Corrupted Data"},
    {14, "Bad Check Sum"},
    {15, "Bad data message length"},
    {16, "Remote operaton failed"},
    {25, "Communication Timeout\r\n"
         "There is a communications problem between the PC and the programmer. Check cables, power supply and communications node address"},
}};

// System error codes, read through systemErrorLine. The numbering has gaps, such as 19 to 29, 39
// and 50, so a code is no index into the array and has to be searched for.
const std::array<CodeText, 40> systemErrorLines{{
    {0, ""},
    {10, "The attached programmer has rebooted and is ready for operation again"},
    {11, "Programmer Controlled Target Power Supply - D/A voltage setup failed"},
    {12, "Controlled Target Power Supply - Output FET switch cannot be turned on!"},
    {13, "External Flash CRC failed!"},
    {14, "Invalid or corrupt Project Configuration\r\n"
         "The attached programmer FLASH Memory Store does not contain any Programming Projects or the contents are corrupt. Please try uploading a valid Project Collection to the programmer"},
    {15, "Operation aborted"},
    {16, "Program Count has been exceeded"},
    {17, "Device Erase Timeout"},
    {18, "Bad runtime value of system state machine"},
    {30, "EEPROM I/O physical timeout!"},
    {31, "EEPROM SDA line is locked low!"},
    {32, "EEPROM I/O retries exceeded!"},
    {33, "EEPROM internal write still active!"},
    {34, "EEPROM Fn() Read address invalid!"},
    {35, "EEPROM Fn() Write address invalid!"},
    {36, "Internal FLASH Program failed!"},
    {37, "Internal FLASH Verify failed!"},
    {38, "Internal FLASH Timeout!"},
    {40, "Entering programming mode - FAIL"},
    {41, "Incorrect target signature"},
    {42, "Invalid micro-type specified in project"},
    {43, "Target device is locked"},
    {44, "Pre Fuse write failed"},
    {45, "Post Fuse bit programming verify failure"},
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

// One row of the state table. A null hint saves repeating the caption; GetSystemMessage fills it
// in.
struct StateText {
    int state;
    const char* caption;
    const char* hint;  // nullptr: the caption itself
};

// Rows are matched by their state number, not by position: 44 has no row, so state 45 stands at
// index 44. Indexing the array by state would give wrong texts from there on.
const std::array<StateText, 48> stateTexts{{
    {0, "Programmer is Dormant", "O/P voltage and SPI I/O are off"},
    {1, "Programmer is Waiting", "Waiting for a command from the PC"},
    {2, "Target Sense Phase 1 power up", nullptr},
    {3, "Preparing to power up Programmer Line Drivers / Target System", nullptr},
    {4, "Sensing presence of target", nullptr},
    {5, "Applying power to Programmer Line Drivers / Target System", "Powering Up and Waiting"},
    {6, "Executing Pre-programming state machine sequence", nullptr},
    {7, "Initialising Pre-programming state machine sequence", "Gets the device into programming mode"},
    {8, "Pre Erase Fuse Write 1", "Writing Pre-Erase Fuses 1"},
    {9, "Pre Erase Fuse Write 2", "Writing Pre-Erase Fuses 2"},
    {10, "Pre Erase Fuse Write 3", "Writing Pre-Erase Fuses 3"},
    {11, "Save EEPROM", nullptr},
    {12, "Save FLASH", nullptr},
    {13, "Erasing Target Flash Memory", "Erases the flash memory via SPI command"},
    {14, "Waiting for internal erase", "Waits for internal erase delay"},
    {15, "Checking if unlocked", "Lock bits test after chip erase"},
    {16, "Restore EEPROM", nullptr},
    {17, "Restore FLASH", nullptr},
    {18, "Post Erase Fuse Write 1", nullptr},
    {19, "Post Erase Fuse Write 2", nullptr},
    {20, "Post Erase Fuse Write 3", nullptr},
    {21, "Flash Memory blank check", nullptr},
    {22, "EEPROM data memory blank check", nullptr},
    {23, "Programming flash memory", nullptr},
    {24, "Programming EEPROM data", nullptr},
    {25, "Oscillator Calibration Write", nullptr},
    {26, "Writing fuse 1", nullptr},
    {27, "Writing fuse 2", nullptr},
    {28, "Writing fuse 3", nullptr},
    {29, "Writing locks 1", nullptr},
    {30, "Writing locks 2", nullptr},
    {31, "Enabling autoprogramming mode", "Does a full erase, blank check, program, verify, fuses and lock bits"},
    {32, "Comms to target", nullptr},
    {33, "KeldISP mode", "Now in KeldISP mode"},
    {34, "Computing Flash Checksum", nullptr},
    {35, "Computing EEPROM Checksum", nullptr},
    {36, "Configuring programmer for automatic Pre-programming state machine", nullptr},
    {37, "Waiting to Disconnect", "Waiting for Target to Disconnect"},
    {38, "Waiting for target to run", "Waiting for Target to run"},
    {39, "Waiting for target to Disconnect", "Waiting for Target to Disconnect"},
    {40, "Flood filling external KX2 Flash", nullptr},
    {41, "Verifying external FLASH", nullptr},
    {42, "Programming Internal EEPROM Memory", nullptr},
    {43, "Programming Internal Flash Memory", nullptr},
    {45, "Quick Entry Auto Program", nullptr},
    {46, "PSU Calibration", nullptr},
    {47, "Auto PSU Calibration", nullptr},
    {48, "Vpp Calibration", nullptr},
}};

}  // namespace

// Code 0 gives an empty line and a code without a row gives "Not known", which leaves the number
// out: 11 and -1 both end up there.
QString TZorq::commsErrorLine(int code)
{
    const char* text = lookup(commsErrorLines, code);
    // The pointer is tested, not the text. The "" of code 0 is a valid pointer, so no error stays
    // an empty line and does not turn into the fallback.
    return text ? QString::fromLatin1(text) : QStringLiteral("Not known");
}

// Works like commsErrorLine, but the fallback carries the number: 50 has no row and becomes "Error
// code 50".
QString TZorq::systemErrorLine(int code)
{
    const char* text = lookup(systemErrorLines, code);
    return text ? QString::fromLatin1(text) : QStringLiteral("Error code %1").arg(code);
}

// Writes both output strings on every path, so callers need not clear them first. State 13 has its
// own hint, state 21 gets "Flash Memory blank check" as caption and hint, and state 44 takes the
// fallback below.
void TZorq::GetSystemMessage(int state, QString& caption, QString& hint)
{
    for (const auto& entry : stateTexts) {
        if (entry.state == state) {
            caption = QString::fromLatin1(entry.caption);
            // The caption has to be set before this line, because a row without a hint copies it.
            hint = entry.hint ? QString::fromLatin1(entry.hint) : caption;
            return;
        }
    }
    caption = QStringLiteral("System Status code - %1").arg(state);
    // Emptied so that a string the caller reuses does not keep the hint of an earlier state.
    hint.clear();
}
