// Target verify against the simulated target: a range that matches, the
// first difference and the operator's choice to see them all, the console,
// HEX and raw references, and the lines that cannot run.
#include "engine/EngineTargetFixture.h"
#include "Dialogs.h"
#include "files/HexFile.h"

namespace {

// SetUp gives the target's flash and app.hex the same 16 bytes, 00 to 0F at 0x100, so a verify of
// that range passes until a test changes the target. Dialog texts and reported differences are
// collected in vectors, and answer is the button the operator presses.
class EngineTargetVerifyTest : public EngineTargetTest {
protected:
    void SetUp() override
    {
        EngineTargetTest::SetUp();
        platform::SetDialogHandler([this](platform::DialogRequest& request) {
            dialogs.push_back(request.text);
            return answer;
        });
        engine->OnBufferUpdate = [this](int address, uint8_t read, uint8_t expected) {
            differences.push_back({address, read, expected});
        };
        bank.setTargetMemory('0', true, 0x100, counting(16));
        ASSERT_TRUE(SaveHexFile(scriptFile(QStringLiteral("app.hex")), counting(16), 0x100));
    }
    void TearDown() override
    {
        // The handler captures this fixture but is held by the platform layer, so it has to go
        // before the fixture does; otherwise a later dialog would call into a destroyed object.
        platform::SetDialogHandler({});
        EngineTargetTest::TearDown();
    }

    struct Difference {
        int address;
        uint8_t read;
        uint8_t expected;
        bool operator==(const Difference&) const = default;
    };
    std::vector<QString> dialogs;
    std::vector<Difference> differences;
    int answer = platform::mbNo;
};

TEST_F(EngineTargetVerifyTest, AMatchingRangePasses)
{
    ASSERT_TRUE(run(0, "QDSFlashVerify 0x100 16 FILE #APP.HEX#")) << message.toStdString();
    // On a pass the end is start plus length, 0x110, one past the last byte compared. The failure
    // report instead names the last byte itself, 0x010F.
    EXPECT_EQ(message, "\nStart Address:\t\t0x000100\nEnd Address:\t\t0x000110\n");
    EXPECT_TRUE(dialogs.empty());

    // A HEX file that leaves addresses empty stands for erased bytes there.
    ASSERT_TRUE(run(0, "QDSFlashVerify 0x110 16 FILE #app.hex#"));

    // With pages the whole page is read, but only the range compared.
    enterProgrammingMode(0, 256, 1);
    bank.setTargetMemory('0', true, 0x100, counting(16));
    bank.setTargetMemory('0', true, 0x100 + 0x20, {0x00});  // outside the range
    // The range is 0x104 to 0x10F inside the page 0x100 to 0x1FF, so the changed byte at 0x120 is
    // read but must not count.
    ASSERT_TRUE(run(0, "QDSFlashVerify 0x104 12 FILE #app.hex#"));
    // The read command carries its length high byte first: 01 00 is one read of 256 bytes.
    EXPECT_EQ(dataOf(cmd::KISP_FLASH_READ), (std::vector<Bytes>{{0x01, 0x00}}));

    // A raw file is an image from address 0.
    Bytes raw(0x110, 0xEE);
    std::copy_n(counting(16).begin(), 16, raw.begin() + 0x100);
    writeScriptFile(QStringLiteral("image.bin"), QByteArray(reinterpret_cast<const char*>(raw.data()), 0x110));
    ASSERT_TRUE(run(0, "QDSFlashVerify 0x100 16 FILE #image.bin#")) << message.toStdString();
}

TEST_F(EngineTargetVerifyTest, TheOperatorChoosesWhetherToSeeEveryDifference)
{
    // Two bytes differ so that the first can be told from the full list. The report stops at
    // 0x105, which it prints in decimal as 261; Buffer is the file's byte and Target the one read.
    bank.setTargetMemory('0', true, 0x105, {0x55});
    bank.setTargetMemory('0', true, 0x10A, {0x66});
    const QString report = QStringLiteral(
        "\nStart Address:\t\t0x0100\nEnd Address:\t\t0x010F\n\nData verify error at byte 261\nBuffer = 0x05 and Target = 0x55");

    EXPECT_FALSE(run(0, "QDSFlashVerify 0x100 16 FILE #app.hex#"));
    EXPECT_EQ(message, "ABORT");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0], QStringLiteral("Operation:  FLASH Verify\nResult:\tFAIL\n") + report
                              + QStringLiteral("\n\nWould you like to read back the FLASH now and display the differences in the buffer?"));
    EXPECT_TRUE(differences.empty());

    // Yes still ends the line with ABORT, but the engine now calls OnBufferUpdate for both
    // differing addresses.
    answer = platform::mbYes;
    EXPECT_FALSE(run(0, "QDSFlashVerify 0x100 16 FILE #app.hex#"));
    EXPECT_EQ(message, "ABORT");
    EXPECT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(differences, (std::vector<Difference>{{0x105, 0x55, 0x05}, {0x10A, 0x66, 0x0A}}));

    // The console takes the report and fails at once.
    QStringList console;
    engine->ConsoleRun = true;
    engine->OnConsoleWrite = [&](const QString& text, int, bool) { console << text; };
    EXPECT_FALSE(run(0, "QDSFlashVerify 0x100 16 FILE #app.hex#"));
    EXPECT_EQ(message, "FLASH Verify Failure");
    // Still two: with ConsoleRun set, the failure did not ask the operator.
    EXPECT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(console, (QStringList{"Console QDS - FLASH Verify", "Console QDS - Verifying file 'APP.HEX'",
                                    QStringLiteral("Console QDS - FLASH Verify FAIL\n") + report}));
}

TEST_F(EngineTargetVerifyTest, TheRangeIsComparedFromItsFirstByteToItsLastAndNoFurther)
{
    // An image whose bytes 0x104-0x10B match the target; the target's bytes
    // either side of them differ from it.
    Bytes image(0x110, 0xEE);
    std::copy_n(counting(16).begin(), 16, image.begin() + 0x100);
    writeScriptFile(QStringLiteral("image.bin"), QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size())));
    QStringList console;
    // Console mode keeps the failing runs from asking, and leaves the report as the last text
    // written.
    engine->ConsoleRun = true;
    engine->OnConsoleWrite = [&](const QString& text, int, bool) { console << text; };

    struct Case {
        QByteArray verify;
        bool flash;
        int page;  // a whole page around the range is read
    } cases[] = {
        {"QDSFlashVerify", true, 1}, {"QDSFlashVerify", true, 256}, {"QDSEepromVerify", false, 1}, {"QDSEepromVerify", false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verify.toStdString() + " page " + std::to_string(c.page));
        // The page size goes in the argument of the memory under test; the other memory gets a
        // page of 1.
        enterProgrammingMode(0, c.flash ? c.page : 1, c.flash ? 1 : c.page);
        bank.setTargetMemory('0', c.flash, 0x100, counting(16));
        // This byte and the one at 0x10C lie just outside 0x104 to 0x10B. If the comparison
        // covered the whole page or ran one byte over, the run below would fail.
        bank.setTargetMemory('0', c.flash, 0x103, {0xA0});
        bank.setTargetMemory('0', c.flash, 0x10C, {0xA1});
        EXPECT_TRUE(run(0, c.verify + " 0x104 8 FILE #image.bin#")) << message.toStdString();

        // One byte more at either end is one difference more.
        const struct {
            // The two ranges are 0x103 to 0x10B and 0x104 to 0x10C; the report's 259 is 0x103 and
            // its 268 is 0x10C.
            QByteArray range;
            const char* error;
        } wider[] = {{"0x103 9", "Data verify error at byte 259\nBuffer = 0x03 and Target = 0xA0"},
                     {"0x104 9", "Data verify error at byte 268\nBuffer = 0x0C and Target = 0xA1"}};
        for (const auto& w : wider) {
            SCOPED_TRACE(w.range.toStdString());
            // Emptied so that the last entry can only come from this run.
            console.clear();
            EXPECT_FALSE(run(0, c.verify + ' ' + w.range + " FILE #image.bin#"));
            EXPECT_TRUE(!console.isEmpty() && console.last().endsWith(QLatin1String(w.error))) << console.join('|').toStdString();
        }
    }
}

TEST_F(EngineTargetVerifyTest, EepromToo)
{
    bank.setTargetMemory('0', false, 0x20, counting(4, 7));
    // A raw file starts at address 0, so 32 zero bytes stand before the four that belong at 0x20.
    writeScriptFile(QStringLiteral("ee.bin"), QByteArray(0x20, '\0') + QByteArray("\x07\x08\x09\x0A", 4));
    ASSERT_TRUE(run(0, "QDSEepromVerify 0x20 4 FILE #ee.bin#")) << message.toStdString();
    EXPECT_EQ(dataOf(cmd::KISP_EEPROM_READ), (std::vector<Bytes>{{0x00, 0x04}}));
    bank.setTargetMemory('0', false, 0x21, {0x00});
    EXPECT_FALSE(run(0, "QDSEepromVerify 0x20 4 FILE #ee.bin#"));
    // at(0) throws if no dialog came up, where an index past the end would be undefined.
    EXPECT_TRUE(dialogs.at(0).startsWith("Operation:  EEPROM Verify\nResult:\tFAIL\n"));
}

// The rows go along the line from left to right: start, length, source, file. Each is sound up to
// the word its message is about.
TEST_F(EngineTargetVerifyTest, AVerifyLineFailsWithItsReason)
{
    struct Case {
        QByteArray line;
        QString message;
    } cases[] = {
        {"QDSFlashVerify", "No Start Location has been passed."},
        {"QDSFlashVerify X 4 FILE #app.hex#", "Invalid Start location has been passed."},
        {"QDSFlashVerify 0x100", "No data read length has been passed."},
        {"QDSFlashVerify 0x100 0 FILE #app.hex#", "Invalid Data Length has been passed."},
        {"QDSFlashVerify 0x100 16", "No destination specified."},
        {"QDSFlashVerify 0x100 16 BUFFER", "Invalid Param Type."},
        {"QDSFlashVerify 0x100 16 FILE #none.hex#", "File NONE.HEX does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_FALSE(run(0, c.line));
        EXPECT_EQ(message, c.message);
    }
    // Failed lines must leave the link's time-out at 250 ms.
    EXPECT_EQ(engine->Coms->Timeout, 250u);
}

}  // namespace
