// The line interpreter: comments, the keyword table and the error number a
// line leaves on its record.
#include "engine/EngineFixture.h"

namespace {

// Pins the keyword table by value: KeywordCode must give the listed number for a word in upper
// case and for the same word in lower case. The table is written out by hand rather than built
// from the engine, so a renumbered keyword in the engine fails here.
TEST(EngineKeywords, EveryKeywordHasItsCode)
{
    struct Entry {
        const char* keyword;
        // What KeywordCode must return. The numbers have gaps and do not follow the row order: 49
        // is followed by 51, GOIMMEDIATEPROGBYSIG has 4045 between 59 and 60, and SETDB has 3419
        // among the 4000s. Write the code of a new row out; do not count on from its neighbour.
        int code;
        int errorNumber;
    } table[] = {
        {"WAIT", 4001, 4001},
        {"DELAY", 4000, 4000},
        {"SCANBARCODE", 4002, 4002},
        {"GETUNIQUEID", 4003, 4003},
        {"SHOWMESSAGE", 4004, 4004},
        {"LABEL", 4005, 4005},
        {"PUTREADBUFFER", 4007, 4007},
        {"SUCCESS", 4008, 4008},
        {"LOGTODB", 4009, 4009},
        {"STARTSCRIPTTIMER", 4010, 4010},
        {"STOPSCRIPTTIMER", 4011, 4011},
        {"CRC", 4012, 4012},
        {"VALIDATE", 4013, 4013},
        {"MANUALCONNECT", 4014, 4014},
        {"SETMAINTABLE", 4015, 4015},
        {"SETFLASHALIGN", 4016, 4016},
        {"SETTARGETDEVICE", 4017, 4017},
        {"WAITDB", 4018, 4018},
        {"SETDB", 3419, 3419},
        {"SWAPFLASHBYTES", 4020, 4020},
        {"INSERTSCRIPT", 4021, 4021},
        {"PUTINKISPMODE", 4022, 4022},
        {"CANPOWERTARGET", 4023, 4023},
        {"CANGOWAITDISCONNECT", 4024, 4024},
        {"CHECKSIGNATURE", 4025, 4025},
        {"LOGAUTODIAGNOSTICS", 4026, 4026},
        {"READFLASHCHECKSUM", 4027, 4027},
        {"VALIDATEFLASHCHECKSUM", 4028, 4028},
        {"READEEPROMCHECKSUM", 4029, 4029},
        {"VALIDATEEEPROMCHECKSUM", 4030, 4030},
        {"KISPFUSEVERIFY", 4031, 4031},
        {"KISPPREERASEFUSEVERIFY", 4047, 4047},
        {"KISPPOSTERASEFUSEVERIFY", 4048, 4048},
        {"CHECKJTAGID", 4049, 4049},
        {"VALIDATEDBVERSION", 4032, 4032},
        {"SETBASEPROJECT", 4033, 4033},
        {"FLUSHDB", 4034, 4034},
        {"QDSFLASHVERIFY", 4036, 4036},
        {"QDSEEPROMVERIFY", 4037, 4037},
        {"TARGETAUTOPROGBYSIG", 4038, 4038},
        {"READTARGETSENSEVOLTAGE", 4039, 4039},
        {"SETPROGPROJECTBYSIG", 4040, 4040},
        {"SETPROGPROJECT", 4041, 4041},
        {"GETHOMEID", 4042, 4042},
        {"SETHOMEID", 4043, 4043},
        {"WRITEOSCALBYTE", 4044, 4044},
        {"DISPLAYSIGNATURE", 4046, 4046},
        {"KISPLOCKVERIFY", 4050, 4050},
        {"VERIFYREADDBVALUES", 4053, 4053},
        {"RESETQVR", 0, 3000},
        {"GETSYSTEMSTATUS", 1, 3001},
        {"CLEARCOMMSERRORS", 2, 3002},
        {"RESETERRORS", 3, 3003},
        {"LOADCONFIG", 4, 3004},
        {"PAGEWRITE", 5, 3005},
        {"PAGEREAD", 6, 3006},
        {"EEPROMWRITE", 7, 3007},
        {"EEPROMREAD", 8, 3008},
        {"FLASHTEST", 9, 3009},
        {"TARGETIOREAD", 10, 3010},
        {"TARGETIOWRITE", 11, 3011},
        {"TARGETON", 12, 3012},
        {"TARGETSENSE", 13, 3013},
        {"TARGETINITSPI", 14, 3014},
        {"PRETARGETERASE", 15, 3015},
        {"TARGETERASE", 16, 3016},
        {"TARGETBLANKCHK", 17, 3017},
        {"TARGETPROG", 18, 3018},
        {"TARGETFUSE", 19, 3019},
        {"TARGETLOCK", 20, 3020},
        {"TARGETAUTOPROG", 21, 3021},
        {"COMMSPASSTHROUGHINIT", 22, 3022},
        {"COMMSPASSTHROUGHWRITE", 23, 3023},
        {"COMMSPASSTHROUGHREAD", 24, 3024},
        {"COMMSPASSTHROUGHEND", 25, 3025},
        {"TIMEELAPSED", 26, 3026},
        {"TIMERESET", 27, 3027},
        {"SUPPLYCURRENT", 28, 3028},
        {"VERSION", 29, 3029},
        {"KISPFLASHWRITE", 30, 3030},
        {"KISPFLASHREAD", 31, 3031},
        {"KISPEEPROMWRITE", 32, 3032},
        {"KISPEEPROMREAD", 33, 3033},
        {"KISPSETADDRESS", 34, 3034},
        {"KISPFUSEREAD", 35, 3035},
        {"KISPFUSEWRITE", 36, 3036},
        {"KISPLOCKREAD", 37, 3037},
        {"KISPLOCKWRITE", 38, 3038},
        {"KISPISPINIT", 39, 3039},
        {"KISPSIGNATUREREAD", 40, 3040},
        {"KISPFLASHCHECKSUM", 41, 3041},
        {"KISPEEPROMCHECKSUM", 42, 3042},
        {"KISPREADADDRESS", 43, 3043},
        {"KISPPREPROGRAMINGMODE", 44, 3044},
        {"KISPOSCALREAD", 45, 3045},
        {"GOKELDISPMODE", 46, 3046},
        {"TESTEXTFLASH", 47, 3047},
        {"READDIAGNOSTICS", 48, 3048},
        {"READTOPFLASH", 49, 3049},
        {"GOWAITDISCONNECT", 51, 3051},
        {"READA2DVALUE", 52, 3052},
        {"KISPPOLLEDEEPROMWRITE", 53, 3053},
        {"KISPPOLLEDFLASHWRITE", 54, 3054},
        {"TESTMODEEEPROMWRITE", 55, 3055},
        {"FORCEGOWAITDISCONNECT", 56, 3056},
        {"DIRECTSPIIO", 57, 3057},
        {"REBOOTME", 58, 3058},
        {"GOIMMEDIATEPROG", 59, 3059},
        {"GOIMMEDIATEPROGBYSIG", 4045, 4045},
        {"GOAUTOINIT", 60, 3060},
        {"SETCONFIGOVERRIDE", 4054, 4054},
        {"KISPREADPAGELOCKBITS", 73, 3073},
        {"MEASUREVOLTAGE", 4055, 4055},
        {"MEASURECURRENT", 4056, 4056},    };
    // This counts the rows of this table, not the keywords the engine knows. It catches a row lost
    // in an edit, and it has to be raised by hand when a row is added.
    EXPECT_EQ(std::size(table), 114u);
    for (const auto& entry : table) {
        EXPECT_EQ(TQVRScript::KeywordCode(entry.keyword), entry.code) << entry.keyword;
        // Scripts may write a keyword in either case. The streamed keyword names the row that
        // failed, which a bare pair of numbers would not.
        EXPECT_EQ(TQVRScript::KeywordCode(QByteArray(entry.keyword).toLower()), entry.code) << entry.keyword;
    }
    // Not found is -1, because 0 is a real code, that of RESETQVR. WAITS is a keyword with a
    // letter too many and KISPOSCAL is KISPOSCALREAD cut short, so a lookup that matched by prefix
    // in either direction would fail here.
    EXPECT_EQ(TQVRScript::KeywordCode("WAITS"), -1);
    EXPECT_EQ(TQVRScript::KeywordCode("KISPOSCAL"), -1);
}

TEST_F(EngineTest, CommentsAndShortLinesPassUntouched)
{
    // 1234 is no code or error number of the table above, so a line that stored its own number
    // would show.
    tile(0).CurrentCommand = 1234;
    // Three characters are the longest text skipped for its length; ABCD in the next test is
    // already taken as a command. The third line would be a valid wait if its semicolon were not
    // looked at first.
    for (const QByteArray& line : {QByteArray(""), QByteArray("abc"), QByteArray(";WAIT STATE=WAITING"), QByteArray("; anything")}) {
        QString message = QStringLiteral("before");
        // Starts as true, so that a skipped line which cleared it would be noticed.
        bool stay = true;
        EXPECT_TRUE(engine->ProcessLine(0, line, message, stay)) << line.constData();
        EXPECT_EQ(message, "before");
        EXPECT_TRUE(stay);
        EXPECT_EQ(tile(0).CurrentCommand, 1234);
    }
}

TEST_F(EngineTest, UnknownKeywordsFailAndKeepTheErrorNumber)
{
    struct Case {
        QByteArray line;
        const char* message;
    } cases[] = {
        {"FROBNICATE 1 2", "Unknown command-FROBNICATE"},
        {"frobnicate", "Unknown command-FROBNICATE"},
        // Four characters are a line, not a comment.
        {"ABCD", "Unknown command-ABCD"},
        // A line that begins with a blank is no comment; its keyword is empty.
        {" WAIT STATE=WAITING", "Unknown command-"},
    };
    // 4012 is the number a CRC line leaves. It stands for the last good line, and the unknown ones
    // must not replace it.
    tile(0).CurrentCommand = 4012;
    for (const auto& c : cases) {
        QString message;
        bool stay = false;
        EXPECT_FALSE(engine->ProcessLine(0, c.line, message, stay));
        // The message carries the keyword alone, in upper case and without its arguments:
        // "FROBNICATE 1 2" and "frobnicate" give the same text.
        EXPECT_EQ(message, QString::fromLatin1(c.message));
        EXPECT_EQ(tile(0).CurrentCommand, 4012);
    }
}

TEST_F(EngineTest, DispatchStoresTheErrorNumber)
{
    // A text of its own shows that the CRC line passes without writing a message; an empty string
    // could not tell that from a cleared one.
    QString message = QStringLiteral("kept");
    bool stay = false;
    // The checksum line that ends every script passes.
    EXPECT_TRUE(engine->ProcessLine(0, "CRC 12345", message, stay));
    EXPECT_EQ(tile(0).CurrentCommand, 4012);
    EXPECT_EQ(message, "kept");

    // A programmer command stores its code plus 3000.
    EXPECT_TRUE(engine->ProcessLine(0, "TimeElapsed", message, stay));
    // TIMEELAPSED has code 26, hence 3000 + 26 = 3026, while CRC above stores its code 4012 as it
    // is.
    EXPECT_EQ(tile(0).CurrentCommand, 3026);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Total Programming time is 0 ms\n")));
}

TEST_F(EngineTest, SuccessRewritesItsLineAndStays)
{
    // The script has to be loaded, because the line is rewritten in ScriptLines, not in the text
    // handed to ProcessLine.
    load(0, {"SUCCESS"});
    // An override error is set first, so that the check for oeNone proves the line clears it.
    tile(0).SetOverrideError(oeBarcode);
    QString message;
    bool stay = false;
    EXPECT_TRUE(engine->ProcessLine(0, "success", message, stay));
    // Staying and rewriting belong together: a caller that keeps its place finds GoWaitDisconnect
    // at the same index next.
    EXPECT_TRUE(stay);
    EXPECT_EQ(tile(0).GetOverrideError(), oeNone);
    EXPECT_EQ(engine->ScriptLines[0], QList<QByteArray>{"GoWaitDisconnect"});
}

}  // namespace
