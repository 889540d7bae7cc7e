// Control of the link and the programmers outside scripts, against the
// simulated bank: the port test, the rate change at both ends of the line,
// the uploader's link switches, the single-command services and the
// measurements with their model-dependent scaling.
#include "ComPort.h"
#include "Dialogs.h"
#include "RegistryStore.h"
#include "engine/EngineFixture.h"
#include "engine/EngineTestSupport.h"

#include <QTemporaryDir>
#include <QTimer>

namespace {

using platform::DialogRequest;

// Drives the engine directly, or through single script lines with run(), and then compares three
// records: the frames the simulated bank received, the dialog texts in `shown` and the console
// lines in `console`. The bank keeps its frames until clearFrames(), so a test that counts frames
// either adds up its earlier steps or clears first. Faults are injected for a given number of
// answers and are matched to the engine's Attempts, because a spare retry would hide the failure.
// Hooks set on the platform outlive a test body and are removed in TearDown.
class EngineControlTest : public EngineTest {
protected:
    void SetUp() override
    {
        // Set before the base fixture starts, so that code reading this variable already finds the
        // temporary folder and not the user's own configuration.
        qputenv("XDG_CONFIG_HOME", registry.path().toLocal8Bit());
        EngineTest::SetUp();
        // Every dialog is answered with OK at once, so a test never waits for a user; the texts
        // are kept in the order shown.
        platform::SetDialogHandler([this](DialogRequest& request) {
            shown.push_back(request.text);
            return platform::mbOK;
        });
        engine->OnConsoleWrite = [this](const QString& text, int, bool) { console.push_back(text); };
    }
    void TearDown() override
    {
        // Both hooks belong to the platform, not to the fixture. The dialog handler holds `this`,
        // and an open check may hold a local of a test body that has already ended, so they go
        // before the base fixture takes the engine down.
        platform::SetOpenCheck({});
        platform::SetDialogHandler({});
        EngineTest::TearDown();
        qunsetenv("XDG_CONFIG_HOME");
    }

    // The bytes of the frames of one command to an address.
    std::vector<std::vector<uint8_t>> dataOf(char address, uint8_t command) const
    {
        // One entry per frame, in sending order. A repeated command shows up as an extra entry,
        // and an empty result means the command was not sent to that address.
        std::vector<std::vector<uint8_t>> data;
        for (const sim::Frame& frame : framesOf(bank, address, command))
            data.push_back(frame.data);
        return data;
    }

    QTemporaryDir registry;
    QStringList shown;
    QStringList console;
};

using Bytes = std::vector<uint8_t>;

TEST_F(EngineControlTest, RateCodes)
{
    // Codes run from 0 to 4 with rising rates; -1 marks a rate the programmers have no code for.
    // As a single byte on the line that -1 becomes 0xFF.
    const std::pair<int, int> cases[] = {{38400, 0}, {57600, 1}, {76800, 2}, {115200, 3}, {230400, 4}, {9600, -1}, {0, -1}};
    for (const auto& [rate, code] : cases)
        EXPECT_EQ(TQVRScript::ConvertBaudRate(rate), code) << rate;
}

TEST_F(EngineControlTest, ABankMovesToAFasterRateAndBackWithThePort)
{
    // Three programmers: the change is broadcast and never acknowledged.
    ASSERT_TRUE(engine->IncreaseBaudRate(115200));
    // The engine's own setting, the rate the bank sees from the host and the rate of each
    // programmer are separate values; the link works only when all of them agree.
    EXPECT_EQ(engine->Coms->Baud(), 115200);
    EXPECT_EQ(bank.hostBaud(), 115200);
    for (char address : {'0', '1', '2'})
        EXPECT_EQ(bank.programmerBaud(address), 115200) << address;
    // Code 3 is 115200. There is one frame for the whole bank, since ';' addresses all programmers
    // together.
    EXPECT_EQ(dataOf(';', cmd::CHANGE_BAUD_RATE), (std::vector<Bytes>{{3}}));
    EXPECT_EQ(framesOf(bank, ';', cmd::CLEAR_COMMS_ERRORS).size(), 1u);
    EXPECT_TRUE(engine->PortChecked);
    EXPECT_TRUE(shown.isEmpty());
    // The bank still answers at the new rate.
    EXPECT_TRUE(engine->GetSystemStatus(2, false));

    // The restore has to send code 0 while the line still runs at the fast rate, or the
    // programmers would not understand it. It then closes the port and drops the check mark.
    engine->RestoreBaudRate();
    // The frames were not cleared, so the first change to code 3 is still in the list ahead of the
    // new code 0.
    EXPECT_EQ(dataOf(';', cmd::CHANGE_BAUD_RATE), (std::vector<Bytes>{{3}, {0}}));
    EXPECT_EQ(engine->Coms->Baud(), 38400);
    EXPECT_FALSE(engine->PortChecked);
    EXPECT_FALSE(engine->Coms->Open());
    // The next exchange opens the port again at 38400.
    EXPECT_TRUE(engine->GetSystemStatus(1, false));
    // Read only after the exchange above, because the port was closed and it takes an open at the
    // new setting for the bank to see the host's rate.
    EXPECT_EQ(bank.hostBaud(), 38400);
    for (char address : {'0', '1', '2'})
        EXPECT_EQ(bank.programmerBaud(address), 38400) << address;

    // Back at 38400 a restore sends nothing.
    bank.clearFrames();
    // The frames are cleared first; otherwise the earlier codes 3 and 0 would still be found and
    // the check for silence could not hold.
    engine->RestoreBaudRate();
    EXPECT_TRUE(dataOf(';', cmd::CHANGE_BAUD_RATE).empty());
}

TEST_F(EngineControlTest, ASingleProgrammerAcknowledgesTheNewRate)
{
    // With one programmer the command goes to '0' instead of ';', so the programmer can answer.
    // Address '1' therefore stays at 38400 below.
    engine->iNumQVR = 1;
    engine->ConsoleRun = true;
    ASSERT_TRUE(engine->IncreaseBaudRate(76800));
    EXPECT_EQ(dataOf('0', cmd::CHANGE_BAUD_RATE), (std::vector<Bytes>{{2}}));
    EXPECT_EQ(bank.programmerBaud('0'), 76800);
    EXPECT_EQ(bank.hostBaud(), 76800);
    EXPECT_EQ(bank.programmerBaud('1'), 38400);
    EXPECT_TRUE(console.contains(QStringLiteral("Console QDS - Programmer Baud rate increased to 76800")));

    // The wording follows the direction of the change: 57600 is below the current 76800, so the
    // console says decreased although the method is called IncreaseBaudRate.
    ASSERT_TRUE(engine->IncreaseBaudRate(57600));
    EXPECT_TRUE(console.contains(QStringLiteral("Console QDS - Programmer Baud rate decreased to 57600")));
    EXPECT_EQ(bank.programmerBaud('0'), 57600);

    // A rate without a code goes out as 0xFF; the programmer refuses it and
    // the port stays where it was.
    engine->ConsoleRun = false;
    // Console mode is switched off just before, so the failure arrives as a dialog.
    // ConvertBaudRate gives -1 for 9600, which is sent as 0xFF.
    ASSERT_FALSE(engine->IncreaseBaudRate(9600));
    // Address '0' has already received codes 2 and 1 in this test, so only the last entry belongs
    // to the refused rate.
    EXPECT_EQ(dataOf('0', cmd::CHANGE_BAUD_RATE).back(), Bytes{0xFF});
    EXPECT_EQ(engine->Coms->Baud(), 57600);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Operation: Change BAUD Rate\nResult: FAIL\n\n")));
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("as this will set the Baud Rate back to 38,400.")));
}

TEST_F(EngineControlTest, APortThatRefusesTheRateKeepsTheProgrammersWhereTheyAre)
{
    // Stands for a serial port whose hardware stops at 115200: opening at a higher rate throws,
    // lower rates pass.
    platform::SetOpenCheck([](const QString&, int32_t baud) {
        if (baud > 115200)
            throw platform::ERateRefused("refused");
    });
    // 230400 has a valid code, 4, yet no programmer hears of it. The host's end is tried first; in
    // the other order the programmers would move to a rate at which the host could no longer reach
    // them.
    EXPECT_FALSE(engine->IncreaseBaudRate(230400));
    ASSERT_EQ(shown.size(), 1);
    const QString port = engine->Coms->PortDisplayName();
    EXPECT_EQ(shown[0], QStringLiteral("Unable to use ") + port
                            + QStringLiteral(" at the selected Baud Rate.\nSelected Baud Rate:\t 230400.\nMaximum "
                                             "supported Baud Rate:\t115,200.\n\nPlease lower the Baud rate or select a "
                                             "different COM port."));
    // The refusal leaves 38400 noted under the port's name. A port that fails when already at
    // 38400 leaves no such note, as the port test below checks.
    EXPECT_EQ(platform::RegistryStore(QStringLiteral("Software\\Corvane\\Tools"))
                  .ReadString(port, QStringLiteral("TempBaudRate"), QString()),
              QStringLiteral("38400"));
    EXPECT_EQ(engine->Coms->Baud(), 38400);
    EXPECT_FALSE(engine->PortChecked);
    EXPECT_TRUE(dataOf(';', cmd::CHANGE_BAUD_RATE).empty());
    EXPECT_TRUE(dataOf('0', cmd::CHANGE_BAUD_RATE).empty());
    EXPECT_EQ(bank.programmerBaud('0'), 38400);
}

TEST_F(EngineControlTest, NoRateChangeWithoutAnAnswerFromTheFirstProgrammer)
{
    // With a single attempt, one unanswered status request is enough to fail; a retry would be
    // answered and the rate change would go ahead.
    engine->Coms->Attempts = 1;
    bank.injectFault('0', {sim::Fault::Silence, 1, 0, 0, cmd::SYSTEM_STATUS});
    EXPECT_FALSE(engine->IncreaseBaudRate(115200));
    ASSERT_EQ(shown.size(), 1);
    // The reason in the dialog is built from the communication error that the first tile recorded
    // for the silent exchange.
    EXPECT_EQ(shown[0], QStringLiteral("Failed to communicate with attached programmer!\n")
                            + TQVRComs::GetCommsError(static_cast<uint8_t>(tile(0).GetCommsErrorStatus())) + QLatin1Char('.'));
    EXPECT_TRUE(dataOf(';', cmd::CHANGE_BAUD_RATE).empty());
    EXPECT_EQ(engine->Coms->Baud(), 38400);
}

TEST_F(EngineControlTest, ThePortTestReportsAnUnusablePort)
{
    // A working port is opened and then trusted.
    ASSERT_TRUE(engine->TestComPort(true));
    EXPECT_TRUE(engine->Coms->Open());
    EXPECT_TRUE(engine->PortChecked);
    // The check mark is still set, so the next call succeeds although this device does not exist:
    // the port is not opened again.
    engine->Coms->SetPortName(QStringLiteral("/dev/no-such-port"));
    EXPECT_TRUE(engine->TestComPort(false));

    // A missing port: told with the reason, and the host hears of it.
    int portErrors = 0;
    engine->OnComPortError = [&portErrors](QObject* sender) {
        EXPECT_EQ(sender, nullptr);
        ++portErrors;
    };
    // Clearing the mark takes away the trust from the first test, so that the missing device is
    // really tried.
    engine->PortChecked = false;
    EXPECT_FALSE(engine->TestComPort(true));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(
        QStringLiteral("Unable to use /dev/no-such-port at baudrate 38400.\nPlease change to another serial port.\n")));
    EXPECT_EQ(portErrors, 1);
    EXPECT_FALSE(engine->PortChecked);
    // At 38400 nothing is noted for the port.
    EXPECT_FALSE(platform::RegistryStore(QStringLiteral("Software\\Corvane\\Tools"))
                     .ValueExists(QStringLiteral("/dev/no-such-port"), QStringLiteral("TempBaudRate")));

    // In console mode the text goes to the console instead.
    engine->ConsoleRun = true;
    EXPECT_FALSE(engine->TestComPort(true));
    // Still the one dialog from before; the failure text is now the last console line, after the
    // line announcing the opening.
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(console.contains(QStringLiteral("Console QDS - OPENING COM PORT")));
    EXPECT_TRUE(console.last().startsWith(QStringLiteral("Unable to use /dev/no-such-port at baudrate 38400.")));

    // No port at all: the dialog even in console mode.
    engine->Coms->SetPortName(QString());
    EXPECT_FALSE(engine->TestComPort(true));
    EXPECT_EQ(shown.last(), QStringLiteral("No valid communication ports were found on this computer.\nPlease close "
                                           "Quistor and install a serial communication port!"));
}

TEST_F(EngineControlTest, TheUploaderSwitchesNameTheLinkSettings)
{
    engine->Coms->SetComNumber(3);
    engine->Coms->Timeout = 1000;
    engine->Coms->Attempts = 3;
    // The address is written as one character: node 10 becomes A and node 0 becomes 0.
    tile(0).SetAddressNode(10);
    EXPECT_EQ(engine->GetArgString(), QStringLiteral("/COMPORT=3 /TIMEOUT=1000 /RETRY=3 /ADDRESS0=A"));
    tile(0).SetAddressNode(0);
    engine->Coms->Attempts = 1;
    EXPECT_EQ(engine->GetArgString(), QStringLiteral("/COMPORT=3 /TIMEOUT=1000 /RETRY=1 /ADDRESS0=0"));
    // A port without a number goes by its device name.
    engine->Coms->SetPortName(QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(engine->GetArgString(), QStringLiteral("/COMPORT=/dev/ttyUSB1 /TIMEOUT=1000 /RETRY=1 /ADDRESS0=0"));
}

TEST_F(EngineControlTest, SingleCommandServicesSendTheirBytes)
{
    // Each row names a service, its command and the exact bytes expected at address '1'. A step
    // down is 0xFF and a step up 0x01, which are -1 and +1 in a signed byte. The keypad lock
    // writes 0xFF for locked and 0xAA for unlocked behind 0x00 0x0E, the same two bytes the
    // read-back request starts with.
    struct Case {
        const char* name;
        std::function<bool()> call;
        uint8_t command;
        Bytes data;
    } cases[] = {
        {"ResetQVR", [&] { return engine->ResetQVR(1); }, cmd::RESET_QVR, {0xAA, 0x55}},
        {"SetupPSUCalib", [&] { return engine->SetupPSUCalib(1, 0x42); }, cmd::SETUP_PSU_CAL, {0x42}},
        {"AdjustPSUValue down", [&] { return engine->AdjustPSUValue(1, true); }, cmd::ADJUST_PSU_VALUE, {0xFF}},
        {"AdjustPSUValue up", [&] { return engine->AdjustPSUValue(1, false); }, cmd::ADJUST_PSU_VALUE, {0x01}},
        {"AutoCalibratePSU", [&] { return engine->AutoCalibratePSU(1); }, cmd::AUTO_CALIBRATE_PSU, {0xAA, 0x55}},
        {"SetupVppCalib", [&] { return engine->SetupVppCalib(1, 0x07); }, cmd::SETUP_VPP_CAL, {0x07}},
        {"AdjustVppValue down", [&] { return engine->AdjustVppValue(1, true); }, cmd::ADJUST_VPP_VALUE, {0xFF}},
        {"AdjustVppValue up", [&] { return engine->AdjustVppValue(1, false); }, cmd::ADJUST_VPP_VALUE, {0x01}},
        {"AutoCalibrateVpp", [&] { return engine->AutoCalibrateVpp(1); }, cmd::AUTO_CALIBRATE_VPP, {0xAA, 0x55}},
        {"StoreVppCalib", [&] { return engine->StoreVppCalib(1, 0x99); }, cmd::STORE_ABSOLUTE_VPP_CAL, {0x99}},
        {"SetLockKeyPad lock", [&] { return engine->SetLockKeyPad(1, true); }, cmd::EEPROM_WRITE, {0x00, 0x0E, 0xFF}},
        {"SetLockKeyPad unlock", [&] { return engine->SetLockKeyPad(1, false); }, cmd::EEPROM_WRITE, {0x00, 0x0E, 0xAA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neighbouring rows can share a command, as both PSU adjustments do, so the frames refused
        // in the previous row must not be counted here.
        bank.clearFrames();
        EXPECT_TRUE(c.call());
        EXPECT_EQ(dataOf('1', c.command), (std::vector<Bytes>{c.data}));
        // A refusal is the result, nothing else.
        bank.injectFault('1', {sim::Fault::Nak, engine->Coms->Attempts, 0, 0, c.command});
        EXPECT_FALSE(c.call());
    }
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(console.isEmpty());
}

TEST_F(EngineControlTest, TheIdentifierIsStoredOnlyWhenEchoed)
{
    // Digits are '0' plus the number and 10 upwards continue from 'A', so 12 gives 'C'. Nothing is
    // rejected: -3 gives character 48 - 3 = 45, which is '-'.
    const std::pair<int, char> ids[] = {{0, '0'}, {9, '9'}, {10, 'A'}, {12, 'C'}, {-3, '-'}};
    for (const auto& [id, character] : ids) {
        bank.clearFrames();
        EXPECT_TRUE(engine->StoreGID(2, id)) << id;
        EXPECT_EQ(dataOf('2', cmd::STORE_GID), std::vector<Bytes>{{uint8_t(character)}}) << id;
        EXPECT_EQ(bank.identifier('2'), character) << id;
    }
    // An acknowledge (0x06) with the wrong echo fails, since 12 should come back as 'C'. The next
    // reply has the right echo behind a refusal (0x15) and fails as well; both parts must match.
    bank.setReply('2', cmd::STORE_GID, {0x06, 'D'});
    EXPECT_FALSE(engine->StoreGID(2, 12));
    bank.setReply('2', cmd::STORE_GID, {0x15, 'C'});
    EXPECT_FALSE(engine->StoreGID(2, 12));
}

TEST_F(EngineControlTest, TheKeypadLockReadsBackFromTheProgrammer)
{
    // Starts as the opposite of the expected answer, so a call that succeeds without writing the
    // result is noticed.
    bool locked = true;
    ASSERT_TRUE(engine->GetLockKeyPad(0, locked));
    EXPECT_FALSE(locked);
    EXPECT_EQ(dataOf('0', cmd::EEPROM_READ), (std::vector<Bytes>{{0x00, 0x0E, 0x01}}));
    ASSERT_TRUE(engine->SetLockKeyPad(0, true));
    ASSERT_TRUE(engine->GetLockKeyPad(0, locked));
    EXPECT_TRUE(locked);

    // Of these bytes only 0xFF reads as locked; 0x00 counts as unlocked just like the 0xAA that
    // the unlock writes.
    const std::pair<uint8_t, bool> bytes[] = {{0xAA, false}, {0x00, false}, {0xFF, true}};
    for (const auto& [byte, expected] : bytes) {
        bank.setReply('0', cmd::EEPROM_READ, {byte});
        locked = !expected;
        ASSERT_TRUE(engine->GetLockKeyPad(0, locked));
        EXPECT_EQ(locked, expected) << int(byte);
    }
    // A failed read leaves the caller's value.
    engine->Coms->Attempts = 1;
    bank.injectFault('0', {sim::Fault::Silence, 1, 0, 0, cmd::EEPROM_READ});
    locked = true;
    EXPECT_FALSE(engine->GetLockKeyPad(0, locked));
    EXPECT_TRUE(locked);
}

TEST_F(EngineControlTest, MeasurementsScaleByModelAndHost)
{
    // Every row reads 500 counts. At 0.009766 V a count that is 4.883 V, at model 0's 0.01 V it is
    // 5.0 V, and tripled it is 3 x 4.883 = 14.649 V. Inputs 3 and 4 are the external Vcc input and
    // output, the ones the uploader triples.
    struct Case {
        std::array<uint8_t, 4> version;
        bool uploader;
        uint8_t input;
        float volts;
    } cases[] = {
        {{'3', '0', '4', 'M'}, false, 2, 4.883f},  // QVR3 family
        {{'2', '3', '6', 'B'}, false, 2, 5.0f},    // model 0
        {{'4', '1', '0', 'k'}, false, 2, 14.649f}, // Kestro: every input tripled in the manager
        {{'4', '1', '0', 'k'}, false, 7, 14.649f},
        {{'4', '1', '0', 'k'}, true, 2, 4.883f},   // the uploader triples only the external Vcc
        {{'4', '1', '0', 'k'}, true, 3, 14.649f},
        {{'4', '1', '0', 'n'}, true, 4, 14.649f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version[3] << " uploader " << c.uploader << " input " << int(c.input));
        // The same channel changes its version from row to row, so a scale remembered from the row
        // before would give a wrong voltage.
        bank.setVersion('1', c.version);
        bank.setAnalogue('1', c.input, 500);
        engine->UploaderHost = c.uploader;
        EXPECT_NEAR(engine->MeasureVoltage(1, c.input, true), c.volts, 0.0005f);
    }
    bank.setAnalogue('1', 0, 100);
    // The current uses 0.533 mA a count, so 100 counts are 53.3 mA. It stays untripled although
    // the last version set is one whose external Vcc is tripled.
    EXPECT_NEAR(engine->MeasureCurrent(1, true), 53.3f, 0.0005f);
    EXPECT_TRUE(shown.isEmpty());

    // A failed reading is -1, told only when asked.
    engine->Coms->Attempts = 1;
    // Two silences, one for each reading below. The voltage is read with its last argument false
    // and stays quiet, so the only dialog comes from the current.
    bank.injectFault('1', {sim::Fault::Silence, 2, 0, 0, cmd::READ_A2D_VALUE});
    EXPECT_EQ(engine->MeasureVoltage(1, 2, false), -1.0f);
    EXPECT_EQ(engine->MeasureCurrent(1, true), -1.0f);
    EXPECT_EQ(shown, QStringList{QStringLiteral("Failed to read A/D value for target supply current.")});
}

TEST_F(EngineControlTest, MeasurementKeywordsWriteToTheConsoleAndPass)
{
    engine->ConsoleRun = true;
    bank.setVersion('0', {'3', '0', '4', 'M'});
    // A missing or non-numeric argument selects input 2, and a number without a name of its own,
    // such as 7, gets the plain label. 500 counts print as 4.88 V, and as 500 x 0.533 = 266.5 mA.
    struct Case {
        const char* line;
        uint8_t input;
        const char* text;
    } cases[] = {
        {"MEASUREVOLTAGE", 2, "Console QDS - Target Voltage: 4.88 V"},
        {"MeasureVoltage x", 2, "Console QDS - Target Voltage: 4.88 V"},
        {"MEASUREVOLTAGE 3", 3, "Console QDS - External Vcc Input Voltage: 4.88 V"},
        {"MEASUREVOLTAGE 4", 4, "Console QDS - External Vcc Output Voltage: 4.88 V"},
        {"MEASUREVOLTAGE 7", 7, "Console QDS - Voltage:\t4.88 V"},
        {"MEASURECURRENT", 0, "Console QDS - Target Current 266.5 mA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        bank.clearFrames();
        console.clear();
        bank.setAnalogue('0', c.input, 500);
        EXPECT_TRUE(run(0, c.line));
        // The keyword leaves the script's message alone; its result goes to the console only.
        EXPECT_EQ(message, QStringLiteral("unchanged"));
        EXPECT_EQ(dataOf('0', cmd::READ_A2D_VALUE), (std::vector<Bytes>{{c.input}}));
        EXPECT_EQ(console.last(), QString::fromLatin1(c.text));
    }
    engine->Coms->Attempts = 1;
    // One silence for each keyword. A failed measurement is written to the console but the script
    // line still passes, so it does not stop a script.
    bank.injectFault('0', {sim::Fault::Silence, 2, 0, 0, cmd::READ_A2D_VALUE});
    EXPECT_TRUE(run(0, "MEASUREVOLTAGE"));
    EXPECT_EQ(console.last(), QStringLiteral("Console QDS - Error - Failed to read voltage"));
    EXPECT_TRUE(run(0, "MEASURECURRENT"));
    EXPECT_EQ(console.last(), QStringLiteral("Console QDS - Error - failed to read target current"));
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(EngineControlTest, TheTargetSenseVoltageSwitch)
{
    // Switched on first, so that the line without an argument has something to switch off. Only
    // the tile's flag changes; no frame goes to the programmer.
    EXPECT_TRUE(run(0, "READTARGETSENSEVOLTAGE yes"));
    EXPECT_TRUE(tile(0).ReadTargetSenseVoltage);
    EXPECT_EQ(message, QStringLiteral("unchanged"));
    EXPECT_TRUE(run(0, "READTARGETSENSEVOLTAGE"));
    EXPECT_FALSE(tile(0).ReadTargetSenseVoltage);
    EXPECT_TRUE(bank.frames().empty());
}

TEST_F(EngineControlTest, TheVersionQueryRecoversFromAPortFailure)
{
    // The programmer does not answer its version query; while the host
    // waits for the answer to "GO BINARY" the port drops out and refuses to
    // reopen once, and the programmer is found in its text protocol. The
    // port test opens the port again and the second try gets through.
    engine->Coms->Attempts = 1;
    engine->Coms->Timeout = 60;
    bank.injectFault('0', {sim::Fault::Silence, 1, 0, 0, cmd::VERSION});
    bool failedOnce = false;
    // A timer fires only while events are processed, so the drop-out can happen in the middle of
    // GetVersion, during the engine's wait for an answer.
    QTimer dropOut;
    dropOut.setInterval(5);
    QObject::connect(&dropOut, &QTimer::timeout, [&] {
        // The raw bytes are searched because "GO BINARY" is plain text and not a command frame.
        const std::vector<uint8_t> heard = bank.received();
        const std::string text(heard.begin(), heard.end());
        if (text.find("GO BINARY") == std::string::npos)
            return;
        // Stopped first so the port drops only once. Text mode and the open check must both be in
        // place before the port is closed, or a reopening could succeed without meeting the
        // failure.
        dropOut.stop();
        bank.setTextMode('0', true);
        platform::SetOpenCheck([&failedOnce](const QString&, int32_t) {
            if (!failedOnce) {
                failedOnce = true;
                throw platform::EBadId("unplugged");
            }
        });
        engine->Coms->SetOpen(false);
    });
    dropOut.start();
    TProgTypes model = ptNotKnown;
    ASSERT_TRUE(engine->GetVersion(0, model, true, false));
    // Shows that the reopening really was refused; without this the test could pass on a path
    // where the port never failed.
    EXPECT_TRUE(failedOnce);
    EXPECT_EQ(model, ptQVR);
    EXPECT_TRUE(engine->PortChecked);
    EXPECT_FALSE(bank.textMode('0'));
    // Only the change of protocol is told. The port failure stays silent because the port test
    // succeeded afterwards.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("This programmer was configured for ASCII Text communications protocol")));
}

}  // namespace
