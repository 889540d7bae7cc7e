// The line interpreter: the abort poll, comments, the keyword table and the
// dispatch to each keyword's case.
#include "engine/QVRScript.h"

#include "engine/ScriptArguments.h"
#include "EventLoop.h"
#include "files/UtilsVCL.h"

#include <QHash>

namespace {

// ProcessLine compares with "greater than", so the poll falls due once more than 5000 ms have
// passed and then runs with the next line processed.
constexpr uint32_t AbortPollMs = 5000;

}  // namespace

// Looks a keyword up by its exact upper-case spelling, so callers convert it first, and returns
// null for an unknown one. The entries are static, which keeps a returned pointer valid for the
// rest of the program. Each entry joins the script name, a code and the member that carries the
// line out; several keywords may share one member, which then tells them apart by the code.
const ScriptKeyword* TQVRScript::findKeyword(const QByteArray& keyword)
{
    // Codes 0-73 are the programmer command each keyword sends; 3419 and
    // 4000 upward are commands carried out on the PC. A keyword without a
    // case yet fails its line as not available.
    static const ScriptKeyword table[] = {
        {"WAIT", 4001, &TQVRScript::waitLine},
        {"DELAY", 4000, &TQVRScript::delayLine},
        {"SCANBARCODE", 4002, &TQVRScript::scanBarcodeLine},
        {"GETUNIQUEID", 4003, &TQVRScript::getUniqueIdLine},
        {"SHOWMESSAGE", 4004, &TQVRScript::showMessageLine},
        {"LABEL", 4005, &TQVRScript::labelLine},
        {"PUTREADBUFFER", 4007, &TQVRScript::putReadBufferLine},
        {"SUCCESS", 4008, &TQVRScript::success},
        {"LOGTODB", 4009, &TQVRScript::logToDbLine},
        {"STARTSCRIPTTIMER", 4010, &TQVRScript::startScriptTimerLine},
        {"STOPSCRIPTTIMER", 4011, &TQVRScript::stopScriptTimerLine},
        {"CRC", 4012, &TQVRScript::checksumLine},
        {"VALIDATE", 4013, &TQVRScript::validateLine},
        {"MANUALCONNECT", 4014, &TQVRScript::manualConnectLine},
        {"SETMAINTABLE", 4015, &TQVRScript::setMainTableLine},
        {"SETFLASHALIGN", 4016, &TQVRScript::numberOptionLine},
        {"SETTARGETDEVICE", 4017, &TQVRScript::numberOptionLine},
        {"WAITDB", 4018, &TQVRScript::waitDbLine},
        {"SETDB", 3419, &TQVRScript::setDbLine},
        {"SWAPFLASHBYTES", 4020, &TQVRScript::flagOptionLine},
        {"INSERTSCRIPT", 4021, &TQVRScript::insertScriptLine},
        {"PUTINKISPMODE", 4022, &TQVRScript::putInKispModeLine},
        {"CANPOWERTARGET", 4023, &TQVRScript::flagOptionLine},
        {"CANGOWAITDISCONNECT", 4024, &TQVRScript::flagOptionLine},
        {"CHECKSIGNATURE", 4025, &TQVRScript::checkSignatureLine},
        {"LOGAUTODIAGNOSTICS", 4026, &TQVRScript::logAutoDiagnosticsLine},
        {"READFLASHCHECKSUM", 4027, &TQVRScript::readChecksumLine},
        {"VALIDATEFLASHCHECKSUM", 4028, &TQVRScript::validateChecksumLine},
        {"READEEPROMCHECKSUM", 4029, &TQVRScript::readChecksumLine},
        {"VALIDATEEEPROMCHECKSUM", 4030, &TQVRScript::validateChecksumLine},
        {"KISPFUSEVERIFY", 4031, &TQVRScript::fuseVerifyLine},
        {"KISPPREERASEFUSEVERIFY", 4047, &TQVRScript::fuseTableVerifyLine},
        {"KISPPOSTERASEFUSEVERIFY", 4048, &TQVRScript::fuseTableVerifyLine},
        {"CHECKJTAGID", 4049, &TQVRScript::checkJtagIdLine},
        {"VALIDATEDBVERSION", 4032, &TQVRScript::validateDbVersionLine},
        {"SETBASEPROJECT", 4033, &TQVRScript::setProjectLine},
        {"FLUSHDB", 4034, &TQVRScript::flushDbLine},
        {"QDSFLASHVERIFY", 4036, &TQVRScript::verifyLine},
        {"QDSEEPROMVERIFY", 4037, &TQVRScript::verifyLine},
        {"TARGETAUTOPROGBYSIG", 4038, &TQVRScript::autoProgBySignatureLine},
        {"READTARGETSENSEVOLTAGE", 4039, &TQVRScript::readTargetSenseVoltageLine},
        {"SETPROGPROJECTBYSIG", 4040, &TQVRScript::setProgProjectBySignatureLine},
        {"SETPROGPROJECT", 4041, &TQVRScript::setProjectLine},
        {"GETHOMEID", 4042, &TQVRScript::getHomeIdLine},
        {"SETHOMEID", 4043, &TQVRScript::setHomeIdLine},
        {"WRITEOSCALBYTE", 4044, &TQVRScript::writeOscCalByteLine},
        {"DISPLAYSIGNATURE", 4046, &TQVRScript::displaySignatureLine},
        {"KISPLOCKVERIFY", 4050, &TQVRScript::lockVerifyLine},
        {"VERIFYREADDBVALUES", 4053, &TQVRScript::verifyReadDbValuesLine},
        {"RESETQVR", cmd::RESET_QVR, &TQVRScript::acknowledgedCommandLine},
        {"GETSYSTEMSTATUS", cmd::SYSTEM_STATUS, &TQVRScript::getSystemStatusLine},
        {"CLEARCOMMSERRORS", cmd::CLEAR_COMMS_ERRORS, &TQVRScript::acknowledgedCommandLine},
        {"RESETERRORS", cmd::RESET_ERRORS, &TQVRScript::acknowledgedCommandLine},
        {"LOADCONFIG", cmd::LOAD_CONFIG, &TQVRScript::loadConfigLine},
        {"PAGEWRITE", cmd::PAGE_WRITE, &TQVRScript::unsupportedCommandLine},
        {"PAGEREAD", cmd::PAGE_READ, &TQVRScript::unsupportedCommandLine},
        {"EEPROMWRITE", cmd::EEPROM_WRITE, &TQVRScript::unsupportedCommandLine},
        {"EEPROMREAD", cmd::EEPROM_READ, &TQVRScript::unsupportedCommandLine},
        {"FLASHTEST", cmd::FLASH_TEST, &TQVRScript::flashTestLine},
        {"TARGETIOREAD", cmd::TARGET_IO_READ, &TQVRScript::targetIoReadLine},
        {"TARGETIOWRITE", cmd::TARGET_IO_WRITE, &TQVRScript::targetIoWriteLine},
        {"TARGETON", cmd::TARGET_ON, &TQVRScript::targetOnLine},
        {"TARGETSENSE", cmd::TARGET_SENSE, &TQVRScript::targetSenseLine},
        {"TARGETINITSPI", cmd::TARGET_INIT_SPI, &TQVRScript::acknowledgedCommandLine},
        {"PRETARGETERASE", cmd::PRE_TARGET_ERASE, &TQVRScript::acknowledgedCommandLine},
        {"TARGETERASE", cmd::TARGET_ERASE, &TQVRScript::targetEraseLine},
        {"TARGETBLANKCHK", cmd::TARGET_BLANKCHK, &TQVRScript::targetBlankCheckLine},
        {"TARGETPROG", cmd::TARGET_PROG, &TQVRScript::acknowledgedCommandLine},
        {"TARGETFUSE", cmd::TARGET_FUSE, &TQVRScript::acknowledgedCommandLine},
        {"TARGETLOCK", cmd::TARGET_LOCK, &TQVRScript::acknowledgedCommandLine},
        {"TARGETAUTOPROG", cmd::TARGET_AUTOPROG, &TQVRScript::autoProgLine},
        {"COMMSPASSTHROUGHINIT", cmd::COMMS_PASSTHROUGH_INIT, &TQVRScript::passThroughInitLine},
        {"COMMSPASSTHROUGHWRITE", cmd::COMMS_PASSTHROUGH_WRITE, &TQVRScript::passThroughWriteLine},
        {"COMMSPASSTHROUGHREAD", cmd::COMMS_PASSTHROUGH_READ, &TQVRScript::passThroughReadLine},
        {"COMMSPASSTHROUGHEND", cmd::COMMS_PASSTHROUGH_END, &TQVRScript::passThroughEndLine},
        {"TIMEELAPSED", cmd::TIME_ELAPSED, &TQVRScript::timeElapsedLine},
        {"TIMERESET", cmd::TIME_RESET, &TQVRScript::timeResetLine},
        {"SUPPLYCURRENT", cmd::SUPPLY_CURRENT, &TQVRScript::supplyCurrentLine},
        {"VERSION", cmd::VERSION, &TQVRScript::versionLine},
        {"KISPFLASHWRITE", cmd::KISP_FLASH_WRITE, &TQVRScript::targetTransferLine},
        {"KISPFLASHREAD", cmd::KISP_FLASH_READ, &TQVRScript::targetTransferLine},
        {"KISPEEPROMWRITE", cmd::KISP_EEPROM_WRITE, &TQVRScript::targetTransferLine},
        {"KISPEEPROMREAD", cmd::KISP_EEPROM_READ, &TQVRScript::targetTransferLine},
        {"KISPSETADDRESS", cmd::KISP_SET_ADDRESS, &TQVRScript::setAddressLine},
        {"KISPFUSEREAD", cmd::KISP_FUSE_READ, &TQVRScript::fuseLockLine},
        {"KISPFUSEWRITE", cmd::KISP_FUSE_WRITE, &TQVRScript::fuseLockLine},
        {"KISPLOCKREAD", cmd::KISP_LOCK_READ, &TQVRScript::fuseLockLine},
        {"KISPLOCKWRITE", cmd::KISP_LOCK_WRITE, &TQVRScript::fuseLockLine},
        {"KISPISPINIT", cmd::KISP_ISP_INIT, &TQVRScript::ispInitLine},
        {"KISPSIGNATUREREAD", cmd::KISP_SIGNATURE_READ, &TQVRScript::signatureReadLine},
        {"KISPFLASHCHECKSUM", cmd::KISP_FLASH_CHECKSUM, &TQVRScript::kispAcknowledgedLine},
        {"KISPEEPROMCHECKSUM", cmd::KISP_EEPROM_CHECKSUM, &TQVRScript::kispAcknowledgedLine},
        {"KISPREADADDRESS", cmd::KISP_READ_ADDRESS, &TQVRScript::readAddressLine},
        {"KISPPREPROGRAMINGMODE", cmd::KISP_PRE_PROGRAMING_MODE, &TQVRScript::kispAcknowledgedLine},
        {"KISPOSCALREAD", 45, &TQVRScript::oscCalReadLine},
        {"GOKELDISPMODE", cmd::GO_KELDISP_MODE, &TQVRScript::kispAcknowledgedLine},
        {"TESTEXTFLASH", cmd::TEST_EXT_FLASH, &TQVRScript::testExtFlashLine},
        {"READDIAGNOSTICS", cmd::READ_DIAGNOSTICS, &TQVRScript::readDiagnosticsLine},
        {"READTOPFLASH", cmd::READ_TOP_FLASH, &TQVRScript::readTopFlashLine},
        {"GOWAITDISCONNECT", cmd::GO_WAIT_DISCONNECT, &TQVRScript::goWaitDisconnectLine},
        {"READA2DVALUE", cmd::READ_A2D_VALUE, &TQVRScript::readA2DValueLine},
        {"KISPPOLLEDEEPROMWRITE", cmd::KISP_POLLED_EEPROM_WRITE, &TQVRScript::targetTransferLine},
        {"KISPPOLLEDFLASHWRITE", cmd::KISP_POLLED_FLASH_WRITE, &TQVRScript::targetTransferLine},
        {"TESTMODEEEPROMWRITE", cmd::TEST_MODE_EEPROM_WRITE, &TQVRScript::testModeEepromWriteLine},
        {"FORCEGOWAITDISCONNECT", cmd::FORCE_GO_WAIT_DISCONNECT, &TQVRScript::goWaitDisconnectLine},
        {"DIRECTSPIIO", cmd::DIRECT_SPI_IO, &TQVRScript::directSpiIoLine},
        {"REBOOTME", cmd::REBOOT_ME, &TQVRScript::rebootMeLine},
        {"GOIMMEDIATEPROG", cmd::GO_IMMEDIATE_PROG, &TQVRScript::autoProgLine},
        {"GOIMMEDIATEPROGBYSIG", 4045, &TQVRScript::autoProgBySignatureLine},
        {"GOAUTOINIT", cmd::GO_AUTO_INIT, &TQVRScript::autoProgLine},
        {"SETCONFIGOVERRIDE", 4054, &TQVRScript::setConfigOverrideLine},
        {"KISPREADPAGELOCKBITS", cmd::KISP_READ_PAGE_LOCK_BITS, &TQVRScript::readPageLockBitsLine},
        {"MEASUREVOLTAGE", 4055, &TQVRScript::measureVoltageLine},
        {"MEASURECURRENT", 4056, &TQVRScript::measureCurrentLine},
    };
    // Built once, on the first call, from the table above; later calls only search it. Inserting a
    // name twice replaces the earlier entry, so of two table rows with the same keyword the lower
    // one would win without any notice.
    static const QHash<QByteArray, const ScriptKeyword*> index = [] {
        QHash<QByteArray, const ScriptKeyword*> byName;
        for (const ScriptKeyword& entry : table)
            byName.insert(QByteArray(entry.name), &entry);
        return byName;
    }();
    // The null default is what ProcessLine turns into "Unknown command" and KeywordCode into -1.
    return index.value(keyword, nullptr);
}

// Runs a single command at once, in the middle of another line's work, as ispInitLine does with
// "ResetQVR" and GetSerialNo with "READTOPFLASH". It goes the whole way through ProcessLine, so
// tile.CurrentCommand afterwards names the nested command and the channel's PageBuffer may have
// been refilled.
bool TQVRScript::runNestedLine(int QVR, const QByteArray& line, QString& message)
{
    // The wish to stay on the line ends here and is not passed on, so a command that needs several
    // passes gets only its first one. Use this for commands that finish in one call.
    bool stayOnLine = false;
    return ProcessLine(QVR, line, message, stayOnLine);
}

int TQVRScript::KeywordCode(const QByteArray& keyword)
{
    // Accepts any spelling, as it converts to upper case itself: "Delay" gives 4000.
    const ScriptKeyword* entry = findKeyword(keyword.toUpper());
    // The answer for an unknown word is -1 and not 0, because 0 lies in the range of real
    // programmer commands. The code is returned as the table has it, without the 3000 that
    // ProcessLine adds for CurrentCommand.
    return entry ? entry->code : -1;
}

// Carries out one script line for one channel: the abort poll first, then the skipping of
// comments, then the lookup and the call of the keyword's member. True means the line passed;
// false means it failed, with the reason in message. stayOnLine is never reset here, so the caller
// must set it to false beforehand, as runNestedLine does.
bool TQVRScript::ProcessLine(int QVR, const QByteArray& line, QString& message, bool& stayOnLine)
{
    TZorq& tile = *StatusPanels[QVR];
    // The abort poll of the run's database record comes at most every five
    // seconds; the difference of ticks is safe across their wrap.
    if (platform::TicksSince(tile.LastTickCount) > AbortPollMs) {
        // The time is taken before the database is asked, so the next poll is counted from the
        // start of this one, and a line that fails by abort does not cause a second query straight
        // away. The poll stands ahead of the comment test, so comment lines keep it going too.
        tile.LastTickCount = platform::GetTickCount();
        // Without a database record, that is with an Id of 0 or less, there is nothing to ask and
        // the run cannot be aborted by this route.
        if (tile.Id() > 0 && Aborted(QVR)) {
            message = QStringLiteral("Operation Aborted!");
            return false;
        }
    }
    // Lines under four characters pass unread, which covers empty lines. The shortest keyword is
    // CRC with three letters, so a bare "CRC" ends here, with the same result checksumLine gives;
    // the next shortest, WAIT, is just long enough to be dispatched.
    if (line.size() < 4 || line.startsWith(';'))
        return true;

    // Keywords are matched in upper case, but the line as written is kept beside it in the
    // context, because targetTransferLine passes it on for file names and text values. A case that
    // needs the script's own spelling must read original and not text.
    const QByteArray upper = line.toUpper();
    const QByteArray keyword = trimmedField(upper, 1, " ");
    const ScriptKeyword* entry = findKeyword(keyword);
    if (!entry) {
        message = QStringLiteral("Unknown command-") + QString::fromLatin1(keyword);
        return false;
    }
    // Moves the programmer's commands into a range of their own: KISPOSCALREAD with code 45 is
    // shown as 3045, while SETDB (3419) and DELAY (4000) stay as they are. Codes 0 to 73 thus
    // become 3000 to 3073 and cannot meet a PC command.
    tile.CurrentCommand = entry->code < 3000 ? entry->code + 3000 : entry->code;
    // Gathers what a keyword's member may need, in the order of ScriptLine's fields. Nothing is
    // copied back after the call, so message and stayOnLine must refer to the caller's own
    // variables. The upper-cased text and the keyword are locals of this call, so a member must
    // not hold on to the context after it returns.
    ScriptLine context{QVR, tile, upper, line, keyword, tile.AddressChar(), message, stayOnLine};
    // Calls through the member pointer of the table entry; the parentheses are needed because a
    // call binds tighter than ->*. The member's result becomes the line's result unchanged.
    return (this->*entry->run)(context);
}

// InsertScript splices a sub-script in whole, after ValidateScript has accepted it, so a checksum
// line can also stand in the middle of a running script. It must therefore pass without ending the
// run or touching any state.
bool TQVRScript::checksumLine(ScriptLine&)
{
    // Every script file ends with its checksum line; it stays in the script
    // and passes.
    return true;
}
