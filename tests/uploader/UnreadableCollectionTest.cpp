// A collection that cannot be read, by every way it can come in: named on
// the command line, with "/SHOWMIN", in download mode, or chosen by Browse.
// It is refused with its reason, the upload page is never reached, and
// nothing goes to the programmers, not even when the upload buttons are
// pressed all the same.
#include "TransferFixture.h"

#include "WizardWalk.h"

#include <QDir>
#include <QFileDialog>
#include <functional>

namespace {

class UnreadableCollectionTest : public TransferTest {
protected:
    // Frames that would change a programmer's store or its line rate.
    int storeChangingFrames() const
    {
        int frames = 0;
        for (const sim::Frame& frame : bank.frames())
            if (frame.command == cmd::PAGE_WRITE || frame.command == cmd::EEPROM_WRITE
                || frame.command == cmd::CHANGE_BAUD_RATE || frame.command == cmd::RESET_ERRORS)
                ++frames;
        return frames;
    }
};

TEST_F(UnreadableCollectionTest, IsRefusedWithItsReasonAndNothingReachesTheProgrammers)
{
    struct Fault {
        const char* what;
        std::function<QString()> make;
        QString reason;
    };
    const std::vector<uint8_t> good = file;
    const Fault faults[] = {
        {"missing", [this] { return home.filePath(QStringLiteral("GONE.QVC")); },
         QStringLiteral("The Project Collection file does not exist.")},
        {"unreadable",
         [this] {
             // A folder by the collection's name: there, but no file to read
             // (even for a user whom no permission stops).
             QDir(home.path()).mkdir(QStringLiteral("FOLDER.QVC"));
             return home.filePath(QStringLiteral("FOLDER.QVC"));
         },
         QStringLiteral("Unable to read the Project Collection file '")},
        {"truncated",
         [this, good] {
             // Cut at a record's end, so that its length alone looks right:
             // the last project's pages are missing.
             return writeCollection("CUT.QVC", {good.begin(), good.end() - 2 * PageRecord::Size});
         },
         QStringLiteral("Invalid Project Collection, project 2 lies outside the file")},
    };
    struct Way {
        const char* what;
        QStringList arguments;
        std::function<void(TfFendrel&, const QString&)> walk;
        bool browse = false;
    };
    const Way ways[] = {
        {"the command line", {}, [](TfFendrel& f, const QString&) { WalkNext(f, QStringLiteral("tsProgram")); }},
        {"/SHOWMIN", {QStringLiteral("/SHOWMIN")}, [](TfFendrel& f, const QString&) {
             EXPECT_EQ(f.pcWiz->ActivePage(), f.tsWelcome);
         }},
        {"DOWNLOAD", {QStringLiteral("DOWNLOAD"), QStringLiteral("/SHOWMIN")},
         [](TfFendrel& f, const QString&) { WalkNext(f, QStringLiteral("tsProgramPreview")); }},
        {"Browse", {}, [](TfFendrel& f, const QString& path) {
             WalkNext(f, QStringLiteral("tsFirst"));
             SetModalHandler([path](QDialog& window) {
                 static_cast<QFileDialog&>(window).selectFile(path);
                 return int(QDialog::Accepted);
             });
             f.btnBrowse->click();
             WalkNext(f, QStringLiteral("tsProgram"));
         },
         true},
    };
    for (char address : addresses)
        bank.storeProjects(address, {makeProject("Old", ptQVR, 3)});
    const std::vector<uint8_t> oldTable = bank.page('1', 0);
    for (const Fault& fault : faults) {
        const QString path = fault.make();
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(fault.what) + " collection by " + way.what);
            bank.clearFrames();
            takeShown();
            QStringList arguments = way.arguments;
            arguments << writeProgrammerList(port(), addresses);
            if (!way.browse)
                arguments << path;
            // Each run as a program of its own: its engine and port go with it.
            form.reset();
            application = std::make_unique<QObject>();
            TfFendrel& fendrel = start(arguments);
            way.walk(fendrel, path);

            const QStringList boxes = takeShown();
            ASSERT_FALSE(boxes.isEmpty());
            // A file Browse cannot find is no collection file to it.
            const QString reason =
                way.browse && std::string(fault.what) == "missing" ? QStringLiteral("Invalid File Type") : fault.reason;
            EXPECT_TRUE(boxes[0].contains(reason)) << boxes.join(QStringLiteral("\n---\n")).toStdString();
            EXPECT_NE(fendrel.pcWizardSheets->ActivePage(), fendrel.tsProgram);

            // Pressed all the same, the upload buttons send nothing at all.
            const size_t framesBefore = bank.frames().size();
            fendrel.btnBothClick();
            fendrel.btnVerifyClick();
            EXPECT_EQ(takeShown(), QStringList(2, TfFendrel::NoCollectionMessage()));
            EXPECT_EQ(bank.frames().size(), framesBefore);
            EXPECT_EQ(storeChangingFrames(), 0);
            for (char address : addresses)
                EXPECT_EQ(bank.page(address, 0), oldTable) << address;
            SetModalHandler({});
        }
    }
}

}  // namespace
