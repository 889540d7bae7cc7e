// The programmer's identity against the simulated bank: the version reply
// and the model it names, the switch back from the text protocol, the
// firmware test with its warnings, and the serial number.
#include "Dialogs.h"
#include "engine/EngineFixture.h"
#include "engine/EngineTestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>

namespace {

using platform::DialogRequest;
using platform::DialogType;

// A copy of what a dialog request carried, kept so that a test can check it after the call that
// raised it has returned.
struct Shown {
    QString text;
    DialogType type;
    int buttons;
};

// Puts a recording handler in place of the dialogs: a question from the engine is answered at once
// with `answer` and kept in order in `shown`, so no test waits for an operator.
class EngineIdentityTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        platform::SetDialogHandler([this](DialogRequest& request) {
            shown.push_back({request.text, request.type, request.buttons});
            return answer;
        });
    }
    void TearDown() override
    {
        // The handler refers to `shown` and `answer` through `this`, so it has to be taken out
        // before the fixture is destroyed.
        platform::SetDialogHandler({});
        EngineTest::TearDown();
    }

    std::vector<Shown> shown;
    // No is the default because Yes has an effect of its own: it switches further version warnings
    // off.
    int answer = platform::mbNo;
};

TEST_F(EngineIdentityTest, TheVersionReplyNamesTheModel)
{
    // In these rows the letter tells the models apart and its case can matter: `k` and `K` name
    // different models, as do `f` and `F`, while `e` and `E` give the same one. With `Z` or `b`
    // the model reads as not known, yet the call still succeeds.
    struct Case {
        const char* reply;
        TProgTypes model;
    } cases[] = {
        {"304M", ptQVR3}, {"236B", ptRQ2000A}, {"236F", ptRQ2000A}, {"236H", ptRQ2000A}, {"100E", ptVANTOR5},
        {"100e", ptVANTOR5}, {"100f", ptRQ2003}, {"100m", ptQVR3TAV2}, {"100K", ptPindle}, {"100G", ptRQ2009},
        {"100i", ptQVR4TAV1}, {"100j", ptVANTOR5TAV3}, {"100k", ptKestro}, {"100n", ptKestro3}, {"410P", ptQVR},
        {"410p", ptQVR}, {"410Z", ptNotKnown}, {"410b", ptNotKnown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        bank.setVersion('0', {uint8_t(c.reply[0]), uint8_t(c.reply[1]), uint8_t(c.reply[2]), uint8_t(c.reply[3])});
        // No row expects ptBarcode, so a match below proves that both the caller's variable and
        // the engine's own field were written.
        engine->ProgrammerType = ptBarcode;
        TProgTypes model = ptBarcode;
        ASSERT_TRUE(engine->GetFirmwareVersion(0, model));
        EXPECT_EQ(model, c.model);
        EXPECT_EQ(engine->ProgrammerType, c.model);
        // "304M" becomes "Version 3.04M". Skipping the eight characters of "Version " and taking
        // four leaves "3.04", without the letter.
        const QString version = QStringLiteral("Version %1.%2").arg(QLatin1Char(c.reply[0])).arg(QLatin1String(c.reply + 1));
        EXPECT_EQ(tile(0).GetVersionNumber(), version);
        EXPECT_EQ(TQVRScript::StripVersionNumber(version), version.mid(8, 4));
    }

    // No reply: the model reads as not known; the record and the engine's
    // model stay as they were.
    engine->Coms->Attempts = 1;
    engine->Coms->Timeout = 60;
    bank.injectFault('0', {sim::Fault::Silence, 1, 0, 0, cmd::VERSION});
    engine->ProgrammerType = ptQVR3;
    // Starts from a real model, so that the change to ptNotKnown can be seen.
    TProgTypes model = ptQVR;
    EXPECT_FALSE(engine->GetFirmwareVersion(0, model));
    EXPECT_EQ(model, ptNotKnown);
    EXPECT_EQ(engine->ProgrammerType, ptQVR3);
    // "4.10b" comes from the last row of the loop.
    EXPECT_EQ(tile(0).GetVersionNumber(), "Version 4.10b");
    EXPECT_TRUE(shown.empty());
}

// What is kept are the four characters after the blank: "Version 3.04M" gives "3.04". With no
// blank, or with one at the very front, the text comes back whole.
TEST(EngineVersionText, StripVersionNumberNeedsABlankAfterTheFirstCharacter)
{
    EXPECT_EQ(TQVRScript::StripVersionNumber(QStringLiteral("Version 3.04M")), "3.04");
    EXPECT_EQ(TQVRScript::StripVersionNumber(QStringLiteral("3.04M")), "3.04M");
    EXPECT_EQ(TQVRScript::StripVersionNumber(QStringLiteral(" 3.04M")), " 3.04M");
    EXPECT_EQ(TQVRScript::StripVersionNumber(QString()), "");
}

TEST_F(EngineIdentityTest, GetVersionNamesTheMachine)
{
    // Firmware letters B and H both read as ptRQ2000A, so the model alone cannot tell the two
    // variants apart; the machine name has to take the letter into account.
    bank.setVersion('0', {'2', '3', '6', 'B'});
    bank.setVersion('1', {'2', '3', '6', 'H'});
    TProgTypes model = ptNotKnown;
    ASSERT_TRUE(engine->GetVersion(0, model, true, true));
    EXPECT_EQ(model, ptRQ2000A);
    // Model 0 is the B variant whenever channel 0's firmware ends in "B".
    EXPECT_EQ(tile(0).GetMachineName(), "RQ2000B-0 @address:0");
    ASSERT_TRUE(engine->GetVersion(1, model, true, true));
    // Channel 1's own firmware ends in H, yet its name says RQ2000B, because channel 0's letter
    // decides here.
    EXPECT_EQ(tile(1).GetMachineName(), "RQ2000B-1 @address:1");
    bank.setVersion('0', {'2', '3', '6', 'H'});
    // With the last argument false the recorded machine name stays, although channel 0 now answers
    // with H. The description asked for below does follow the new letter and reads RQ2000A.
    ASSERT_TRUE(engine->GetVersion(0, model, true, false));
    EXPECT_EQ(tile(0).GetMachineName(), "RQ2000B-0 @address:0");
    EXPECT_EQ(engine->GetProgDescription(ptRQ2000A), "RQ2000A");
    EXPECT_EQ(engine->GetProgDescription(ptKestro3), "Kestro Series III");
    EXPECT_TRUE(shown.empty());
}

TEST_F(EngineIdentityTest, AProgrammerInTheTextProtocolIsSwitchedBack)
{
    engine->Coms->Attempts = 1;
    // The programmer is silent to the binary protocol at first, so a short time-out keeps the
    // detour through the text protocol quick.
    engine->Coms->Timeout = 100;
    bank.setTextMode('0', true);
    bank.setVersion('0', {'3', '0', '4', 'M'});
    TProgTypes model = ptNotKnown;
    ASSERT_TRUE(engine->GetVersion(0, model, true, true));
    EXPECT_EQ(model, ptQVR3);
    EXPECT_FALSE(bank.textMode('0'));
    // The call succeeds, but it has changed how the programmer is configured, so the operator is
    // told once, as information and not as an error.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].type, DialogType::Information);
    EXPECT_EQ(shown[0].text, "This programmer was configured for ASCII Text communications protocol,\nbut has now been switch "
                             "back to binary mode!\n\nTo convert back to binary mode click Programmer->Options->ASCII "
                             "Text Communications Protocol");
}

TEST_F(EngineIdentityTest, NoProgrammerIsReportedWithTheLinkSettings)
{
    engine->Coms->Attempts = 1;
    engine->Coms->Timeout = 100;
    // Channel 2 gets node 7, so the two numbers differ and the message can be seen to print the
    // node.
    tile(2).SetAddressNode(7);
    const QString expected = QStringLiteral("Error could not detect attached programmer, using:\n\nCom Port:\t")
        + engine->Coms->PortDisplayName()
        + QStringLiteral("\nBaud Rate:\t38400\nAddress:\t7\nTimeout:\t100ms.\n\nPlease try using the <Detect Programmer> "
                         "function as the programmer may not be on the specified communications address.");
    EXPECT_EQ(engine->GetCommsErrorMessage(2), expected);

    // Node 7 has no programmer: neither protocol answers.
    tile(2).SetMachineName(QStringLiteral("kept"));
    // GetFirmwareVersion sets the caller's model to not known when no reply comes; GetVersion
    // leaves both the model and the machine name as they were.
    TProgTypes model = ptKestro;
    EXPECT_FALSE(engine->GetVersion(2, model, true, true));
    EXPECT_EQ(model, ptKestro);
    EXPECT_EQ(tile(2).GetMachineName(), "kept");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].type, DialogType::Error);
    EXPECT_EQ(shown[0].text, expected);
}

TEST_F(EngineIdentityTest, TestVersionWarnsAboutOldFirmware)
{
    // The minimum of model 12 from Corvane.ini in the folder above the station's.
    QDir().mkpath(home.filePath(QStringLiteral("station")));
    // The home folder moves one level down, which puts the ini file below into its parent.
    qputenv("CORVANE_HOME", home.filePath(QStringLiteral("station")).toLocal8Bit());
    QFile ini(home.filePath(QStringLiteral("Corvane.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The messages print versions as numbers, so this 4.10 shows up there as "4.1".
    ini.write("[Versions]\r\nMIN_QVR_VER=4.10\r\n");
    ini.close();

    const QString outOfDate = QStringLiteral(
        "Warning, your programmer firmware is out-of-date.\n\nProgrammer Firmware Version: 3.99\nMinimum Firmware Version: 4.1\n\n"
        "To upgrade your programmer firmware, please consult the \u2018Firmware update instructions\u2019 in program "
        "files\\corvane\\firmware.\nIf you have any questions, please email support@corvane.example.\n\n"
        "Would you like to ignore any further warnings?");
    const auto behind = [](const char* model, const char* current, const char* latest, const char* tool) {
        return QStringLiteral("Warning!!! The attached programmer is running outdated firmware,\nplease contact Corvane for an "
                              "upgrade.\n\nProgrammer:\t%1\nCurrent firmware version %2\nLatest firmware version %3\n\n"
                              "Please use the '%4' utility to upgrade your programmer firmware.\n\n"
                              "Would you like to ignore any further warnings?")
            .arg(QLatin1String(model), QLatin1String(current), QLatin1String(latest), QLatin1String(tool));
    };
    // The result and the dialog are separate matters: 399P fails the test with an error, 228B and
    // 402P draw a warning but pass, and 410P, equal to the 4.10 set above, passes without a
    // dialog.
    struct Case {
        const char* reply;
        bool result;
        QString text;  // the warning shown; empty for none
        DialogType type;
    } cases[] = {
        {"399P", false, outOfDate, DialogType::Error},
        {"228B", true, behind("RQ2000B", "2.28", "2.36", "Flenbit"), DialogType::Information},
        {"402P", true, behind("QVR", "4.02", "4.1", "Fendrel"), DialogType::Information},
        {"410P", true, {}, DialogType::Information},
        {"500M", true, {}, DialogType::Information},
    };
    // The second round shows that switching the warnings off silences the dialogs but leaves the
    // results alone: 399P still fails.
    for (const bool warningsOn : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.reply) + (warningsOn ? " warned" : " quiet"));
            bank.setVersion('0', {uint8_t(c.reply[0]), uint8_t(c.reply[1]), uint8_t(c.reply[2]), uint8_t(c.reply[3])});
            shown.clear();
            bool warnings = warningsOn;
            TProgTypes model = ptNotKnown;
            EXPECT_EQ(engine->TestVersion(0, model, true, warnings), c.result);
            EXPECT_EQ(warnings, warningsOn);  // the operator answered No
            if (c.text.isEmpty() || !warningsOn) {
                EXPECT_TRUE(shown.empty());
                continue;
            }
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, c.text);
            EXPECT_EQ(shown[0].type, c.type);
            EXPECT_EQ(shown[0].buttons, platform::mbYes | platform::mbNo);
        }
    }

    // Yes turns the warnings off.
    answer = platform::mbYes;
    // 402P passes and still draws the question, so the Yes shows in the flag and not in the
    // result.
    bank.setVersion('0', {'4', '0', '2', 'P'});
    bool warnings = true;
    TProgTypes model = ptNotKnown;
    EXPECT_TRUE(engine->TestVersion(0, model, false, warnings));
    EXPECT_FALSE(warnings);

    // A version the locale cannot read as a number passes without a word.
    const QLocale previous;
    // In German the point groups digits, so "2.28" is not a valid number there. 228B is a reply
    // that draws a warning in the table above; here it passes quietly.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    bank.setVersion('0', {'2', '2', '8', 'B'});
    shown.clear();
    warnings = true;
    EXPECT_TRUE(engine->TestVersion(0, model, true, warnings));
    // The default locale belongs to the whole process and would carry over into later tests. A
    // failed EXPECT does not leave the function, so this line is reached even if the check above
    // fails.
    QLocale::setDefault(previous);
    EXPECT_TRUE(shown.empty());
}

TEST_F(EngineIdentityTest, TheSerialNumberComesFromTheTopFlash)
{
    bank.setSerialNumber('0', 4242);
    // Starts from a number other than the programmer's, so that 4242 can only come from the read.
    uint32_t serial = 42;
    EXPECT_TRUE(engine->GetSerialNo(0, serial));
    EXPECT_EQ(serial, 4242u);
    EXPECT_EQ(tile(0).CurrentCommand, 3049);

    // A programmer that does not answer leaves the failure value.
    bank.injectFault('0', {sim::Fault::Silence, 10});
    engine->Coms->Timeout = 30;
    // An old number that looks real: the failed read must overwrite it with 0xFFFFFFFF rather than
    // let it pass as the current one.
    tile(0).SerialNo = 1234;
    EXPECT_FALSE(engine->GetSerialNumber(0));
    EXPECT_EQ(tile(0).SerialNo, 0xFFFFFFFFu);
}

TEST(EngineModels, CurrentReadingAndSam7Devices)
{
    // Walks the types by number: 4, 7, 9 and 10 can read the current, and the other eleven must
    // answer false.
    for (int type = 0; type <= 14; ++type) {
        const bool expected = type == 4 || type == 7 || type == 9 || type == 10;
        EXPECT_EQ(TQVRScript::CanReadCurrent(static_cast<TProgTypes>(type)), expected) << type;
    }
    // The check works on bytes 8951 and 7783 of the record: with 1 at 8951, a 9 or 18 at 7783
    // makes a SAM7 device and a 10 does not. A record of zeros is none either.
    std::vector<uint8_t> device(9000, 0);
    EXPECT_FALSE(TQVRScript::ISSAM7Device(device));
    device[8951] = 1;
    device[7783] = 9;
    EXPECT_TRUE(TQVRScript::ISSAM7Device(device));
    device[7783] = 18;
    EXPECT_TRUE(TQVRScript::ISSAM7Device(device));
    device[7783] = 10;
    EXPECT_FALSE(TQVRScript::ISSAM7Device(device));
    // A record too short to hold the bytes is no SAM7 device.
    EXPECT_FALSE(TQVRScript::ISSAM7Device(std::span(device).first(8951)));
}

}  // namespace
