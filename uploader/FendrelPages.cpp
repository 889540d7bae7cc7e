// The page exchanges of a transfer: a page written to one programmer or to
// all of them and taken by each, a page read back (and, after an upload,
// written again to that programmer alone until it reads back as sent), and
// the question whether any programmer still answers at all.
#include "Fendrel.h"

#include "link/LinkSettingsGuard.h"
#include "link/QVRCommands.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int RecordSize = PageRecord::Size;
constexpr int NoReply = TQVRComs::ErrTimeout;  // a programmer that did not answer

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

bool TfFendrel::NoProgrammerAnswers(int silent)
{
    std::vector<int> asked{silent};
    for (int channel = 0; channel < Script->iNumQVR; ++channel)
        if (channel != silent && Involved(channel))
            asked.push_back(channel);
    for (const int channel : asked) {
        if (CancelRequested || Script->GetSystemStatus(channel, false))
            return false;
    }
    return true;
}

TfFendrel::PageOutcome TfFendrel::TookPage(int channel)
{
    Script->Coms->SetOpen(true);
    const TZorq& tile = *Script->StatusPanels[channel];
    if (!Script->GetSystemStatus(channel, false)) {
        // A status that has to be asked again leaves the page in doubt:
        // after a spoilt reply the link clears the programmer's comms
        // error, which may have been the one the page left.
        if (tile.GetCommsErrorStatus() == NoReply && NoProgrammerAnswers(channel))
            return PageOutcome::LineLost;
        return CancelRequested ? PageOutcome::Stopped : PageOutcome::Failed;
    }
    // A comms error: the page reached the programmer damaged and it threw
    // the page away.
    if (tile.GetCommsErrorStatus() != 0)
        return PageOutcome::Failed;
    return tile.GetSystemErrorStatus() != 0 ? PageOutcome::Refused : PageOutcome::Done;
}

bool TfFendrel::CheckedAfterWrite(int channel) const
{
    return radBroadcast->isChecked() || RowSelected(channel);
}

void TfFendrel::ClearPendingCommsErrors()
{
    // Reading a status clears the comms error it shows; a programmer is
    // clean once a reading shows none.
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!CheckedAfterWrite(channel))
            continue;
        for (int asked = 0; asked < Script->Coms->Attempts && !CancelRequested; ++asked)
            if (Script->GetSystemStatus(channel, false) && Script->StatusPanels[channel]->GetCommsErrorStatus() == 0)
                break;
    }
}

TfFendrel::PageOutcome TfFendrel::WritePage(char address, const PagePayload& payload, int& sent, QString& message)
{
    TQVRComs& link = *Script->Coms;
    for (int attempt = 1;; ++attempt) {
        link.SendMessageA(address, cmd::PAGE_WRITE, payload);
        ++sent;
        if (address == TQVRComs::BroadcastAddress) {
            link.DelayTicks(1, true);
        } else {
            std::array<uint8_t, TQVRComs::BufferSize> reply{};
            uint8_t error = 0;
            link.GetResponse(address, reply, error);
        }
        int failing = -1;
        PageOutcome outcome = PageOutcome::Done;
        for (int channel = 0; channel < Script->iNumQVR && outcome == PageOutcome::Done; ++channel) {
            if (CheckedAfterWrite(channel)) {
                outcome = TookPage(channel);
                failing = channel;
            }
        }
        if (outcome == PageOutcome::Done || outcome == PageOutcome::Stopped)
            return outcome;
        if (outcome == PageOutcome::LineLost) {
            message = Script->LineLostMessage() + QLatin1Char('!');
            return outcome;
        }
        const TZorq& tile = *Script->StatusPanels[failing];
        const bool last = attempt >= link.Attempts;
        if (last) {
            message = tile.GetCurrentStatusCaption() + QStringLiteral(" - ") + tile.GetCurrentErrorMessage()
                + (tile.GetSystemErrorStatus() != 0 ? QStringLiteral("!\nFailed to Write page to attached programmer ")
                                                    : QStringLiteral("!\nFailed to Communicate to attached programmer "))
                + tile.GetMachineName() + QStringLiteral(".\n") + QStringLiteral("Tried to upload %1 times.").arg(sent);
        } else if (tile.GetCommsErrorStatus() != NoReply) {
            uint8_t error = 0;
            link.WaitForAck(cmd::RESET_ERRORS, tile.AddressChar(), {}, error);
        }
        // A comms error left by a frame since a programmer's last reading
        // (the reset above, the page at the programmers not yet asked) would
        // fail the next sending of the page as well, though it went in.
        ClearPendingCommsErrors();
        if (last)
            return outcome;
    }
}

TfFendrel::PageOutcome TfFendrel::CheckPage(int channel, int page, const PagePayload& expected, bool rewrite,
                                            StoreCheck& found)
{
    TQVRComs& link = *Script->Coms;
    TZorq& tile = *Script->StatusPanels[channel];
    const char address = tile.AddressChar();
    const std::array<uint8_t, 2> number{static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page & 0xFF)};
    // After an upload: the first reading, then a writing and a reading for
    // each of the link's attempts.
    const int readings = rewrite ? link.Attempts + 1 : link.Attempts;
    // The last writing of the page went in with good replies.
    bool wentIn = false;
    for (int reading = 1;; ++reading) {
        std::array<uint8_t, PageRecord::DataSize> data{};
        uint8_t error = 0;
        bool read = false;
        {
            // One try a reading: a silent programmer is found out at once.
            const LinkSettingsGuard oneTry(link);
            link.Attempts = 1;
            read = link.WaitForData(cmd::PAGE_READ, address, number, data, PageRecord::DataSize, error);
        }
        const auto differs = std::mismatch(data.begin(), data.end(), expected.begin()).first;
        if (read && differs == data.end())
            return PageOutcome::Done;
        if (!read && error == NoReply && NoProgrammerAnswers(channel))
            return PageOutcome::LineLost;
        if (CancelRequested)
            return PageOutcome::Stopped;
        if (reading >= readings) {
            found.page = page;
            if (read) {
                found.state = StoreCheck::State::Bad;
                found.flash = rewrite && wentIn;
                found.finding = QString::asprintf("Data verify error at byte %d of Page %d", int(differs - data.begin()), page);
            } else {
                tile.SetCommsErrorStatus(error);
                found.state = StoreCheck::State::Unchecked;
                found.finding = QStringLiteral("Page %1 could not be read: ").arg(page) + tile.GetCurrentStatusCaption()
                    + QStringLiteral(" - ") + tile.GetCurrentErrorMessage();
            }
            return PageOutcome::Failed;
        }
        if (!rewrite)
            continue;
        link.SendMessageA(address, cmd::PAGE_WRITE, expected);
        std::array<uint8_t, TQVRComs::BufferSize> reply{};
        link.GetResponse(address, reply, error);
        const PageOutcome taken = TookPage(channel);
        if (taken == PageOutcome::LineLost || taken == PageOutcome::Stopped)
            return taken;
        wentIn = taken == PageOutcome::Done || taken == PageOutcome::Refused;
        if (taken == PageOutcome::Refused)
            link.WaitForAck(cmd::RESET_ERRORS, address, {}, error);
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
