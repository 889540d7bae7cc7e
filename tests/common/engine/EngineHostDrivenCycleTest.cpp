// A host-driven production cycle on two simulated programmers at once:
// into programming mode, the signature, erase, flash from a HEX file and
// verify, EEPROM from a typed value and from the cycle's row, read back to
// a file and leave, with every frame each programmer received. The writes
// go one block a pass, so the other channel runs between them.
#include "engine/EngineTargetFixture.h"
#include "files/HexFile.h"
#include "ProjectBuilder.h"

#include <QDeadlineTimer>

namespace {

constexpr int Programmers = 2;
constexpr size_t ImageSize = 0x600;

const QList<QByteArray> HostDrivenScript = {
    ";Host-driven cycle",
    "Wait NewRecord @Status=READY",
    "ResetQVR",
    "Wait STATE=WAITING",
    "PutInKISPMode",
    "KISPSignatureRead",
    "TargetErase",
    "Wait State=KELDISP_MODE",
    "KISPFlashWrite 0 0x600 HEXFILE #APP.HEX#",
    "QDSFlashVerify 0 0x600 FILE #APP.HEX#",
    "KISPEepromWrite 0x10 4 DWORD 0x12345678",
    "KISPEepromWrite 0x20 0 STRING @ProgStatus.barcode",
    "KISPFlashRead 0 0x600 FILE #%P.BIN#",
    "KISPEepromRead 0x10 4 DWORD =0x12345678",
    "ResetQVR",
    "CRC 1",
};

class EngineHostDrivenCycleTest : public EngineTargetTest {
protected:
    void SetUp() override
    {
        EngineTargetTest::SetUp();
        engine->iNumQVR = Programmers;
        engine->ProgrammerType = ptQVR3;
        // A project with flash pages of 256 bytes (128 words), EEPROM without pages.
        sim::Project project{"BLINKY", {}};
        project.config.assign(138, 0);
        project.config[52] = 9;
        project.config[84] = 128;
        sim::writeFile(scriptFile(QStringLiteral("PRODUCTS.QVC")).toStdString(), sim::collectionFile({project}));
        ASSERT_TRUE(SaveHexFile(scriptFile(QStringLiteral("APP.HEX")), image, 0));
        attachResultsDatabase(*engine, dm, home.filePath(QStringLiteral("results.db")), Programmers);
        for (int QVR = 0; QVR < Programmers; ++QVR) {
            const char address = TZorq::AddressCharOf(QVR);
            bank.setTarget(address, {});
            bank.connectTarget(address, true);
            bank.setStatus(address, {0, 0, 1, 0x40});
            tile(QVR).BaseProject = QStringLiteral("PRODUCTS.QVC #BLINKY");
            tile(QVR).SetMachineName(QStringLiteral("QVR%1").arg(QVR + 1));
            load(QVR, HostDrivenScript);
        }
        bank.clearFrames();
    }

    bool ended(int QVR) const { return engine->LineIndex[QVR] >= engine->ScriptLines[QVR].size(); }

    // The host's passes: a status poll unless the channel's line is a wait,
    // then its script. The programmers keep real time, so the passes are
    // bounded by time, not counted.
    bool runUntilEnded()
    {
        for (QDeadlineTimer limit(60000); !limit.hasExpired();) {
            bool all = true;
            for (int QVR = 0; QVR < Programmers; ++QVR) {
                if (ended(QVR))
                    continue;
                all = false;
                if (!engine->ScriptLines[QVR][engine->LineIndex[QVR]].toUpper().startsWith("WAIT"))
                    engine->GetSystemStatus(QVR, false);
                engine->ProcessScriptFile(QVR);
            }
            if (all)
                return true;
        }
        return false;
    }

    QString rowValue(int QVR, const char* column)
    {
        return resultsRowValue(dm, tile(QVR).Id(), column);
    }

    const Bytes image = counting(ImageSize, 0x21);
    TDataModule dm;
};

TEST_F(EngineHostDrivenCycleTest, TwoProgrammersProgramTheirTargetsAtOnce)
{
    ASSERT_TRUE(runUntilEnded());

    const auto repeated = [](Bytes commands, uint8_t command, int times) {
        commands.insert(commands.end(), static_cast<size_t>(times), command);
        return commands;
    };
    Bytes expected{cmd::RESET_QVR,        cmd::LOAD_CONFIG,   cmd::GO_KELDISP_MODE, cmd::TARGET_ON,  cmd::TIME_RESET,
                   cmd::KISP_PRE_PROGRAMING_MODE, cmd::KISP_ISP_INIT, cmd::KISP_SIGNATURE_READ, cmd::TARGET_ERASE,
                   cmd::KISP_SET_ADDRESS};
    expected = repeated(expected, cmd::KISP_POLLED_FLASH_WRITE, 6);  // one page a pass
    // Each finished write logs the cycle's diagnostics.
    expected.insert(expected.end(), {cmd::READ_DIAGNOSTICS, cmd::KISP_SET_ADDRESS});
    expected = repeated(expected, cmd::KISP_FLASH_READ, 6);
    expected.insert(expected.end(), {cmd::KISP_SET_ADDRESS, cmd::KISP_POLLED_EEPROM_WRITE, cmd::READ_DIAGNOSTICS,
                                     cmd::KISP_SET_ADDRESS, cmd::KISP_POLLED_EEPROM_WRITE, cmd::READ_DIAGNOSTICS,
                                     cmd::KISP_SET_ADDRESS});
    expected = repeated(expected, cmd::KISP_FLASH_READ, 6);
    // The read of four bytes is confirmed by setting the pointer again.
    expected.insert(expected.end(), {cmd::KISP_SET_ADDRESS, cmd::KISP_EEPROM_READ, cmd::KISP_SET_ADDRESS, cmd::RESET_QVR});

    for (int QVR = 0; QVR < Programmers; ++QVR) {
        SCOPED_TRACE(QVR);
        const char address = TZorq::AddressCharOf(QVR);
        EXPECT_FALSE(tile(QVR).FailDisconnected) << tile(QVR).GetCurrentErrorMessage().toStdString();
        EXPECT_EQ(commandsTo(bank, address), expected);
        EXPECT_TRUE(bank.refusedCommands(address).empty());
        EXPECT_TRUE(tile(QVR).BeenInKISPMode);
        EXPECT_EQ(tile(QVR).Signature, 0x1E9702);
        const Bytes flash = bank.targetFlash(address);
        EXPECT_EQ(Bytes(flash.begin(), flash.begin() + ImageSize), image);
        EXPECT_EQ(flash[ImageSize], 0xFF);
        const Bytes eeprom = bank.targetEeprom(address);
        const QByteArray barcode = rowValue(QVR, "barcode").toLatin1() + '\0';
        EXPECT_EQ(Bytes(eeprom.begin() + 0x10, eeprom.begin() + 0x14), (Bytes{0x12, 0x34, 0x56, 0x78}));
        EXPECT_EQ(Bytes(eeprom.begin() + 0x20, eeprom.begin() + 0x20 + barcode.size()), Bytes(barcode.begin(), barcode.end()));
        EXPECT_EQ(readScriptFile(QStringLiteral("QVR%1.BIN").arg(QVR + 1)),
                  QByteArray(reinterpret_cast<const char*>(image.data()), ImageSize));
    }
    EXPECT_NE(rowValue(0, "barcode"), rowValue(1, "barcode"));

    // Each programmer's page writes went out one a pass, with the other
    // programmer's frames between them.
    const std::vector<sim::Frame> frames = bank.frames();
    std::vector<size_t> pagesOf0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].address == '0' && frames[i].command == cmd::KISP_POLLED_FLASH_WRITE)
            pagesOf0.push_back(i);
    }
    ASSERT_EQ(pagesOf0.size(), 6u);
    for (size_t page = 1; page < pagesOf0.size(); ++page) {
        const auto between = std::count_if(frames.begin() + static_cast<ptrdiff_t>(pagesOf0[page - 1]),
                                           frames.begin() + static_cast<ptrdiff_t>(pagesOf0[page]),
                                           [](const sim::Frame& frame) { return frame.address == '1'; });
        EXPECT_GT(between, 0) << page;
    }
}

}  // namespace
