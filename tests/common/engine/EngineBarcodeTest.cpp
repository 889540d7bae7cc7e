// Barcodes: the multiplexer's readers through the link, and the PC's own
// scanner on a second port, polled or sending on its own.
#include "engine/EngineFixture.h"
#include "engine/EngineTestSupport.h"

#include "EventLoop.h"
#include "PcScanner.h"
#include "Processor.h"

namespace {

// Drives the engine's GetBarcode, directly or through script lines, against a simulated bank and a
// simulated PC scanner. The fixture connects a target on its channels first, since without one the
// programmer is reset instead of a code being read. The result of a call and the tile's BarcodeOK
// are separate answers: true with BarcodeOK unset means no code yet but no failure either, as with
// a silent programmer or a newly armed data trigger. Multiplexer and polled reads finish within
// the call, while a triggered code arrives later through the event loop.
constexpr QColor Maroon(128, 0, 0);

class EngineBarcodeTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        platform::SetBeepHandler([this] { ++beeps; });
        bank.addMultiplexer('F');
        bank.addMultiplexer('E');
        engine->MultiplexerAddress1 = 'F';
        engine->MultiplexerAddress2 = 'E';
        engine->ScannerSendCommand = true;
        engine->ScanRetries = 2;
        for (int QVR = 0; QVR < Channels; ++QVR)
            bank.connectTarget(TZorq::AddressCharOf(QVR), true);
    }
    void TearDown() override
    {
        // The handler captures the fixture, so it is removed first; a beep after the fixture is
        // gone would count in a destroyed object.
        platform::SetBeepHandler({});
        EngineTest::TearDown();
    }

    // The PC scanner's port as the host sets it up.
    void usePcScanner(sim::PcScanner& scanner, bool polled)
    {
        engine->Use232Scanner = true;
        // Polled, the engine triggers the scanner and waits for its answer within the call;
        // otherwise it sends nothing and arms a trigger on the port.
        engine->ScannerSendCommand = polled;
        engine->ScannerCommand = "T";
        engine->ScannerAckChar = '\r';
        engine->ScannerTimeout = 2000;
        engine->ScannerPort->SetPortName(QString::fromStdString(scanner.portPath()));
    }

    int beeps = 0;
};

TEST_F(EngineBarcodeTest, MultiplexerReadsLandInTheRecord)
{
    // Ports count from 1, so channel 1 reads port 2.
    bank.queueBarcode('F', 2, "SN-000123");
    tile(1).SetOverrideError(oeNone);
    EXPECT_TRUE(run(1, "ScanBarcode"));
    EXPECT_FALSE(stay);
    EXPECT_EQ(tile(1).BarcodeValue(), "SN-000123");
    EXPECT_TRUE(tile(1).BarcodeOK);
    EXPECT_FALSE(tile(1).BarcodeFailed());
    EXPECT_EQ(tile(1).GetOverrideError(), oeNone);
    EXPECT_EQ(beeps, 1);

    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* shown;
    } cases[] = {
        {"no code read", [] {}, "Read No Data"},
        {"nothing behind the status", [this] { bank.queueBarcode('F', 2, ""); }, "Read No Data"},
        {"a silent reader", [this] { bank.setScannerSilent('F', 2, true); }, "Barcode Read timeout..."},
    };
    // The silent reader comes last because nothing here makes it answer again. A failed read puts
    // a message where the code would be, so only BarcodeOK tells a reading from a failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        EXPECT_FALSE(engine->GetBarcode(1));
        EXPECT_EQ(tile(1).BarcodeValue(), c.shown);
        EXPECT_FALSE(tile(1).BarcodeOK);
        EXPECT_TRUE(tile(1).BarcodeFailed());
        EXPECT_EQ(tile(1).GetOverrideError(), oeBarcode);
    }
    // Still the single beep of the good read: failures make none.
    EXPECT_EQ(beeps, 1);
}

TEST_F(EngineBarcodeTest, EachGroupOfFourChannelsReadsItsOwnMultiplexersPorts)
{
    for (int QVR = Channels; QVR <= 9; ++QVR) {
        bank.addProgrammer(TZorq::AddressCharOf(QVR));
        bank.connectTarget(TZorq::AddressCharOf(QVR), true);
        auto channel = std::make_unique<TZorq>();
        channel->SetIdent(QVR);
        channel->SetAddressNode(QVR);
        // The engine gets a plain pointer while tiles owns the channel and keeps it alive. The
        // pointer is taken before the move, which empties the local one.
        engine->StatusPanels[QVR] = channel.get();
        tiles.push_back(std::move(channel));
    }
    // The port is the channel modulo 4, plus 1: channel 5 gives 1 + 1, port 2. Channels from 4 up
    // use the second multiplexer, so 8 and 9 share the ports of 4 and 5.
    struct Case {
        int channel;
        char multiplexer;
        int port;
    } cases[] = {{0, 'F', 1}, {3, 'F', 4}, {4, 'E', 1}, {5, 'E', 2}, {7, 'E', 4}, {8, 'E', 1}, {9, 'E', 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        const std::string code = "SN-" + std::to_string(c.channel);
        bank.queueBarcode(c.multiplexer, c.port, code);
        EXPECT_TRUE(engine->GetBarcode(c.channel));
        EXPECT_EQ(tile(c.channel).BarcodeValue(), QString::fromStdString(code));
    }
}

TEST_F(EngineBarcodeTest, WithoutATargetTheProgrammerIsResetAndNothingRead)
{
    bank.connectTarget('0', false);
    bank.queueBarcode('F', 1, "SN-1");
    // Drops the frames sent so far, so that the reset found below can only come from this call.
    bank.clearFrames();
    EXPECT_FALSE(engine->GetBarcode(0));
    EXPECT_EQ(commandsTo(bank, '0'), std::vector<uint8_t>{cmd::RESET_QVR});
    EXPECT_TRUE(commandsTo(bank, 'F').empty());
    EXPECT_FALSE(tile(0).BarcodeOK);

    // A programmer that does not answer: the caller asks again later.
    bank.injectFault('0', {sim::Fault::Silence, 20});
    EXPECT_TRUE(engine->GetBarcode(0));
    EXPECT_FALSE(tile(0).BarcodeOK);
}

TEST_F(EngineBarcodeTest, WaitBarcodeTriesUntilTheRetriesAreUsedUp)
{
    load(0, {"Wait Barcode", "CRC 1"});
    // The count of failed tries is kept in the script line's own text, and the line index stays
    // put meanwhile. With ScanRetries at 2, three passes are counted and the fourth ends in the
    // error.
    for (int pass = 1; pass <= 3; ++pass) {
        engine->ProcessScriptFile(0);
        EXPECT_EQ(engine->ScriptLines[0][0], "Wait Barcode " + QByteArray::number(pass));
        EXPECT_EQ(engine->LineIndex[0], 0);
    }
    engine->ProcessScriptFile(0);
    EXPECT_EQ(tile(0).GetCurrentErrorMessage().left(36), "Error 4001 - Failed to get Barcode");

    // Loading the script again restores the line without its count, so the tries start afresh.
    load(0, {"Wait Barcode", "CRC 1"});
    bank.queueBarcode('F', 1, "SN-7");
    engine->ProcessScriptFile(0);  // reads
    engine->ProcessScriptFile(0);  // passes
    EXPECT_EQ(engine->LineIndex[0], 2);
    EXPECT_EQ(tile(0).BarcodeValue(), "SN-7");
}

TEST_F(EngineBarcodeTest, PolledPcScanner)
{
    sim::PcScanner scanner;
    usePcScanner(scanner, true);
    struct Case {
        const char* what;
        const char* answer;  // nullptr: the scanner stays silent
        int ignoreBytes;
        const char* ignoreIf;
        bool read;
        const char* shown;
    } cases[] = {
        {"a code", "CODE-1", 0, "", true, "CODE-1"},
        {"a prefix dropped", "AB1234", 2, "", true, "1234"},
        {"control characters dropped", "X\x01Y\x7FZ", 0, "", true, "XY\x7FZ"},
        // Kept are the codes 21 to 127.
        {"the limits of what is kept", "\x14" "A\x15" "B\x80" "C", 0, "", true, "A\x15" "BC"},
        {"the terminator alone", "", 0, "", false, ""},
        {"nothing behind the prefix", "AB", 2, "NOREAD", false, ""},
        {"the failure answer", "NOREAD", 0, "NOREAD", false, "NOREAD"},
        // The stock definitions name the whole answer, prefix included.
        {"the failure answer with its prefix", "1 NR", 2, "1 NR", false, ""},
        {"the failure answer behind the prefix", "1 NR", 2, "NR", false, ""},
        {"a silent scanner", nullptr, 0, "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case without an answer silences the scanner instead of queueing a code.
        scanner.setSilent(!c.answer);
        if (c.answer)
            scanner.queueCode(c.answer);
        engine->ScannerIgnoreBytes = c.ignoreBytes;
        engine->ScannerIgnoreIf = c.ignoreIf;
        // Shortens the wait for the silent case; it is not set back, which is harmless only while
        // that case stays last.
        if (!c.answer)
            engine->ScannerTimeout = 300;
        EXPECT_EQ(engine->GetBarcode(2), c.read);
        EXPECT_EQ(tile(2).BarcodeOK, c.read);
        EXPECT_EQ(tile(2).BarcodeFailed(), !c.read);
        // The expected text counts only for a reading. A failed polled read must leave the value
        // empty, unlike a multiplexer failure, which leaves a message.
        if (c.read)
            EXPECT_EQ(tile(2).BarcodeValue(), c.shown);
        else
            EXPECT_TRUE(tile(2).BarcodeValue().isEmpty());
        // The port is opened for one read and must be closed again after it, failed or not.
        EXPECT_FALSE(engine->ScannerPort->Open());
    }
    // One trigger for each of the ten cases, the silent one included: a failed read is not
    // repeated within the call.
    EXPECT_EQ(scanner.triggers(), 10);

    engine->ScannerPort->SetPortName(QStringLiteral("/dev/corvane-no-such-port"));
    EXPECT_FALSE(engine->GetBarcode(2));
    EXPECT_EQ(tile(2).BarcodeValue(), "Failed to Open Port");
}

TEST_F(EngineBarcodeTest, DataTriggerScannerDeliversToTheFirstChannel)
{
    sim::PcScanner scanner;
    usePcScanner(scanner, false);
    // True here means only that the trigger is armed; no code has been read yet.
    EXPECT_TRUE(engine->GetBarcode(2));
    EXPECT_TRUE(engine->DataTriggerArmed);
    const uint16_t handle = engine->DataTriggerHandle;
    EXPECT_FALSE(tile(2).BarcodeOK);
    // A second request before the code arrives arms no second trigger.
    EXPECT_TRUE(engine->GetBarcode(2));
    EXPECT_EQ(engine->DataTriggerHandle, handle);

    scanner.send("AB-77\r");
    // Delivery needs the event loop, so the wait runs events, for about 5 seconds at most (500
    // times 10 ms). It watches channel 0, which gets the code although channel 2 asked.
    for (int i = 0; i < 500 && !tile(0).BarcodeOK; ++i)
        platform::WaitWithEvents(10);
    ASSERT_TRUE(tile(0).BarcodeOK);
    // Nothing is filtered in this mode: the terminator stays.
    EXPECT_EQ(tile(0).BarcodeValue(), "AB-77\r");
    EXPECT_FALSE(tile(2).BarcodeOK);
    EXPECT_FALSE(engine->DataTriggerArmed);
    EXPECT_EQ(scanner.triggers(), 0);

    // Re-armed, the terminator alone is no reading.
    EXPECT_TRUE(engine->GetBarcode(0));
    scanner.send("\r");
    // Waits for the trigger to be disarmed, not for BarcodeOK, which an empty reading never sets.
    for (int i = 0; i < 500 && engine->DataTriggerArmed; ++i)
        platform::WaitWithEvents(10);
    EXPECT_FALSE(engine->DataTriggerArmed);
    EXPECT_FALSE(tile(0).BarcodeOK);
    EXPECT_TRUE(tile(0).BarcodeFailed());
}

}  // namespace
