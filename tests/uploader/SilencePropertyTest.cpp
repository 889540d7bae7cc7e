// Properties of uploads into a bank of four simulated programmers on a real
// programmer's time, one of which is in trouble part way: silent, or losing
// its power and starting again from its power-on state (no errors, back at
// 38400 baud), at one of its exchanges (its page writes, its pages read
// back, its status, the start-up write, the EEPROM table clear, the
// resets, the reboot), for a moment or for good. Around it: a clean line or
// a noisy one, programmers that refuse a share of their frames, the line at
// the programmers' power-on rate or raised to the transfer rate, each
// programmer listening at its own rate, programmers of two types that take
// the collection and perhaps one of a type that does not, all programmers
// chosen (the pages to all at once) or a few. Collections are made from the
// format's rules alone.
//
// Whatever the trouble: no store passes as valid that is neither the old
// collection nor the new, but for a new table half written as the power
// went, which the report owns to; every programmer that answers or comes
// back in time ends with the file's store and its start-up project; no
// programmer of another type, or left out, is given anything; every box
// names each programmer by the type it reported, and the report says what
// the one in trouble holds, which its store bears out. A start-up project
// is told as not stored, and a programmer left out as the upload begins,
// only where the line or a refusal spoilt every one of the link's tries.
#include "BankClock.h"
#include "CollectionGenerator.h"
#include "Property.h"
#include "TransferFixture.h"

#include <QRegularExpression>
#include <QScopedValueRollback>
#include <algorithm>
#include <functional>
#include <map>

namespace {

using corvane::test::CheckProperty;
using namespace collectiongen;

// How long the wizard asks a silent programmer once the others are done.
constexpr uint32_t StateWaitMs = 2000;
// A trouble that ends well within the state wait, and one that does not.
constexpr int MomentMs = 1200;
constexpr int ForGoodMs = 600000;
// The programmer's EEPROM keeps its start-up project here, low byte first;
// each store is given a value no upload writes before it begins.
constexpr size_t StartupAt = 0x0A;
const std::vector<uint8_t> NotTold{0xEE, 0xEE};
// Collections are built for this type, which programmers of type letter
// 'k' and 'n' take and those of 'P' do not.
constexpr uint8_t CollectionType = ptKestro;
const std::map<char, QString> TypeNames{
    {'k', QStringLiteral("Kestro Series I/II")}, {'n', QStringLiteral("Kestro Series III")}, {'P', QStringLiteral("QVR")}};
constexpr int TransferRate = 115200;

class SilenceProperties : public TransferTest {
protected:
    SilenceProperties() { addresses = "1234"; }

    // The bank of one case: each programmer's type letter, whether its
    // firmware lets the line be raised to the transfer rate, the
    // programmers chosen, each one's share of refused frames, the line.
    struct BankSetup {
        std::string letters = "kkkk";
        bool raised = false;
        std::vector<bool> chosen = std::vector<bool>(4, true);
        std::vector<double> refusals = std::vector<double>(4, 0);
        sim::LineNoise line;
    };

    // One programmer's trouble: silent from one of its page writes (to all
    // or to it) on, silent from one of its exchanges of a command on, or
    // losing its power at one; for a moment or for good. At a page write it
    // loses its power in, it has written `bytes` bytes of the page.
    struct Trouble {
        enum class Kind { None, SilentAtPageWrite, Silent, Restarted };
        Kind kind = Kind::None;
        int channel = 0;
        int command = -1;
        int after = 0;
        bool forGood = false;
        int bytes = 0;
    };

    // The wizard once, on the upload page, with a short time-out on a clock
    // that runs only while the bank is idle; each programmer listens at its
    // own line rate.
    TfFendrel& wizard()
    {
        if (!form) {
            TfFendrel& fendrel = startOnUploadPage(writeCollection("LINE.QVC", file), {QStringLiteral("/TIMEOUT=100")});
            fendrel.Script->StateWaitLimitMs = StateWaitMs;
            clock = std::make_unique<BankClock>(bank);
            bank.keepOwnLineRates(true);
        }
        return *form;
    }

    // The name every box must give the programmer: the type it reported.
    QString ownName(int channel, const BankSetup& setup) const
    {
        const QString node = QString::number(channel + 1);
        return TypeNames.at(setup.letters[size_t(channel)]) + QLatin1Char('-') + node + QStringLiteral(" @address:") + node;
    }

    // Every box names each programmer by the type it reported, and the
    // rows of a report give that type.
    void expectOwnTypes(const QStringList& boxes, const BankSetup& setup) const
    {
        for (const QString& box : boxes) {
            for (int channel = 0; channel < int(addresses.size()); ++channel) {
                const QString node = QString::number(channel + 1);
                RC_ASSERT(box.count(QStringLiteral("@address:") + node) == box.count(ownName(channel, setup)));
                const QRegularExpression row(QLatin1Char('\n') + node + QStringLiteral("\t([^\t]+)\t"));
                for (auto found = row.globalMatch(box); found.hasNext();)
                    RC_ASSERT(found.next().captured(1).trimmed() == TypeNames.at(setup.letters[size_t(channel)]));
            }
        }
    }

    // One upload of a made collection into the chosen programmers, as
    // "Upload and Verify" makes it, through the line, while the trouble
    // comes; then what it must leave, and the report. `spoilt` are faults
    // scripted on other programmers' exchanges.
    QString uploadThrough(const Collection& made, const BankSetup& setup, const Trouble& trouble,
                          const std::map<char, std::vector<sim::FaultSpec>>& spoilt = {})
    {
        TfFendrel& fendrel = wizard();
        // Every store holds an older collection first, so a store that
        // lost it shows.
        const std::vector<uint8_t> old = sim::collectionFile({makeProject("Old", CollectionType, 6)});
        for (size_t channel = 0; channel < addresses.size(); ++channel) {
            const char address = addresses[channel];
            bank.powerCycle(address);
            bank.setVersion(address, {'4', uint8_t(setup.raised ? '1' : '0'), uint8_t(setup.raised ? '0' : '1'),
                                      uint8_t(setup.letters[channel])});
            bank.storeProjects(address, {makeProject("Old", CollectionType, 6)});
            bank.setEeprom(address, StartupAt, NotTold);
        }
        fendrel.ListProgrammers();
        fendrel.UpdateTransferBaudChoice();
        const QString path = writeCollection("MADE.QVC", made.file);
        fendrel.ShowCollectionPath(path);
        RC_ASSERT(fendrel.OpenCollection(path));
        // Held against the first programmer, whatever its type: another takes it.
        RC_ASSERT(fendrel.CheckCollectionForProgrammer(0));
        fendrel.radAllFiles->setChecked(true);
        fendrel.radAllFilesClick();
        const std::vector<bool>& chosen = setup.chosen;
        const bool all = std::all_of(chosen.begin(), chosen.end(), [](bool row) { return row; });
        fendrel.radBroadcast->setChecked(all);
        fendrel.radProg->setChecked(!all);
        fendrel.radBroadcastClick();
        for (int row = 0; row < int(chosen.size()); ++row)
            fendrel.lvMachines->topLevelItem(row)->setSelected(chosen[size_t(row)]);

        const char troubled = addresses[size_t(trouble.channel)];
        const int ms = trouble.forGood ? ForGoodMs : MomentMs;
        switch (trouble.kind) {
        case Trouble::Kind::None:
            break;
        case Trouble::Kind::SilentAtPageWrite:
            bank.setSilentAtPageWrite(troubled, trouble.after, ms);
            break;
        case Trouble::Kind::Silent:
            bank.scriptFaults(troubled, {{sim::Fault::Unplugged, 1, 0, ms, trouble.command, trouble.after}});
            break;
        case Trouble::Kind::Restarted:
            bank.scriptFaults(troubled, {{sim::Fault::Restarted, 1, trouble.bytes, ms, trouble.command, trouble.after}});
            break;
        }
        for (const auto& [address, faults] : spoilt)
            bank.scriptFaults(address, faults);
        for (size_t channel = 0; channel < addresses.size(); ++channel)
            bank.setRefusals(addresses[channel], setup.refusals[channel], uint32_t(channel) + setup.line.seed);
        bank.clearFrames();
        bank.setLineNoise(setup.line);
        takeShown();
        // As "Upload and Verify" runs it: at the transfer rate where every
        // programmer's firmware allows it, and back to the power-on rate.
        int result = 0;
        bool raised = false;
        {
            const QScopedValueRollback<bool> running(fendrel.Busy, true);
            raised = fendrel.RaiseTransferBaud();
            if (raised)
                result = fendrel.UploadAndVerify();
            fendrel.RestoreTransferBaud();
        }
        bank.setLineNoise({});
        for (char address : addresses)
            bank.setRefusals(address, 0, 0);
        const QStringList boxes = takeShown();
        bank.clearFaults(troubled);
        bank.setSilent(troubled, false);
        for (const auto& [address, faults] : spoilt)
            RC_ASSERT(bank.scriptedFaultsLeft(address) == 0u);
        RC_ASSERT(!boxes.isEmpty());
        const QString& report = boxes.back();
        RC_LOG() << boxes.join(QStringLiteral("\n---\n")).toStdString() << "\n";
        expectOwnTypes(boxes, setup);
        if (!raised) {
            // The first programmer's every status spoilt as the line was to
            // be raised: told, and nothing written.
            RC_TAG("the line's rate not raised");
            RC_ASSERT(everyTrySpoilt([](size_t, const sim::Frame& frame) { return frame.command == cmd::SYSTEM_STATUS; }));
            const std::vector<sim::Frame> frames = bank.frames();
            RC_ASSERT(std::none_of(frames.begin(), frames.end(),
                                   [](const sim::Frame& frame) { return frame.command == cmd::PAGE_WRITE; }));
            return report;
        }

        const std::vector<sim::InjectedFault> faults = bank.injectedFaults();
        const auto troubleAt = std::find_if(faults.begin(), faults.end(), [troubled](const sim::InjectedFault& fault) {
            return fault.address == troubled && (fault.kind == sim::Fault::Unplugged || fault.kind == sim::Fault::Restarted);
        });
        const bool fell = troubleAt != faults.end();
        RC_TAG(!fell ? "no trouble" : trouble.forGood ? "in trouble for good" : "in trouble for a moment");
        const auto leftOutOf = [&](int channel) {
            const QString name = ownName(channel, setup);
            return report.contains(name + QStringLiteral(":\tleft out - "))
                || report.contains(QStringLiteral("Programmer ") + name + QStringLiteral(" did not answer and was left out"))
                || report.contains(QStringLiteral("Programmer ") + name + QStringLiteral(" did not tell its type"))
                || report.contains(QStringLiteral("Programmer ") + name + QStringLiteral(" is a "));
        };
        // In trouble for good once the upload went on without it: nothing
        // was done to it, as the operator chose.
        const bool lost = fell && trouble.forGood && !leftOutOf(trouble.channel);
        const std::vector<sim::Frame> frames = bank.frames();
        const auto firstPage = std::find_if(frames.begin(), frames.end(),
                                            [](const sim::Frame& frame) { return frame.command == cmd::PAGE_WRITE; });
        const bool troubleBeforePages = fell && troubleAt->frame < size_t(firstPage - frames.begin());

        bool anyLeftOut = false;
        for (int channel = 0; channel < int(addresses.size()); ++channel) {
            const char address = addresses[size_t(channel)];
            const QString name = ownName(channel, setup);
            const bool takes = setup.letters[size_t(channel)] != 'P';
            const bool leftOut = leftOutOf(channel);
            anyLeftOut = anyLeftOut || (chosen[size_t(channel)] && leftOut);
            expectNoMixture(address, made, old, report, name);
            if (!chosen[size_t(channel)] || !takes || leftOut) {
                // Nothing went to it: one of another type is left out with
                // the operator's word, one that answers otherwise only
                // where every try of it was spoilt, or it was in trouble.
                RC_ASSERT(takes || !chosen[size_t(channel)] || leftOut);
                if (takes && chosen[size_t(channel)])
                    RC_ASSERT(everyOpeningTrySpoilt(address, cmd::VERSION) || everyOpeningTrySpoilt(address, cmd::SYSTEM_STATUS)
                              || (channel == trouble.channel && troubleBeforePages));
                for (int page = 0; page < collectionPages(old); ++page)
                    RC_ASSERT(bank.page(address, uint16_t(page)) == collectionPage(old, page));
                RC_ASSERT(bank.eeprom(address, StartupAt, 2) == NotTold);
                for (const sim::Frame& frame : frames)
                    RC_ASSERT(!(frame.address == address && (frame.command == cmd::PAGE_WRITE || frame.command == cmd::EEPROM_WRITE)));
                continue;
            }
            if (lost && channel == trouble.channel)
                continue;
            // It answers, or came back in time: the file's store, and told
            // its start-up project, unless every try of it was spoilt.
            for (int page = 0; page < made.Pages(); ++page)
                RC_ASSERT(bank.page(address, uint16_t(page)) == made.Data(page));
            if (report.contains(QStringLiteral("Failed to store the start-up project in programmer ") + name))
                RC_ASSERT(everyStartupTrySpoilt(address));
            else if (!report.contains(name + QStringLiteral(":\tchecked and good, not finished")))
                RC_ASSERT(bank.eeprom(address, StartupAt, 2) == startupBytes(made.startup));
            else
                RC_ASSERT(setup.line.replies > 0 || setup.refusals[size_t(channel)] > 0);
        }
        const bool everyoneDone = !report.contains(QStringLiteral("Failed to store the start-up project"))
            && !report.contains(QStringLiteral("not finished -"));
        if (!lost) {
            RC_ASSERT(result == (everyoneDone ? 1 : 2));
            RC_ASSERT(report.contains(QStringLiteral("Result:\t\tPASS\n")) == (everyoneDone && !anyLeftOut));
            RC_ASSERT(report.contains(QStringLiteral("Result:\t\tINCOMPLETE\n")) == (everyoneDone && anyLeftOut));
            return report;
        }
        // In trouble for good: named, with what it holds, which its store
        // bears out.
        RC_ASSERT(result == 2);
        RC_ASSERT(!report.contains(QStringLiteral("PASS")));
        expectToldWhatItHolds(troubled, ownName(trouble.channel, setup), made, old, report, setup);
        return report;
    }

    // The store passes as valid only as the old collection or the new: its
    // table names no project, the old ones (with their pages as they were)
    // or the new ones (with theirs as the file has them), or it is the new
    // table half written as the power went, naming some of the new
    // projects, which the report owns to.
    void expectNoMixture(char address, const Collection& made, const std::vector<uint8_t>& old, const QString& report,
                         const QString& name) const
    {
        const std::vector<uint8_t> table = bank.page(address, 0);
        if (table[0] == 0xFF && table[1] == 0xFF)
            return;
        if (table == collectionPage(old, 0)) {
            for (int page = 1; page < collectionPages(old); ++page)
                RC_ASSERT(bank.page(address, uint16_t(page)) == collectionPage(old, page));
            return;
        }
        for (int page = 1; page < made.Pages(); ++page)
            RC_ASSERT(bank.page(address, uint16_t(page)) == made.Data(page));
        if (table == made.Data(0))
            return;
        RC_ASSERT(halfWritten(table, made.Data(0)));
        RC_ASSERT(report.contains(QStringLiteral("Programmer ") + name
                                  + QStringLiteral(" holds the new projects unchecked, or only some or none of them if the new "
                                                   "project table did not go in whole")));
    }

    // The bytes of `whole` from the first on, then erased ones.
    static bool halfWritten(const std::vector<uint8_t>& page, const std::vector<uint8_t>& whole)
    {
        const auto written = std::mismatch(page.begin(), page.end(), whole.begin()).first;
        return std::all_of(written, page.end(), [](uint8_t byte) { return byte == 0xFF; });
    }

    // The report says what the programmer in trouble for good holds, as
    // its store bears out.
    void expectToldWhatItHolds(char address, const QString& name, const Collection& made, const std::vector<uint8_t>& old,
                               const QString& report, const BankSetup& setup) const
    {
        const std::vector<uint8_t> erased(256, 0xFF);
        const std::vector<uint8_t> table = bank.page(address, 0);
        for (int channel = 0; channel < int(addresses.size()); ++channel) {
            const QString other = ownName(channel, setup);
            if (other != name && setup.chosen[size_t(channel)] && setup.letters[size_t(channel)] != 'P'
                && !report.contains(other + QStringLiteral(":\tleft out - ")))
                RC_ASSERT(report.contains(other + QStringLiteral(":\tchecked and good")));
        }
        if (report.contains(name + QStringLiteral(":\tchecked and good, not finished - "))) {
            // Read back whole before it fell silent as it was finished.
            RC_ASSERT(table == made.Data(0));
            RC_ASSERT(report.contains(QStringLiteral("Programmer ") + name
                                      + QStringLiteral(" holds the new projects, checked, but it was not finished")));
        } else if (report.contains(name + QStringLiteral(":\tunchecked - "))) {
            // Its project pages read back before its table went, perhaps.
            RC_ASSERT(report.contains(QStringLiteral("The new projects in programmer ") + name));
            RC_ASSERT(table == erased || table == made.Data(0));
        } else if (report.contains(QStringLiteral("Programmer ") + name + QStringLiteral(" now holds no projects"))) {
            RC_ASSERT(report.contains(name + QStringLiteral(":\tnot uploaded - ")));
            RC_ASSERT(table == erased);
        } else if (report.contains(QStringLiteral("Programmer ") + name
                                   + QStringLiteral(" holds the new projects unchecked, or only some or none of them if the new "
                                                    "project table"))) {
            // Silent as its new table was written, after every project page
            // read back: that table, whole or in part, or the erased one.
            RC_ASSERT(report.contains(name + QStringLiteral(":\tnot uploaded - ")));
            RC_ASSERT(halfWritten(table, made.Data(0)));
        } else {
            // In trouble before its erased table was read back: it may
            // still hold its old table, and then its old projects whole.
            RC_ASSERT(report.contains(QStringLiteral("Programmer ") + name
                                      + QStringLiteral(" holds its old projects, or none if the erasing")));
            RC_ASSERT(table == erased || table == collectionPage(old, 0));
        }
    }

    // The start-up project as the programmer keeps it: 0-based, low byte first.
    static std::vector<uint8_t> startupBytes(int startup) { return {uint8_t(startup > 0 ? startup - 1 : 0), 0}; }

    // A write of the programmer's start-up project: EEPROM 0x000A, high
    // byte first, then the project number.
    static bool isStartupWrite(const sim::Frame& frame, char address)
    {
        return frame.command == cmd::EEPROM_WRITE && frame.address == address && frame.data.size() == 4 && frame.data[0] == 0
            && frame.data[1] == 0x0A;
    }

    // The frames `isTry` picks, one at least, each had its request or its
    // reply spoilt on the line, or refused.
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

    // Every exchange of a command with the programmer before the first page
    // went out.
    bool everyOpeningTrySpoilt(char address, uint8_t command) const
    {
        const std::vector<sim::Frame> frames = bank.frames();
        const auto firstPage = std::find_if(frames.begin(), frames.end(),
                                            [](const sim::Frame& frame) { return frame.command == cmd::PAGE_WRITE; });
        const auto opening = size_t(firstPage - frames.begin());
        return everyTrySpoilt([address, command, opening](size_t at, const sim::Frame& frame) {
            return at < opening && frame.command == command && frame.address == address;
        });
    }

    // A bank: Kestro programmers of two types, perhaps one of a type the
    // collection does not suit, two or more chosen that take it, the line
    // raised or not, refusals or none, a clean line or one
    // with 1 % of each kind of fault.
    static BankSetup aBank()
    {
        BankSetup setup;
        for (char& letter : setup.letters)
            letter = *rc::gen::element('k', 'n');
        if (*rc::gen::inRange(0, 3) == 0)
            setup.letters[size_t(*rc::gen::inRange(0, 4))] = 'P';
        setup.raised = *rc::gen::arbitrary<bool>();
        if (!*rc::gen::arbitrary<bool>()) {
            setup.chosen = *rc::gen::suchThat(rc::gen::container<std::vector<bool>>(4, rc::gen::arbitrary<bool>()),
                                              [&](const std::vector<bool>& drawn) {
                                                  return std::count(drawn.begin(), drawn.end(), true) >= 2;
                                              });
        }
        // Two that take it at least: a silence with no other programmer of
        // the upload to ask is a lost line.
        const auto takers = [&] {
            int chosenTakers = 0;
            for (size_t at = 0; at < setup.chosen.size(); ++at)
                chosenTakers += setup.chosen[at] && setup.letters[at] != 'P';
            return chosenTakers;
        };
        for (size_t channel = 0; channel < setup.chosen.size() && takers() < 2; ++channel)
            setup.chosen[channel] = setup.chosen[channel] || setup.letters[channel] != 'P';
        if (*rc::gen::arbitrary<bool>()) {
            for (int refusing = *rc::gen::inRange(1, 3); refusing > 0; --refusing)
                setup.refusals[size_t(*rc::gen::inRange(0, 4))] = 0.03;
        }
        if (*rc::gen::arbitrary<bool>())
            setup.line = {0.01, 0.01, *rc::gen::arbitrary<uint32_t>(), 0.01};
        return setup;
    }

    // A trouble of the kind from the exchange of the command on, on a
    // chosen programmer of the bank that takes the collection.
    static Trouble aTrouble(const BankSetup& setup, Trouble::Kind kind, int command, int after, bool forGood)
    {
        Trouble trouble;
        trouble.kind = kind;
        trouble.channel = aTakingProgrammer(setup);
        trouble.command = command;
        trouble.after = after;
        trouble.forGood = forGood;
        return trouble;
    }

    // A chosen programmer of the bank that takes the collection.
    static int aTakingProgrammer(const BankSetup& setup)
    {
        // The filter outlives this call while a failing case shrinks.
        return *rc::gen::suchThat(rc::gen::inRange(0, 4), [chosen = setup.chosen, letters = setup.letters](int drawn) {
            return chosen[size_t(drawn)] && letters[size_t(drawn)] != 'P';
        });
    }

    // A collection of at least three pages of the programmers' type.
    static Collection aCollection()
    {
        return *rc::gen::suchThat(GenValid(6, 20, CollectionType), [](const Collection& c) { return c.Pages() >= 3; });
    }

    // Over generated collections and banks, the trouble the function draws;
    // the programmer in trouble refuses a share of its frames (0: as the
    // bank has it).
    void checkTroubles(std::function<Trouble(const Collection&, const BankSetup&)> troubleOf, int cases,
                       double troubledRefuses = 0)
    {
        CheckProperty(
            [this, troubleOf, troubledRefuses] {
                const Collection made = aCollection();
                BankSetup setup = aBank();
                const Trouble trouble = troubleOf(made, setup);
                if (troubledRefuses > 0)
                    setup.refusals[size_t(trouble.channel)] = troubledRefuses;
                uploadThrough(made, setup, trouble);
            },
            {.cases = cases, .maxSize = 100});
    }

    // An upload into all four programmers, with programmer 1's `steps`
    // scripted as the closing table goes out.
    QString uploadFaultingAtTheTable(const Collection& made, std::vector<sim::FaultSpec> steps, bool forGood)
    {
        onceDuringTheUpload([this] { return closingTableUnderWay(); }, [this, steps] { bank.scriptFaults('1', steps); });
        Trouble held;
        held.forGood = forGood;
        held.kind = Trouble::Kind::Silent;
        held.command = cmd::PAGE_READ;
        held.after = 1 << 20;
        return uploadThrough(made, BankSetup{}, held);
    }

    std::unique_ptr<BankClock> clock;
};

TEST_F(SilenceProperties, OneSilentInItsPageWritesCostsThatProgrammerAlone)
{
    // From its erase, any of its pages or its closing table on.
    checkTroubles(
        [](const Collection& made, const BankSetup& setup) {
            const int after = *rc::gen::inRange(0, made.Pages() + 1);
            return aTrouble(setup, Trouble::Kind::SilentAtPageWrite, cmd::PAGE_WRITE, after, *rc::gen::arbitrary<bool>());
        },
        5);
}

TEST_F(SilenceProperties, OneSilentAsItsPagesAreReadBackCostsThatProgrammerAlone)
{
    // After its erased table was read back: its pages before its table
    // goes, then that table in the check.
    checkTroubles(
        [](const Collection& made, const BankSetup& setup) {
            const int after = *rc::gen::inRange(1, made.Pages() + 1);
            return aTrouble(setup, Trouble::Kind::Silent, cmd::PAGE_READ, after, *rc::gen::arbitrary<bool>());
        },
        5);
}

// A programmer that refuses a tenth of its frames falls silent for good as
// the check begins, once its table went: a page it refused was sent again
// and read back before that table, so the table names no page it lacks.
TEST_F(SilenceProperties, ARefusedPageNeverLiesUnderTheTableOfOneSilentAfterIt)
{
    checkTroubles(
        [](const Collection&, const BankSetup& setup) {
            // The resets before the upload's pages and before the check.
            return aTrouble(setup, Trouble::Kind::Silent, cmd::RESET_QVR, 1, true);
        },
        3, 0.1);
}

TEST_F(SilenceProperties, OneRestartingFromItsPowerOnStateAtAnyExchangeCostsThatProgrammerAlone)
{
    checkTroubles(
        [](const Collection& made, const BankSetup& setup) {
            const int pages = made.Pages();
            // The exchange, and how many of its kind go before it.
            const auto [command, last] = *rc::gen::element(
                std::pair<int, int>{cmd::PAGE_WRITE, pages}, std::pair<int, int>{cmd::PAGE_READ, pages},
                std::pair<int, int>{cmd::SYSTEM_STATUS, 2 * pages}, std::pair<int, int>{cmd::EEPROM_WRITE, 8},
                std::pair<int, int>{cmd::RESET_QVR, 2}, std::pair<int, int>{cmd::REBOOT_ME, 0});
            // Its first status the raise of the line's rate asks of the
            // first programmer, which is not the upload's yet.
            const int after = *rc::gen::inRange(command == cmd::SYSTEM_STATUS ? 1 : 0, last + 1);
            Trouble trouble = aTrouble(setup, Trouble::Kind::Restarted, command, after, *rc::gen::arbitrary<bool>());
            trouble.bytes = command == cmd::PAGE_WRITE ? *rc::gen::inRange(0, 257) : 0;
            RC_TAG(TQVRComs::GetCommandName(uint8_t(command)).toStdString());
            return trouble;
        },
        4);
}

TEST_F(SilenceProperties, OneSilentAsItIsFinishedIsWaitedForAndFinished)
{
    // At its start-up write, its EEPROM table clear or its closing reset.
    checkTroubles(
        [](const Collection&, const BankSetup& setup) {
            const auto [command, first, last] = *rc::gen::element(std::tuple<int, int, int>{cmd::EEPROM_WRITE, 0, 8},
                                                                  std::tuple<int, int, int>{cmd::RESET_QVR, 2, 2});
            const int after = *rc::gen::inRange(first, last + 1);
            return aTrouble(setup, Trouble::Kind::Silent, command, after, *rc::gen::arbitrary<bool>());
        },
        3);
}

// While programmer 1 is silent for good in the check, the line spoils
// exchanges of programmer 4, the only other one: it is asked again, and
// checked whole, not given up with the line.
TEST_F(SilenceProperties, TheOnlyOtherProgrammersSpoiltExchangesDoNotGiveTheLineUp)
{
    CheckProperty(
        [&] {
            const Collection made = aCollection();
            // Each has its erased table and its project pages read back in
            // the upload: the check reads its new table alone.
            const struct {
                const char* what;
                std::vector<sim::FaultSpec> spoilt;
            } cases[] = {
                // Programmer 4's reading of its table and the status asked
                // after it get no reply, and with the other programmer
                // silent that tells nothing of the line.
                {"a page reading cut off, then the status asked after it damaged",
                 {{sim::Fault::CutOff, 1, 0, 0, cmd::PAGE_READ, made.Pages()},
                  {sim::Fault::DamagedRequest, 1, 0, 0, cmd::SYSTEM_STATUS}}},
                // From the reset that begins the check: the status asked
                // with it goes through, then the askings whether it
                // answers. A reply cut short is a reply.
                {"the first asking's reply lost, the second's cut short",
                 {{sim::Fault::Delay, 1, 0, 0, cmd::RESET_QVR, 1},
                  {sim::Fault::Silence, 1, 0, 0, cmd::SYSTEM_STATUS, 1},
                  {sim::Fault::CutOff, 1, 3, 0, cmd::SYSTEM_STATUS}}},
            };
            BankSetup setup;
            setup.chosen = {true, false, false, true};
            Trouble silentInTheCheck;
            silentInTheCheck.kind = Trouble::Kind::Silent;
            silentInTheCheck.command = cmd::PAGE_READ;
            silentInTheCheck.after = made.Pages();
            silentInTheCheck.forGood = true;
            for (const auto& spoilt : cases) {
                RC_LOG() << spoilt.what << "\n";
                uploadThrough(made, setup, silentInTheCheck, {{'4', spoilt.spoilt}});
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
            const Collection made = aCollection();
            TfFendrel& fendrel = wizard();
            fendrel.Script->StateWaitLimitMs = 500;
            // Back as the wait begins, which the wizard shows; its next
            // status request then comes damaged.
            onceDuringTheUpload([&] { return fendrel.labCurrentAction->text().contains(QStringLiteral("Waiting for programmer")); },
                                [this] {
                                    bank.setSilent('1', false);
                                    bank.scriptFaults('1', {{sim::Fault::DamagedRequest, 1, 0, 0, cmd::SYSTEM_STATUS}});
                                });
            BankSetup setup;
            setup.chosen = {true, false, true, true};
            // The silence is scripted here.
            Trouble none;
            none.channel = 2;
            uploadThrough(made, setup, none, {{'1', {{sim::Fault::Unplugged, 1, 0, ForGoodMs, cmd::PAGE_WRITE}}}});
            bank.setSilent('1', false);
            fendrel.Script->StateWaitLimitMs = StateWaitMs;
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
            const Collection made = aCollection();
            const QString report = uploadFaultingAtTheTable(made, silentAsTheTableIsReadBack(ForGoodMs), true);
            RC_ASSERT(report.contains(QStringLiteral("Programmer Kestro Series I/II-1 @address:1 holds the new projects "
                                                     "unchecked, or only some or none of them if the new project table did "
                                                     "not go in whole: it stopped answering as that table was written.\n")));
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
            const Collection made = aCollection();
            // The status that tells the closing table went in goes through,
            // then the check's three are lost; the catch-up checks its
            // table and then its pages.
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

}  // namespace
