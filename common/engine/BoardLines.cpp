#include "engine/BoardLines.h"

#include "engine/ScriptArguments.h"

#include <QSet>

namespace {

// The keywords whose lines only read, wait, tell, set the engine's own
// options or the programmer's own state, or work on the results database.
const QSet<QByteArray>& boardUntouched()
{
    static const QSet<QByteArray> keywords{
        // Waits, flow, display and options.
        "WAIT", "DELAY", "SCANBARCODE", "SHOWMESSAGE", "LABEL", "SUCCESS", "STARTSCRIPTTIMER", "STOPSCRIPTTIMER", "CRC",
        "VALIDATE", "MANUALCONNECT", "SETFLASHALIGN", "SETTARGETDEVICE", "SWAPFLASHBYTES", "INSERTSCRIPT", "CANPOWERTARGET",
        "CANGOWAITDISCONNECT", "SETCONFIGOVERRIDE", "SETBASEPROJECT", "SETPROGPROJECT", "SETPROGPROJECTBYSIG",
        // The results database (a pass is told apart below).
        "GETUNIQUEID", "SETDB", "WAITDB", "SETMAINTABLE", "LOGTODB", "LOGAUTODIAGNOSTICS", "VALIDATEDBVERSION", "FLUSHDB",
        "VERIFYREADDBVALUES", "PUTREADBUFFER",
        // The programmer itself: reset, status, errors, project, time,
        // measurements, its own flash, the end of the cycle.
        "RESETQVR", "GETSYSTEMSTATUS", "CLEARCOMMSERRORS", "RESETERRORS", "LOADCONFIG", "VERSION", "TIMEELAPSED", "TIMERESET",
        "SUPPLYCURRENT", "READA2DVALUE", "MEASUREVOLTAGE", "MEASURECURRENT", "READTARGETSENSEVOLTAGE", "READDIAGNOSTICS",
        "READTOPFLASH", "FLASHTEST", "TESTEXTFLASH", "REBOOTME", "TARGETSENSE", "TARGETON", "GOWAITDISCONNECT",
        "FORCEGOWAITDISCONNECT",
        // Reads, checks and the way into the host-driven mode.
        "PAGEREAD", "EEPROMREAD", "TARGETIOREAD", "TARGETBLANKCHK", "GOKELDISPMODE", "PUTINKISPMODE", "KISPISPINIT",
        "KISPSETADDRESS", "KISPREADADDRESS", "KISPFLASHREAD", "KISPEEPROMREAD", "KISPFUSEREAD", "KISPLOCKREAD",
        "KISPSIGNATUREREAD", "KISPOSCALREAD", "KISPREADPAGELOCKBITS", "KISPFLASHCHECKSUM", "KISPEEPROMCHECKSUM",
        "CHECKSIGNATURE", "CHECKJTAGID", "DISPLAYSIGNATURE", "GETHOMEID", "READFLASHCHECKSUM", "VALIDATEFLASHCHECKSUM",
        "READEEPROMCHECKSUM", "VALIDATEEEPROMCHECKSUM", "QDSFLASHVERIFY", "QDSEEPROMVERIFY", "KISPFUSEVERIFY",
        "KISPPREERASEFUSEVERIFY", "KISPPOSTERASEFUSEVERIFY", "KISPLOCKVERIFY",
    };
    return keywords;
}

}  // namespace

bool MayReachBoard(const QByteArray& line)
{
    if (line.size() < 4 || line.startsWith(';'))
        return false;
    const QByteArray upper = line.toUpper();
    const QByteArray keyword = trimmedField(upper, 1, " ");
    // A board that passed was used, whatever the script wrote to it.
    if (keyword == "SETDB" && trimmedField(upper, 2, "@").contains("STATUS=PASS"))
        return true;
    return !boardUntouched().contains(keyword);
}
