// Properties of uploads into a bank of four simulated programmers on a real
// programmer's time, one of which falls silent part way: in its page
// writes, or in the check that reads its pages back, for a moment or for
// good, on a clean line or a noisy one, with all programmers chosen (the
// pages going to all at once) or a few (each at its own address).
// Collections are made from the format's rules alone. Whatever the
// silence: every programmer that answers ends with the file's store and its
// start-up project, none of them loses its projects to another's silence,
// one back in time ends with the file's store too, and one silent for good
// is named with what it holds, which its store bears out. A start-up
// project is told as not stored, and a programmer left out as the upload
// begins, only where the line spoilt every one of the link's tries.
#include "BankClock.h"
#include "CollectionGenerator.h"
#include "Property.h"
#include "TransferFixture.h"

#include <algorithm>
#include <functional>
#include <map>

namespace {

using corvane::test::CheckProperty;
using namespace collectiongen;

// How long the wizard asks a silent programmer once the others are done.
constexpr uint32_t StateWaitMs = 2000;
// A silence that ends well within the state wait, and one that does not.
constexpr int MomentMs = 1200;
constexpr int ForGoodMs = 600000;

class SilenceProperties : public TransferTest {
protected:
    SilenceProperties() { addresses = "1234"; }

    // A silence: which programmer, from which of its page writes or page
    // reads on, and for how long.
    struct Silence {
        int channel;
        bool inTheCheck;
        int after;
        bool forGood;
    };

    // The wizard once, on the upload page, with a short time-out on a clock
    // that runs only while the bank is idle.
    TfFendrel& wizard()
    {
        if (!form) {
            TfFendrel& fendrel = startOnUploadPage(writeCollection("LINE.QVC", file), {QStringLiteral("/TIMEOUT=100")});
            fendrel.Script->StateWaitLimitMs = StateWaitMs;
            clock = std::make_unique<BankClock>(bank);
        }
        return *form;
    }

    // One upload of a made collection into the chosen programmers, through
    // the line, while the silence falls; then what it must leave, and the
    // report. `spoilt` are faults scripted on other programmers' exchanges.
    QString uploadThrough(const Collection& made, const std::vector<bool>& chosen, const Silence& silence,
                          const sim::LineNoise& line, const std::map<char, std::vector<sim::FaultSpec>>& spoilt = {})
    {
        TfFendrel& fendrel = wizard();
        // Every store holds an older collection first, so a store that
        // lost it shows.
        const std::vector<uint8_t> old = sim::collectionFile({makeProject("Old", ptQVR, 6)});
        for (char address : addresses)
            bank.storeProjects(address, {makeProject("Old", ptQVR, 6)});
        const QString path = writeCollection("MADE.QVC", made.file);
        fendrel.ShowCollectionPath(path);
        RC_ASSERT(fendrel.OpenCollection(path));
        RC_ASSERT(fendrel.CheckCollectionForProgrammer(0));
        fendrel.radAllFiles->setChecked(true);
        fendrel.radAllFilesClick();
        const bool all = std::all_of(chosen.begin(), chosen.end(), [](bool row) { return row; });
        fendrel.radBroadcast->setChecked(all);
        fendrel.radProg->setChecked(!all);
        fendrel.radBroadcastClick();
        for (int row = 0; row < int(chosen.size()); ++row)
            fendrel.lvMachines->topLevelItem(row)->setSelected(chosen[size_t(row)]);

        const char silent = addresses[size_t(silence.channel)];
        const int ms = silence.forGood ? ForGoodMs : MomentMs;
        if (silence.inTheCheck)
            bank.scriptFaults(silent, {{sim::Fault::Unplugged, 1, 0, ms, cmd::PAGE_READ, silence.after}});
        else
            bank.setSilentAtPageWrite(silent, silence.after, ms);
        for (const auto& [address, faults] : spoilt)
            bank.scriptFaults(address, faults);
        bank.clearFrames();
        bank.setLineNoise(line);
        takeShown();
        const int result = fendrel.UploadAndVerify();
        bank.setLineNoise({});
        const QStringList boxes = takeShown();
        bank.clearFaults(silent);
        bank.setSilent(silent, false);
        for (const auto& [address, faults] : spoilt)
            RC_ASSERT(bank.scriptedFaultsLeft(address) == 0u);
        RC_ASSERT(!boxes.isEmpty());
        const QString& report = boxes.back();

        const std::vector<sim::InjectedFault> faults = bank.injectedFaults();
        const bool fell = std::any_of(faults.begin(), faults.end(), [silent](const sim::InjectedFault& fault) {
            return fault.address == silent && fault.kind == sim::Fault::Unplugged;
        });
        RC_TAG(fell ? (silence.forGood ? "silent for good" : "silent for a moment") : "never silent");
        const bool lost = fell && silence.forGood;
        // A programmer is left out as the upload begins only where the line
        // spoilt every status asked of it then; nothing is done to it, and
        // the report says so, but the operator chose it: no failure.
        std::vector<bool> leftOut(addresses.size(), false);
        for (int channel = 0; channel < int(addresses.size()); ++channel) {
            if (!chosen[size_t(channel)])
                continue;
            const char address = addresses[size_t(channel)];
            const QString name = fendrel.MachineName(channel);
            if (report.contains(name + QStringLiteral(":\tleft out - "))
                || report.contains(QStringLiteral("Programmer ") + name + QStringLiteral(" did not answer and was left out"))) {
                RC_ASSERT(everyOpeningStatusSpoilt(address));
                for (int page = 0; page < collectionPages(old); ++page)
                    RC_ASSERT(bank.page(address, uint16_t(page)) == collectionPage(old, page));
                leftOut[size_t(channel)] = true;
                continue;
            }
            if (lost && channel == silence.channel)
                continue;
            // It answers, or came back in time: the file's store, and told
            // its start-up project.
            for (int page = 0; page < made.Pages(); ++page)
                RC_ASSERT(bank.page(address, uint16_t(page)) == made.Data(page));
            RC_ASSERT(toldStartup(address, made.startup));
        }
        // A start-up project the wizard could not store is told, and only
        // where the line spoilt every one of the link's tries of it.
        bool startupUnstored = false;
        for (int channel = 0; channel < int(addresses.size()); ++channel) {
            if (!report.contains(QStringLiteral("Failed to store the start-up project in programmer ")
                                 + fendrel.MachineName(channel)))
                continue;
            RC_ASSERT(everyStartupTrySpoilt(addresses[size_t(channel)]));
            startupUnstored = true;
        }
        if (!lost) {
            RC_ASSERT(result == (startupUnstored ? 2 : 1));
            RC_ASSERT(report.contains(QStringLiteral("Result:\t\tPASS\n")) == !startupUnstored);
            return report;
        }
        // Silent for good: named, with what it holds.
        RC_ASSERT(result == 2);
        const QString name = fendrel.MachineName(silence.channel);
        for (int channel = 0; channel < int(addresses.size()); ++channel)
            if (chosen[size_t(channel)] && channel != silence.channel && !leftOut[size_t(channel)])
                RC_ASSERT(report.contains(fendrel.MachineName(channel) + QStringLiteral(":\tchecked and good\n")));
        RC_ASSERT(!toldStartup(silent, made.startup));
        const std::vector<uint8_t> erased(256, 0xFF);
        if (report.contains(name + QStringLiteral(":\tunchecked - "))) {
            // Its pages went in before it fell silent in the check.
            RC_ASSERT(report.contains(QStringLiteral("The new projects in programmer ") + name));
            if (line.replies == 0)
                for (int page = 0; page < made.Pages(); ++page)
                    RC_ASSERT(bank.page(silent, uint16_t(page)) == made.Data(page));
        } else if (report.contains(QStringLiteral("Programmer ") + name + QStringLiteral(" now holds no projects"))) {
            RC_ASSERT(report.contains(name + QStringLiteral(":\tnot uploaded - ")));
            RC_ASSERT(bank.page(silent, 0) == erased);
        } else if (report.contains(QStringLiteral("Programmer ") + name
                                   + QStringLiteral(" holds the new projects unchecked, or none if the new project table"))) {
            // Silent as its new table was written: that table or the erased
            // one, after every project page.
            RC_ASSERT(report.contains(name + QStringLiteral(":\tnot uploaded - ")));
            const std::vector<uint8_t> table = bank.page(silent, 0);
            RC_ASSERT(table == erased || table == made.Data(0));
            if (line.broadcasts == 0)
                for (int page = 1; page < made.Pages(); ++page)
                    RC_ASSERT(bank.page(silent, uint16_t(page)) == made.Data(page));
        } else {
            // Silent before its erased table was read back: it may still
            // hold its old table, and then its old projects whole.
            RC_ASSERT(report.contains(QStringLiteral("Programmer ") + name
                                      + QStringLiteral(" holds its old projects, or none if the erasing")));
            const std::vector<uint8_t> table = bank.page(silent, 0);
            RC_ASSERT(table == erased || table == collectionPage(old, 0));
            if (table != erased)
                for (int page = 0; page < collectionPages(old); ++page)
                    RC_ASSERT(bank.page(silent, uint16_t(page)) == collectionPage(old, page));
        }
        return report;
    }

    // A write of the programmer's start-up project: EEPROM 0x000A, high
    // byte first, then the project number, 0-based, low byte first.
    static bool isStartupWrite(const sim::Frame& frame, char address)
    {
        return frame.command == cmd::EEPROM_WRITE && frame.address == address && frame.data.size() == 4 && frame.data[0] == 0
            && frame.data[1] == 0x0A;
    }

    // The programmer was told its start-up project.
    bool toldStartup(char address, int startup) const
    {
        const auto project = uint8_t(startup > 0 ? startup - 1 : 0);
        for (const sim::Frame& frame : bank.frames())
            if (isStartupWrite(frame, address) && frame.data[2] == project && frame.data[3] == 0)
                return true;
        return false;
    }

    // The frames `isTry` picks, one at least, each had its request or its
    // reply spoilt on the line.
    bool everyTrySpoilt(const std::function<bool(size_t, const sim::Frame&)>& isTry) const
    {
        const std::vector<sim::Frame> frames = bank.frames();
        const std::vector<sim::InjectedFault> faults = bank.injectedFaults();
        int tries = 0;
        for (size_t at = 0; at < frames.size(); ++at) {
            if (!isTry(at, frames[at]))
                continue;
            ++tries;
            if (std::none_of(faults.begin(), faults.end(), [&](const sim::InjectedFault& fault) { return fault.frame == at; }))
                return false;
        }
        return tries > 0;
    }

    // Every try of the programmer's start-up project.
    bool everyStartupTrySpoilt(char address) const
    {
        return everyTrySpoilt([address](size_t, const sim::Frame& frame) { return isStartupWrite(frame, address); });
    }

    // Every status asked of the programmer before the first page went out.
    bool everyOpeningStatusSpoilt(char address) const
    {
        const std::vector<sim::Frame> frames = bank.frames();
        const auto firstPage = std::find_if(frames.begin(), frames.end(),
                                            [](const sim::Frame& frame) { return frame.command == cmd::PAGE_WRITE; });
        const auto opening = size_t(firstPage - frames.begin());
        return everyTrySpoilt([address, opening](size_t at, const sim::Frame& frame) {
            return at < opening && frame.command == cmd::SYSTEM_STATUS && frame.address == address;
        });
    }

    // Which programmers are chosen: all, or two or more rows.
    static std::vector<bool> chosenRows()
    {
        if (*rc::gen::arbitrary<bool>())
            return std::vector<bool>(4, true);
        std::vector<bool> rows = *rc::gen::suchThat(rc::gen::container<std::vector<bool>>(4, rc::gen::arbitrary<bool>()),
                                                    [](const std::vector<bool>& drawn) {
                                                        return std::count(drawn.begin(), drawn.end(), true) >= 2;
                                                    });
        return rows;
    }

    // A clean line, or one with 1 % of each kind of fault.
    static sim::LineNoise aLine()
    {
        if (*rc::gen::arbitrary<bool>())
            return {};
        return {0.01, 0.01, *rc::gen::arbitrary<uint32_t>(), 0.01};
    }

    void checkSilences(bool inTheCheck);

    // An upload into all four programmers, with programmer 1's `steps`
    // scripted as the closing table goes out; they hold its silence, for
    // good or not: the one the upload would set never comes.
    QString uploadFaultingAtTheTable(const Collection& made, std::vector<sim::FaultSpec> steps, bool forGood)
    {
        onceDuringTheUpload([this] { return closingTableUnderWay(); }, [this, steps] { bank.scriptFaults('1', steps); });
        return uploadThrough(made, {true, true, true, true}, {0, true, 1 << 20, forGood}, {});
    }

    std::unique_ptr<BankClock> clock;
};

// Either silence, over generated collections, choices and lines: in its
// page writes from its erase, any of its pages or its closing table on; in
// the check from any page on, after its erased table was read back in the
// upload.
void SilenceProperties::checkSilences(bool inTheCheck)
{
    CheckProperty(
        [this, inTheCheck] {
            const Collection made = *GenValid(6, 20, ptQVR);
            const std::vector<bool> chosen = chosenRows();
            const int channel = *rc::gen::suchThat(rc::gen::inRange(0, 4), [&](int drawn) { return chosen[size_t(drawn)]; });
            const int after = inTheCheck ? *rc::gen::inRange(1, made.Pages() + 1) : *rc::gen::inRange(0, made.Pages() + 1);
            uploadThrough(made, chosen, {channel, inTheCheck, after, *rc::gen::arbitrary<bool>()}, aLine());
        },
        {.cases = 5, .maxSize = 100});
}

// While programmer 1 is silent for good in the check, the line spoils
// exchanges of programmer 4, the only other one: it is asked again, and
// checked whole, not given up with the line.
TEST_F(SilenceProperties, TheOnlyOtherProgrammersSpoiltExchangesDoNotGiveTheLineUp)
{
    const struct {
        const char* what;
        std::vector<sim::FaultSpec> spoilt;
    } cases[] = {
        // Its erased table is read back in the upload; then the check's
        // second page: both that reading and its status get no reply, and
        // with the other programmer silent that tells nothing of the line.
        {"a page reading cut off, then the status asked after it damaged",
         {{sim::Fault::CutOff, 1, 0, 0, cmd::PAGE_READ, 2}, {sim::Fault::DamagedRequest, 1, 0, 0, cmd::SYSTEM_STATUS}}},
        // From the reset that begins the check: the status asked with it
        // goes through, then the askings whether it answers. A reply cut
        // short is a reply.
        {"the first asking's reply lost, the second's cut short",
         {{sim::Fault::Delay, 1, 0, 0, cmd::RESET_QVR, 1},
          {sim::Fault::Silence, 1, 0, 0, cmd::SYSTEM_STATUS, 1},
          {sim::Fault::CutOff, 1, 3, 0, cmd::SYSTEM_STATUS}}},
    };
    CheckProperty(
        [&] {
            const Collection made = *rc::gen::suchThat(GenValid(6, 20, ptQVR), [](const Collection& c) { return c.Pages() >= 3; });
            for (const auto& spoilt : cases) {
                RC_LOG() << spoilt.what << "\n";
                uploadThrough(made, {true, false, false, true}, {0, true, 1, true}, {}, {{'4', spoilt.spoilt}});
            }
        },
        {.cases = 2, .maxSize = 100});
}

// One programmer falls silent at its first page write and is set aside;
// the askings that set it aside outlast the state wait. It is back as the
// wait for it begins, and the wait's next status request is damaged on the
// line: it is asked again, caught up alone, and ends with the file's store.
TEST_F(SilenceProperties, ASpoiltAskingOnceTheStateWaitIsOverIsNoSilence)
{
    CheckProperty(
        [this] {
            const Collection made = *GenValid(6, 20, ptQVR);
            TfFendrel& fendrel = wizard();
            fendrel.Script->StateWaitLimitMs = 500;
            // Back as the wait begins, which the wizard shows; its next
            // status request then comes damaged.
            onceDuringTheUpload([&] { return fendrel.labCurrentAction->text().contains(QStringLiteral("Waiting for programmer")); },
                                [this] {
                                    bank.setSilent('1', false);
                                    bank.scriptFaults('1', {{sim::Fault::DamagedRequest, 1, 0, 0, cmd::SYSTEM_STATUS}});
                                });
            // The silence is scripted here; the one the upload sets never comes.
            const Silence never{2, false, 1 << 20, false};
            uploadThrough(made, {true, false, true, true}, never, {},
                          {{'1', {{sim::Fault::Unplugged, 1, 0, ForGoodMs, cmd::PAGE_WRITE}}}});
            bank.setSilent('1', false);
        },
        {.cases = 2, .maxSize = 100});
}

// All programmers chosen: the closing table goes to all at once and goes
// into programmer 1, but the line damages its status request after it, and
// it falls silent for good as the table is read back. It holds the new
// table and every page, and it is told it may: never that it holds none.
TEST_F(SilenceProperties, OneSilentAsItsNewTableIsReadBackIsToldItMayHoldTheNewProjects)
{
    CheckProperty(
        [this] {
            const Collection made = *GenValid(6, 20, ptQVR);
            const QString report = uploadFaultingAtTheTable(made, silentAsTheTableIsReadBack(ForGoodMs), true);
            TfFendrel& fendrel = wizard();
            RC_ASSERT(report.contains(QStringLiteral("Programmer ") + fendrel.MachineName(0)
                                      + QStringLiteral(" holds the new projects unchecked, or none if the new project table did "
                                                       "not go in: it stopped answering as that table was written.\n")));
            RC_ASSERT(bank.page('1', 0) == made.Data(0));
        },
        {.cases = 2, .maxSize = 100});
}

// The line spoils every status asked of programmer 1 as the check begins,
// so it is set aside and caught up alone once the others are done. In that
// catch-up it falls silent for a moment: with no other programmer to ask,
// that is its own silence, not a lost line. It is waited for again and ends
// with the file's store and its start-up project.
TEST_F(SilenceProperties, OneSilentForAMomentAsItIsCaughtUpAloneIsWaitedForAgain)
{
    CheckProperty(
        [this] {
            const Collection made = *rc::gen::suchThat(GenValid(6, 20, ptQVR), [](const Collection& c) { return c.Pages() >= 3; });
            // The status that tells the closing table went in goes through,
            // then the check's three are lost.
            uploadFaultingAtTheTable(made,
                                     {{sim::Fault::Silence, 3, 0, 0, cmd::SYSTEM_STATUS, 1},
                                      {sim::Fault::Unplugged, 1, 0, MomentMs, cmd::PAGE_READ, 2}},
                                     false);
            const std::vector<sim::InjectedFault> faults = bank.injectedFaults();
            RC_ASSERT(std::any_of(faults.begin(), faults.end(), [](const sim::InjectedFault& fault) {
                return fault.address == '1' && fault.kind == sim::Fault::Unplugged;
            }));
        },
        {.cases = 2, .maxSize = 100});
}

TEST_F(SilenceProperties, OneSilentInItsPageWritesCostsThatProgrammerAlone)
{
    checkSilences(false);
}

TEST_F(SilenceProperties, OneSilentInTheCheckCostsThatProgrammerAlone)
{
    checkSilences(true);
}

}  // namespace
