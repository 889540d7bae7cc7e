// The target the host drives in the programmer's host-driven mode: the
// order the mode demands (every frame out of order is refused), flash and
// EEPROM behind the page pointer, the busy states of polled writes and
// checksums, and the device's identity.
#include "ExchangeScenario.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Unscoped and based on uint8_t, so a name goes without a cast into exchange() and into a Bytes
// list such as the expected refusals.
enum Command : uint8_t {
    ResetQvr = 0,
    LoadConfig = 4,
    TargetOn = 12,
    TargetErase = 16,
    KispFlashWrite = 30,
    KispFlashRead = 31,
    KispEepromWrite = 32,
    KispEepromRead = 33,
    KispSetAddress = 34,
    KispIspInit = 39,
    KispSignatureRead = 40,
    KispFlashChecksum = 41,
    KispEepromChecksum = 42,
    KispReadAddress = 43,
    KispPreProgrammingMode = 44,
    KispOscalRead = 45,
    GoKeldispMode = 46,
    KispPolledFlashWrite = 54,
    DirectSpiIo = 57,
    FastFlashWrite = 71,
    KispReadPageLockBits = 73,
    GoWaitDisconnect = 51,
};

// spec() gives these bytes to the target and signatureReply() expects them back. The first two
// differ, so the swap for device family 9 is visible in a reply.
const Bytes Signature{0x1E, 0x95, 0x02, 0x3F, 0x00, 0x00, 0x1F};

// The answer to both KispIspInit and KispSignatureRead: 0x06, a byte that stays 0x00, then the
// seven signature bytes, nine in all.
Bytes signatureReply()
{
    Bytes reply(2 + Signature.size(), 0x00);
    reply[0] = 0x06;
    std::copy(Signature.begin(), Signature.end(), reply.begin() + 2);
    return reply;
}

// Page sizes are in bytes here. With flashPage 256 the 0x2000 bytes of flash make 32 pages, so
// 0x1F is the last page address; with eepromPage 1 an EEPROM address is the byte itself.
sim::TargetSpec spec(int flashPage, int eepromPage)
{
    sim::TargetSpec target;
    target.flashSize = 0x2000;
    target.eepromSize = 0x100;
    target.flashPage = flashPage;
    target.eepromPage = eepromPage;
    // std::copy does not check the destination, so the target's signature must have room for all
    // seven bytes.
    std::copy(Signature.begin(), Signature.end(), target.signature.begin());
    target.oscillatorCalibration = 0x5A;
    target.pageLockBits = {0x00, 0x00, 0x00, 0x0F};
    return target;
}

// Into the host-driven mode, a target on the fixture in its programming mode.
std::vector<Step> enterProgrammingMode()
{
    // The order matters: KispIspInit is refused outside the mode, and without a connected target
    // it answers with debug information instead of the signature.
    return {
        change([](sim::Bank& b) { b.connectTarget('0', true); }),
        exchange(GoKeldispMode, Ack),
        exchange(KispIspInit, signatureReply()),
    };
}

// Takes the first list by value and extends that copy, so sums can be chained and the steps run
// from left to right.
std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Each scenario gets its own bank from runScenario(), so pointer, memory and refusals start afresh
// and the scenarios can be reordered. Within one scenario the steps depend on those before them,
// above all through the address pointer, which flash and EEPROM commands share and which moves on
// with each block carried out.
TEST(SimulatedTarget, TheHostDrivenModeInItsOrder)
{
    const std::vector<Scenario> scenarios = {
        {"nothing of the mode works before its state",
         {
             exchange(KispSetAddress, Nak, {0x00, 0x00}),
             exchange(KispIspInit, Nak),
             exchange(KispPreProgrammingMode, Nak),
             exchange(GoKeldispMode, Ack),
             status({0, 0, 33, 0}),
             exchange(TargetOn, Ack),
             exchange(KispSetAddress, Nak, {0x00, 0x00}),   // the target is not in programming mode
             exchange(KispIspInit, Bytes{0x15, 0xAA, 0x01, 40}),  // no target: the debug information
             change([](sim::Bank& b) {
                 // With one busy poll, KispPreProgrammingMode shows state 6 in the first status
                 // reply and 33 in the second. The KispIspInit refused in between does not use up
                 // that poll.
                 b.setBusyPolls('0', 1);
                 b.connectTarget('0', true);
             }),
             exchange(KispPreProgrammingMode, Ack),
             exchange(KispIspInit, Nak),  // the programmer is busy
             status({0, 0, 6, 0x40}),
             status({0, 0, 33, 0x40}),
             exchange(KispIspInit, signatureReply()),
             exchange(KispSetAddress, Ack, {0x00, 0x00}),
             exchange(ResetQvr, Ack, {0xAA, 0x55}),  // a reset leaves the mode
             exchange(KispSetAddress, Nak, {0x00, 0x00}),
             exchange(GoKeldispMode, Ack),
             exchange(KispSetAddress, Nak, {0x00, 0x00}),
             change([](sim::Bank& b) {
                 // The list keeps the order of the refusals, so a new refused exchange above needs
                 // its entry at the matching place. Two KispIspInit requests fail between the
                 // fourth and sixth entries, one without a target and one while busy, but they
                 // make a single entry.
                 EXPECT_EQ(b.refusedCommands('0'), (Bytes{KispSetAddress, KispIspInit, KispPreProgrammingMode, KispSetAddress,
                                                          KispIspInit, KispSetAddress, KispSetAddress}));
             }),
         }},
        {"a programmer that needs its project enters programming mode only with one loaded since its reset",
         {
             change([](sim::Bank& b) {
                 // GoKeldispMode is acknowledged even without a project; the check comes at
                 // KispIspInit. After the reset the mode is entered again, so the last refusal
                 // comes from the forgotten project and not from being outside the mode.
                 b.setProjectNeeded('0', true);
                 b.connectTarget('0', true);
             }),
             exchange(GoKeldispMode, Ack),
             exchange(KispIspInit, Nak),
             exchange(LoadConfig, Ack, {0x00, 0x02}),
             exchange(GoKeldispMode, Ack),
             exchange(KispIspInit, signatureReply()),
             exchange(ResetQvr, Ack, {0xAA, 0x55}),
             exchange(GoKeldispMode, Ack),
             exchange(KispIspInit, Nak),
             change([](sim::Bank& b) { EXPECT_EQ(b.refusedCommands('0'), (Bytes{KispIspInit, KispIspInit})); }),
         }},
        {"flash in pages, EEPROM in bytes",
         enterProgrammingMode() + std::vector<Step>{
             exchange(KispSetAddress, Ack, {0x00, 0x01}),  // page 1: byte 0x100
             exchange(KispFlashWrite, Ack, {0x11, 0x22}),
             exchange(FastFlashWrite, Ack, {0x33, 0x44}),  // goes on where the last block ended
             exchange(KispSetAddress, Ack, {0x00, 0x01}),
             exchange(KispFlashRead, Bytes{0x11, 0x22, 0x33, 0x44, 0xFF}, {0x00, 0x05}),
             // Flash bits only go from 1 to 0 until the page is erased.
             exchange(KispSetAddress, Ack, {0x00, 0x01}),
             exchange(KispFlashWrite, Ack, {0xF0}),
             exchange(KispSetAddress, Ack, {0x00, 0x01}),
             exchange(KispFlashRead, Bytes{0x10}, {0x00, 0x01}),
             exchange(KispSetAddress, Ack, {0x00, 0x10}),  // byte 0x10 of the EEPROM
             exchange(KispEepromWrite, Ack, {0xAB, 0xCD}),
             exchange(KispEepromWrite, Ack, {0x00}),
             exchange(KispSetAddress, Ack, {0x00, 0x10}),
             exchange(KispEepromRead, Bytes{0xAB, 0xCD, 0x00}, {0x00, 0x03}),
             exchange(KispSetAddress, Ack, {0x00, 0x1F}),  // the last flash page
             exchange(KispFlashRead, Nak, {0x01, 0x01}),  // one byte past the end
             exchange(KispFlashRead, Nak, {0x00, 0x00}),
             change([](sim::Bank& b) {
                 // Held in one local vector because both iterators of the range below must come
                 // from the same object.
                 const Bytes flash = b.targetFlash('0');
                 // Writing 0xF0 over 0x11 leaves 0x11 & 0xF0 = 0x10; the three bytes after it are
                 // untouched.
                 EXPECT_EQ(Bytes(flash.begin() + 0x100, flash.begin() + 0x104), (Bytes{0x10, 0x22, 0x33, 0x44}));
                 EXPECT_EQ(b.targetEeprom('0')[0x10], 0xAB);
             }),
             exchange(TargetErase, Ack),
             status({0, 0, 13, 0x40}),
             exchange(TargetErase, Nak),  // still erasing: refused, and the erase goes on in the mode
             status({0, 0, 13, 0x40}),
             status({0, 0, 33, 0x40}),
             change([](sim::Bank& b) {
                 // Looked at only after status 33 has shown the end of the erase. The byte held
                 // 0x10 before, so 0xFF shows that the erase reached it.
                 EXPECT_EQ(b.targetFlash('0')[0x100], 0xFF);
                 EXPECT_EQ(b.targetEeprom('0')[0x10], 0xAB);  // a chip erase keeps the EEPROM
             }),
         }},
        {"a block carried out moves the pointer on even when its reply is lost; a damaged one does not",
         enterProgrammingMode() + std::vector<Step>{
             change([](sim::Bank& b) {
                 // Each fault hits the first command of its kind and is then used up. The first
                 // write fills 0x100 and 0x101 unanswered, so its repeat fills 0x102 and 0x103.
                 // The damaged 0x33 is not carried out, and 0x44 lands at 0x104. The unanswered
                 // read of two bytes moves the pointer to 0x102, which is why the next one returns
                 // 0x11, 0x22, 0x44 and an erased 0xFF.
                 b.injectFault('0', {sim::Fault::Silence, 1, 0, 0, KispFlashWrite});
                 b.injectFault('0', {sim::Fault::Silence, 1, 0, 0, KispFlashRead});
             }),
             exchange(KispSetAddress, Ack, {0x00, 0x01}),
             exchange(KispFlashWrite, std::nullopt, {0x11, 0x22}),
             exchange(KispFlashWrite, Ack, {0x11, 0x22}),  // a retry as it stands lands one block further
             change([](sim::Bank& b) { b.injectFault('0', {sim::Fault::DamagedRequest, 1, 0, 0, KispFlashWrite}); }),
             exchange(KispFlashWrite, std::nullopt, {0x33}),
             exchange(KispFlashWrite, Ack, {0x44}),
             exchange(KispSetAddress, Ack, {0x00, 0x01}),
             exchange(KispFlashRead, std::nullopt, {0x00, 0x02}),
             exchange(KispFlashRead, Bytes{0x11, 0x22, 0x44, 0xFF}, {0x00, 0x04}),
             status({14, 0, 33, 0x40}),  // the damaged request's comms error
         }},
        {"polled writes and checksums keep the programmer busy",
         enterProgrammingMode() + std::vector<Step>{
             change([](sim::Bank& b) {
                 // One busy poll gives each polled write or checksum exactly one busy status
                 // before 33. The 0x56 refused while busy leaves nothing in the flash: it is sent
                 // twice, but the checksum below counts it once.
                 b.setBusyPolls('0', 1);
                 // The false selects the EEPROM, so these bytes count in its checksum and not in
                 // the flash's: 254 x 0xFF is 0xFD02, and 1 + 2 brings it to 0xFD05.
                 b.setTargetMemory('0', false, 0, {0x01, 0x02});
             }),
             exchange(KispSetAddress, Ack, {0x00, 0x00}),
             exchange(KispPolledFlashWrite, Ack, {0x12, 0x34}),
             exchange(KispPolledFlashWrite, Nak, {0x56}),  // still busy with the last block
             status({0, 0, 43, 0x40}),
             status({0, 0, 33, 0x40}),
             exchange(KispPolledFlashWrite, Ack, {0x56}),
             status({0, 0, 43, 0x40}),
             status({0, 0, 33, 0x40}),
             exchange(KispFlashChecksum, Ack),
             status({0, 0, 34, 0x40}),
             status({0, 0, 33, 0x40}),
             // 0x12 + 0x34 + 0x56 and 0x1FFD erased bytes, in 16 bits.
             exchange(KispReadAddress, Bytes{0xDD, 0x9F}),
             exchange(KispEepromChecksum, Ack),
             status({0, 0, 35, 0x40}),
             status({0, 0, 33, 0x40}),
             exchange(KispReadAddress, Bytes{0xFD, 0x05}),  // 1 + 2 + 254 x 0xFF
         }},
        {"the device's identity",
         enterProgrammingMode() + std::vector<Step>{
             exchange(KispSignatureRead, signatureReply()),
             exchange(KispOscalRead, Bytes{0x06, 0x5A}, {0x30, 0x00, 0x00, 0x00}),
             exchange(DirectSpiIo, Bytes{0x00, 0x00, 0x00, 0x5A}, {0x00, 0x30, 0x00, 0x00}),
             exchange(KispReadPageLockBits, Bytes{0x06, 0x00, 0x00, 0x00, 0x00, 0x0F}),
             // The end of the session: the board counts as done.
             exchange(GoWaitDisconnect, Ack),
             status({0, 0, 37, 0x40}),
             exchange(KispSignatureRead, Nak),
             change([](sim::Bank& b) { EXPECT_EQ(b.completedRuns('0'), 1); }),
         }},
    };
    // The target is described before the first step runs, so it is already in place when a step
    // connects it.
    for (const Scenario& scenario : scenarios)
        runScenario(scenario, [](sim::Bank& b) { b.setTarget('0', spec(256, 1)); });
}

// Both runs give the target pages of one byte, so the addresses checked can only come from the
// page sizes in the loaded project. The first run sends the project as a data block, the second
// names a page of the store.
TEST(SimulatedTarget, AProjectSetsThePageSizes)
{
    // Configuration data block: flash pages of 32 words, EEPROM pages of 4
    // bytes, device family 9 (whose signature read swaps the first two bytes).
    Bytes block(106, 0x00);
    block[20] = 9;
    block[52] = 32;
    block[53] = 4;
    // Brings the sum of the block to 0 modulo 256, which LoadConfig demands of a block: 9 + 32 + 4
    // = 45, and -45 as a byte is 211. Whoever changes a byte above must change it here too.
    block[105] = static_cast<uint8_t>(-(9 + 32 + 4));
    runScenario({"by its data block",
                 std::vector<Step>{exchange(LoadConfig, Ack, block)} + enterProgrammingMode() + std::vector<Step>{
                     exchange(KispSetAddress, Ack, {0x00, 0x02}),
                     exchange(KispFlashWrite, Ack, {0x77}),
                     exchange(KispEepromWrite, Ack, {0x88}),
                     exchange(KispSignatureRead, Bytes{0x06, 0x00, 0x95, 0x1E, 0x02, 0x3F, 0x00, 0x00, 0x1F}),
                     change([](sim::Bank& b) {
                         // Flash pages count in words of two bytes: page 2 x 32 words x 2 = 128 =
                         // 0x80.
                         EXPECT_EQ(b.targetFlash('0')[0x80], 0x77);
                         EXPECT_EQ(b.targetEeprom('0')[0x09], 0x88);  // page 2 of 4 bytes, after the flash byte
                     }),
                 }},
                [](sim::Bank& b) { b.setTarget('0', spec(1, 1)); });

    sim::Project project{"PAGED", {}};
    // A stored configuration is 32 bytes longer than the 106-byte block, and the page sizes sit 32
    // bytes further in: 84 and 85 instead of 52 and 53.
    project.config.assign(138, 0);
    project.config[84] = 32;
    project.config[85] = 4;
    runScenario({"by its page in the store",
                 std::vector<Step>{exchange(LoadConfig, Ack, {0x00, 0x02})} + enterProgrammingMode() + std::vector<Step>{
                     exchange(KispSetAddress, Ack, {0x00, 0x01}),
                     exchange(KispFlashWrite, Ack, {0x77}),
                     change([](sim::Bank& b) { EXPECT_EQ(b.targetFlash('0')[0x40], 0x77); }),
                 }},
                [&](sim::Bank& b) {
                    b.setTarget('0', spec(1, 1));
                    // The store must be filled before the first step, whose LoadConfig names page
                    // 2 of it. Capturing by reference works because runScenario() calls this
                    // before it returns.
                    b.storeProjects('0', {project});
                });
}

}  // namespace
