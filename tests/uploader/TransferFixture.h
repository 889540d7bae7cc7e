#pragma once
// The uploader on the upload page of a simulated bank of three programmers
// with a three-project collection: what each store holds afterwards and
// which page writes went out.
#include "UploaderFixture.h"

#include "BankClock.h"

#include "link/QVRCommands.h"

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class TransferTest : public UploaderTest {
protected:
    void SetUp() override
    {
        UploaderTest::SetUp();
        for (char address : addresses)
            bank.addProgrammer(address);
    }

    QString port() const { return QString::fromStdString(bank.portPath()); }

    // The wizard as the manager's "Upload Project" starts it: the line's
    // programmers, the collection, straight to the upload page.
    TfFendrel& startOnUploadPage(const QString& collection, QStringList more = {})
    {
        more << writeProgrammerList(port(), addresses) << collection << QStringLiteral("/SHOWMIN")
             << QStringLiteral("/TIMEOUT=1000") << QStringLiteral("/RETRY=3");
        TfFendrel& fendrel = start(more);
        fendrel.FirmwareRestartMs = 0;
        EXPECT_EQ(fendrel.pcWizardSheets->ActivePage(), fendrel.tsProgram);
        return fendrel;
    }

    // The same where the line loses or spoils replies: each costs the link's
    // time-out, and a short one keeps the test short, on a clock that runs
    // only while the bank is idle, so a loaded machine's late reply never
    // counts as lost.
    TfFendrel& startOnUploadPageWithShortTimeOuts(const QString& collection)
    {
        bankClock_.emplace(bank);
        return startOnUploadPage(collection, {QStringLiteral("/TIMEOUT=100")});
    }

    // The wizard shown and active, so that the operator's keys and close
    // requests reach it.
    static void showToTheOperator(TfFendrel& fendrel)
    {
        fendrel.show();
        QApplication::setActiveWindow(&fendrel);
    }

    // "Upload and Verify" pressed once more, with the frames and message
    // boxes of what went before cleared: the boxes this upload showed.
    QStringList uploadAgain(TfFendrel& fendrel)
    {
        bank.clearFrames();
        takeShown();
        fendrel.btnBothClick();
        return takeShown();
    }

    // Page p of a collection file: its 256 data bytes.
    static std::vector<uint8_t> collectionPage(const std::vector<uint8_t>& file, int page)
    {
        const auto at = file.begin() + UploaderCollection::HeaderSize + page * PageRecord::Size;
        return {at, at + PageRecord::DataSize};
    }
    static int collectionPages(const std::vector<uint8_t>& file)
    {
        return static_cast<int>((file.size() - UploaderCollection::HeaderSize) / PageRecord::Size);
    }

    void expectEveryStoreLikeTheCollection() const
    {
        for (char address : addresses)
            for (int page = 0; page < collectionPages(file); ++page)
                ASSERT_EQ(bank.page(address, static_cast<uint16_t>(page)), collectionPage(file, page))
                    << "programmer " << address << " page " << page;
    }

    // Runs `action` once, as soon as `when` holds, while the upload runs:
    // the link's waits keep the form's timers running.
    void onceDuringTheUpload(std::function<bool()> when, std::function<void()> action)
    {
        watcher = std::make_unique<QTimer>();
        QObject::connect(watcher.get(), &QTimer::timeout, [this, when = std::move(when), action = std::move(action)] {
            if (when()) {
                watcher->stop();
                action();
            }
        });
        watcher->start(1);
    }

    // The upload page shows the closing table under way: it goes out next,
    // or has gone and is being asked about.
    bool closingTableUnderWay() const
    {
        return form && form->labCurrentAction->text().endsWith(QStringLiteral("Uploading"))
            && form->labCurrentProj->text() == QStringLiteral("Project:\tFile Allocation Table");
    }

    // One programmer's faults, scripted as the closing table goes out: the
    // table goes in, but the status request after it comes damaged, and the
    // programmer falls silent for `ms` as the table is read back.
    static std::vector<sim::FaultSpec> silentAsTheTableIsReadBack(int ms)
    {
        return {{sim::Fault::DamagedRequest, 1, 0, 0, cmd::SYSTEM_STATUS}, {sim::Fault::Unplugged, 1, 0, ms, cmd::PAGE_READ}};
    }

    int pageWrites(char address, int page) const
    {
        int writes = 0;
        for (const sim::Frame& frame : bank.frames())
            if (frame.command == cmd::PAGE_WRITE && frame.address == address && frame.data.size() == 258
                && (frame.data[256] << 8 | frame.data[257]) == page)
                ++writes;
        return writes;
    }

    std::string addresses = "123";
    sim::Bank bank;
    // Set by startOnUploadPageWithShortTimeOuts; ends before the bank.
    std::optional<BankClock> bankClock_;
    // onceDuringTheUpload's; ends before the bank.
    std::unique_ptr<QTimer> watcher;
    const std::vector<uint8_t> file = sim::collectionFile(
        {makeProject("Blinky", ptQVR, 3), makeProject("Sensor", ptQVR, 2), makeProject("Boot", ptQVR, 4)});
};
