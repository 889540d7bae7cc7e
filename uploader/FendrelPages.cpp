// The page exchanges of a transfer: a page written to one programmer or to
// all of them and taken by each (sent again to each that has not, or that
// refused it, alone), a page read back (read again when it did not come,
// and, after an upload, written again to that programmer alone until it
// reads back as sent), every project page read back before a programmer's
// table goes, and after a programmer gave no reply, the question whether
// it, or any programmer, still answers at all. Each exchange is tried once and
// nothing waits after a spoilt one, so a fault on the line costs at most
// one time-out and the exchange that asks again.
#include "Fendrel.h"

#include "link/LinkSettingsGuard.h"
#include "link/QVRCommands.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int RecordSize = PageRecord::Size;
constexpr int NoReply = TQVRComs::ErrTimeout;  // a programmer that did not answer
constexpr int StatusSize = 4;

// The programmer keeps its project table in EEPROM from 0x100 on, in
// blocks 128 bytes apart.
constexpr int ProjectTableAt = 0x100;
constexpr int ProjectTableBlocks = 8;
constexpr int ProjectTableStride = 128;
constexpr int ProjectTableBytes = 16;

}  // namespace

bool TfFendrel::CheckProgrammerStatus(int channel)
{
    Script->Coms->SetOpen(true);
    return Script->GetSystemStatusRetried(channel) && Script->StatusPanels[channel]->GetSystemErrorStatus() == 0;
}

void TfFendrel::FillPage(PagePayload& payload, int offset) const
{
    int page = 0;
    if (offset < 0) {
        payload.fill(0xFF);
    } else {
        // One project reads from its own image, which puts it at page 1;
        // offset 0 is the image's own allocation table.
        const bool single = !radAllFiles->isChecked();
        const int at = single && offset != 0 ? offset - SingleImage.offset : offset;
        const uint8_t* record = (single ? SingleImage.bytes.data() : Collection.body.data()) + at;
        std::copy(record, record + PageRecord::DataSize, payload.begin());
        page = at / RecordSize;
    }
    payload[PageRecord::DataSize] = static_cast<uint8_t>(page >> 8);
    payload[PageRecord::DataSize + 1] = static_cast<uint8_t>(page & 0xFF);
}

bool TfFendrel::ExchangeOnce(char address, uint8_t command, std::span<const uint8_t> data, std::span<uint8_t> reply,
                             int expected, uint8_t& error)
{
    TQVRComs& link = *Script->Coms;
    link.SetOpen(true);
    if (!link.SendMessageA(address, command, data)) {
        error = TQVRComs::ErrBadLength;
        return false;
    }
    return link.GetResponse(address, reply, error, expected) == expected && error == TQVRComs::ErrNone;
}

bool TfFendrel::AskStatus(int channel)
{
    TZorq& tile = *Script->StatusPanels[channel];
    std::array<uint8_t, TQVRComs::BufferSize> reply{};
    uint8_t error = 0;
    if (!ExchangeOnce(tile.AddressChar(), cmd::SYSTEM_STATUS, {}, reply, StatusSize, error)) {
        tile.SetCommsErrorStatus(error);
        return false;
    }
    tile.SetCommsErrorStatus(reply[0]);
    tile.SetSystemErrorStatus(reply[1]);
    tile.SetSystemStatus(reply[2]);
    // A request the programmer got damaged stays noted until cleared: one
    // exchange, so the next status tells of the next page alone.
    if (reply[0] != 0) {
        const LinkSettingsGuard oneTry(*Script->Coms);
        Script->Coms->Attempts = 1;
        Script->Coms->WaitForAck(cmd::CLEAR_COMMS_ERRORS, tile.AddressChar(), {}, error);
    }
    return true;
}

TfFendrel::PageOutcome TfFendrel::AskAfterNoReply(int channel)
{
    if (CancelRequested)
        return PageOutcome::Stopped;
    if (Answers(channel))
        return PageOutcome::Failed;
    return SilentAlone(channel);
}

bool TfFendrel::Answers(int channel)
{
    // Any reply, even one the line spoilt, shows a programmer that answers.
    return AskStatus(channel) || !GaveNoReply(channel, Script->StatusPanels[channel]->GetCommsErrorStatus());
}

bool TfFendrel::GaveNoReply(int channel, uint8_t error) const
{
    return error == NoReply && Script->Coms->UnansweredReceives(Script->StatusPanels[channel]->AddressChar()) > 0;
}

TfFendrel::PageOutcome TfFendrel::SilentAlone(int channel)
{
    // Caught up alone, it has no other programmer of the operation to tell
    // the line by: it is silent again, as it was before, and waited for again.
    if (AloneChannel >= 0)
        return PageOutcome::Silent;
    std::vector<int> others;
    for (int other = 0; other < Script->iNumQVR; ++other)
        if (other != channel && Involved(other))
            others.push_back(other);
    // Each other programmer is asked once; a single other one twice, so
    // that one reply lost on a noisy line does not pass for a lost line.
    const size_t askings = others.size() == 1 ? 2 : others.size();
    for (size_t asking = 0; asking < askings; ++asking) {
        if (CancelRequested)
            return PageOutcome::Stopped;
        if (Answers(others[asking % others.size()]))
            return PageOutcome::Silent;
    }
    // The others may all be silent themselves, which tells nothing of the
    // line: before the line is given up, the programmer is asked once
    // more, so that its reply and its status both spoilt on a noisy line
    // do not pass for a lost line.
    if (CancelRequested)
        return PageOutcome::Stopped;
    if (Answers(channel))
        return PageOutcome::Failed;
    return PageOutcome::LineLost;
}

TfFendrel::WriteReply TfFendrel::SendPage(char address, const PagePayload& payload)
{
    TQVRComs& link = *Script->Coms;
    const int page = payload[PageRecord::DataSize] << 8 | payload[PageRecord::DataSize + 1];
    // Whatever it held of the page before, it is read back again.
    for (int channel = 0; channel < Script->iNumQVR; ++channel)
        if (address == TQVRComs::BroadcastAddress || Script->StatusPanels[channel]->AddressChar() == address)
            Outcomes[size_t(channel)].readBack.remove(page);
    link.SendMessageA(address, cmd::PAGE_WRITE, payload);
    if (address == TQVRComs::BroadcastAddress) {
        link.DelayTicks(1, true);
        return WriteReply::ToAll;
    }
    std::array<uint8_t, TQVRComs::BufferSize> reply{};
    uint8_t error = 0;
    const int count = link.GetResponse(address, reply, error, 1);
    if (error != TQVRComs::ErrNone || count != 1)
        return WriteReply::Unclear;
    return reply[0] == TQVRComs::Ack ? WriteReply::Taken : reply[0] == TQVRComs::Nak ? WriteReply::Refused : WriteReply::Unclear;
}

TfFendrel::PageOutcome TfFendrel::TookPage(int channel, const PagePayload& payload, WriteReply reply)
{
    // A programmer that refused the page carried nothing out: the page is
    // sent again, as a lost one is.
    if (reply == WriteReply::Refused)
        return PageOutcome::NotTaken;
    const TZorq& tile = *Script->StatusPanels[channel];
    // A damaged page leaves comms error 14 in the programmer until it is
    // cleared, so the first clean status after it tells: a reply the line
    // spoilt changes nothing in the programmer. But a status request the
    // line damaged leaves the same error: then only the page itself, read
    // back, tells whether it went in. So does it after a page to its own
    // address that got no clean answer: a refusal whose answer the line
    // spoilt, or a programmer that restarted, leaves a clean status too. A
    // programmer that gives no reply is asked once more: one reply lost on
    // the line is no silence.
    bool answered = false;
    for (int asked = 0; asked < 2; ++asked) {
        if (CancelRequested)
            return PageOutcome::Stopped;
        if (AskStatus(channel)) {
            if (tile.GetSystemErrorStatus() != 0)
                return PageOutcome::Refused;
            if (tile.GetCommsErrorStatus() == 0 && reply != WriteReply::Unclear)
                return PageOutcome::Done;
            return ReadBack(channel, payload);
        }
        answered = answered || !GaveNoReply(channel, tile.GetCommsErrorStatus());
    }
    // Two replies spoilt: it answers, but only the page tells.
    return answered ? ReadBack(channel, payload) : SilentAlone(channel);
}

TfFendrel::PageOutcome TfFendrel::ReadBack(int channel, const PagePayload& payload)
{
    TZorq& tile = *Script->StatusPanels[channel];
    const std::array<uint8_t, 2> number{payload[PageRecord::DataSize], payload[PageRecord::DataSize + 1]};
    std::array<uint8_t, TQVRComs::BufferSize> data{};
    uint8_t error = 0;
    if (ExchangeOnce(tile.AddressChar(), cmd::PAGE_READ, number, data, PageRecord::DataSize, error)) {
        if (!std::equal(payload.begin(), payload.begin() + PageRecord::DataSize, data.begin()))
            return PageOutcome::Failed;
        Outcomes[size_t(channel)].readBack.insert(number[0] << 8 | number[1]);
        return PageOutcome::Done;
    }
    tile.SetCommsErrorStatus(error);
    return error == NoReply ? AskAfterNoReply(channel) : PageOutcome::Failed;
}

TfFendrel::PageOutcome TfFendrel::WritePage(char address, const PagePayload& payload, PageSendings& sendings,
                                            QString& lineLost)
{
    TQVRComs& link = *Script->Coms;
    // The first sending goes where the pass sends its pages: to every
    // programmer at once, or to one. Afterwards the page goes again only
    // to each programmer that has not taken it, at its own address: a
    // page every other programmer holds is not sent to them again.
    const bool first = !sendings.started;
    WriteReply firstReply = WriteReply::ToAll;
    if (first) {
        for (int channel = 0; channel < Script->iNumQVR; ++channel) {
            sendings.pending[size_t(channel)] = Chosen(channel) && !SetAside(channel)
                && (address == TQVRComs::BroadcastAddress || Script->StatusPanels[channel]->AddressChar() == address);
        }
        sendings.started = true;
        // A programmer set aside is sent nothing more.
        if (std::none_of(sendings.pending.begin(), sendings.pending.end(), [](bool pending) { return pending; }))
            return PageOutcome::Done;
        firstReply = SendPage(address, payload);
    }
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!sendings.pending[size_t(channel)])
            continue;
        const char own = Script->StatusPanels[channel]->AddressChar();
        WriteReply reply = firstReply;
        if (!first) {
            // One that said it failed has its errors reset first.
            if (sendings.silentInRow[size_t(channel)] == 0) {
                uint8_t error = 0;
                link.WaitForAck(cmd::RESET_ERRORS, own, {}, error);
            }
            reply = SendPage(own, payload);
        }
        ++sendings.sentTo[size_t(channel)];
        // Every programmer is asked, whatever those before it answered, so
        // a fault on one's reply never hides another's silence.
        const PageOutcome outcome = TookPage(channel, payload, reply);
        if (outcome == PageOutcome::Stopped)
            return outcome;
        if (outcome == PageOutcome::LineLost) {
            lineLost = Script->LineLostMessage() + QLatin1Char('!');
            return outcome;
        }
        int& silent = sendings.silentInRow[size_t(channel)];
        silent = outcome == PageOutcome::Silent ? silent + 1 : 0;
        sendings.pending[size_t(channel)] = outcome != PageOutcome::Done;
        // A programmer is named only after its own tries: silent on the
        // link's attempts of sendings in a row while others answer (more
        // would only cost their time-outs), or the link's attempts squared
        // of sendings that did not go in.
        const bool named = silent >= link.Attempts
            || (outcome != PageOutcome::Done && sendings.sentTo[size_t(channel)] >= link.Attempts * link.Attempts);
        // It leaves the upload; the others go on. A silent one is waited
        // for once they are done.
        if (named) {
            const TZorq& tile = *Script->StatusPanels[channel];
            const QString why = (outcome == PageOutcome::NotTaken
                                     ? QStringLiteral("Programmer ") + MachineName(channel) + QStringLiteral(" refused the page.\n")
                                     : tile.GetCurrentStatusCaption() + QStringLiteral(" - ") + tile.GetCurrentErrorMessage()
                                         + (tile.GetSystemErrorStatus() != 0
                                                ? QStringLiteral("!\nFailed to Write page to attached programmer ")
                                                : QStringLiteral("!\nFailed to Communicate to attached programmer "))
                                         + MachineName(channel) + QStringLiteral(".\n"))
                + QStringLiteral("Tried to upload %1 times.").arg(sendings.sentTo[size_t(channel)]);
            SetAsideProgrammer(channel, StoreCheck::State::NotUploaded, why, outcome == PageOutcome::Silent);
            Outcomes[size_t(channel)].silentAtTable = sendings.closingTable && outcome == PageOutcome::Silent;
            sendings.pending[size_t(channel)] = false;
        }
    }
    const bool taken = std::none_of(sendings.pending.begin(), sendings.pending.end(), [](bool pending) { return pending; });
    return taken ? PageOutcome::Done : PageOutcome::Again;
}

TfFendrel::PageOutcome TfFendrel::CheckPage(int channel, int page, const PagePayload& expected, bool rewrite,
                                            StoreCheck& found)
{
    TQVRComs& link = *Script->Coms;
    TZorq& tile = *Script->StatusPanels[channel];
    const char address = tile.AddressChar();
    const std::array<uint8_t, 2> number{static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page & 0xFF)};
    const int tries = link.Attempts;
    int unread = 0;
    int differing = 0;
    int writings = 0;
    // Readings in a row that got no reply while the programmer did not
    // answer its status either.
    int silentReadings = 0;
    // The page's history: a writing went in to this programmer alone with
    // good replies, and a reading after it still came back different.
    bool wentIn = false;
    bool differsAfterWentIn = false;
    for (;;) {
        std::array<uint8_t, TQVRComs::BufferSize> data{};
        uint8_t error = 0;
        // One try a reading: a silent programmer is found out at once.
        const bool read = ExchangeOnce(address, cmd::PAGE_READ, number, data, PageRecord::DataSize, error);
        const auto differs = std::mismatch(data.begin(), data.begin() + PageRecord::DataSize, expected.begin()).first;
        if (read && differs == data.begin() + PageRecord::DataSize) {
            Outcomes[size_t(channel)].readBack.insert(page);
            return PageOutcome::Done;
        }
        // What the programmer's answers showed after this reading (and writing).
        PageOutcome heard = PageOutcome::Done;
        if (read) {
            differsAfterWentIn = differsAfterWentIn || wentIn;
            found.page = page;
            found.flash = differsAfterWentIn;
            found.finding = QString::asprintf("Data verify error at byte %d of Page %d", int(differs - data.begin()), page);
            if (rewrite ? writings >= tries : ++differing >= tries)
                return PageOutcome::Failed;
            if (rewrite) {
                ++writings;
                heard = TookPage(channel, expected, SendPage(address, expected));
                // A page it refused never reached its flash, which it tells nothing of.
                wentIn = wentIn || heard == PageOutcome::Done || heard == PageOutcome::Refused;
                if (heard == PageOutcome::Refused)
                    link.WaitForAck(cmd::RESET_ERRORS, address, {}, error);
            }
        } else {
            // A reply that brought no page, or none at all.
            tile.SetCommsErrorStatus(error);
            found.unreadReason = QStringLiteral("Verify Error to attached programmer ") + MachineName(channel)
                + QStringLiteral(".\n")
                + (error == TQVRComs::ErrNone
                       ? QStringLiteral("The programmer answered without the page.")
                       : tile.GetCurrentStatusCaption() + QStringLiteral(" - ") + tile.GetCurrentErrorMessage());
            if (error == NoReply)
                heard = AskAfterNoReply(channel);
        }
        if (heard == PageOutcome::LineLost || heard == PageOutcome::Stopped)
            return heard;
        silentReadings = heard == PageOutcome::Silent ? silentReadings + 1 : 0;
        if (silentReadings >= tries)
            return PageOutcome::Silent;
        if (!read && ++unread >= tries * tries)
            return PageOutcome::Unread;
        if (CancelRequested)
            return PageOutcome::Stopped;
    }
}

bool TfFendrel::ClearAllocationTable(int channel)
{
    const char address = Script->StatusPanels[channel]->AddressChar();
    for (int block = 0; block < ProjectTableBlocks; ++block) {
        std::array<uint8_t, 2 + ProjectTableBytes> data;
        data.fill(0xFF);
        const int at = ProjectTableAt + ProjectTableStride * block;
        data[0] = static_cast<uint8_t>(at >> 8);
        data[1] = static_cast<uint8_t>(at & 0xFF);
        uint8_t error = 0;
        if (!Script->Coms->WaitForAck(cmd::EEPROM_WRITE, address, data, error))
            return false;
    }
    return true;
}

TfFendrel::PageOutcome TfFendrel::ConfirmPagesBeforeTable(int only, const std::vector<int>& offsets)
{
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!Involved(channel) || (only >= 0 && channel != only))
            continue;
        StoreCheck& outcome = Outcomes[size_t(channel)];
        labCurrentProg->setText(QStringLiteral("Programmer(s):\t") + MachineName(channel));
        for (const int offset : offsets) {
            PagePayload payload{};
            FillPage(payload, offset);
            const int page = payload[PageRecord::DataSize] << 8 | payload[PageRecord::DataSize + 1];
            if (outcome.readBack.contains(page))
                continue;
            StoreCheck found;
            const PageOutcome read = CheckPage(channel, page, payload, true, found);
            if (read == PageOutcome::Done)
                continue;
            if (read == PageOutcome::Stopped || read == PageOutcome::LineLost)
                return read;
            // Without the table its store names no project, never one whose
            // pages did not all go in.
            if (read == PageOutcome::Failed) {
                SetAsideProgrammer(channel, StoreCheck::State::NotUploaded, QStringLiteral("bad - ") + found.finding, false);
                outcome.page = found.page;
                outcome.flash = found.flash;
            } else {
                const QString at = read == PageOutcome::Silent ? QStringLiteral("it stopped answering as page %1 was read back: ")
                                                               : QStringLiteral("page %1 could not be read back: ");
                SetAsideProgrammer(channel, StoreCheck::State::NotUploaded, at.arg(page) + found.unreadReason,
                                   read == PageOutcome::Silent);
            }
            break;
        }
    }
    return PageOutcome::Done;
}
