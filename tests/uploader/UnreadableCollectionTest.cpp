// A collection that cannot be read, by every way it can come in: named on
// the command line, with "/SHOWMIN", in download mode, or chosen by Browse;
// and one whose record checksums are good but whose headers disagree on
// the pages of its projects, or whose start-up project it does not hold. It is refused with its reason, the upload
// page is never reached, and nothing goes to the programmers, not even
// when the upload buttons are pressed all the same.
#include "TransferFixture.h"

#include "WizardWalk.h"

#include <QDir>
#include <QFileDialog>
#include <QtEndian>
#include <functional>

namespace {

class UnreadableCollectionTest : public TransferTest {
protected:
    // A header or allocation table field changed, its record's checksum made good again.
    static void setCount(std::vector<uint8_t>& file, int page, uint32_t count)
    {
        qToLittleEndian<quint32>(count, file.data() + recordAt(page));
        reseal(file, page);
    }
    static void setEntry(std::vector<uint8_t>& file, int index, uint16_t first, uint16_t second)
    {
        qToLittleEndian<quint16>(first, file.data() + recordAt(0) + 4 * index);
        qToLittleEndian<quint16>(second, file.data() + recordAt(0) + 4 * index + 2);
        reseal(file, 0);
    }
    static size_t recordAt(int page) { return UploaderCollection::HeaderSize + size_t(page) * PageRecord::Size; }
    static void reseal(std::vector<uint8_t>& file, int page)
    {
        uint8_t sum = 0;
        for (int i = 0; i < PageRecord::Size - 1; ++i)
            sum = uint8_t(sum + file[recordAt(page) + i]);
        file[recordAt(page) + PageRecord::Size - 1] = uint8_t(-sum);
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
            if (boxes[0].startsWith(QStringLiteral("Operation:"))) {
                EXPECT_TRUE(ValuesInOneColumn(boxes[0])) << boxes[0].toStdString();
            }
            EXPECT_NE(fendrel.pcWizardSheets->ActivePage(), fendrel.tsProgram);

            // Pressed all the same, the upload buttons send nothing at all.
            const size_t framesBefore = bank.frames().size();
            fendrel.btnBothClick();
            fendrel.btnVerifyClick();
            EXPECT_EQ(takeShown(), QStringList(2, TfFendrel::NoCollectionMessage()));
            EXPECT_EQ(bank.frames().size(), framesBefore);
            EXPECT_EQ(StoreChangingFrames(bank), 0);
            for (char address : addresses)
                EXPECT_EQ(bank.page(address, 0), oldTable) << address;
            SetModalHandler({});
        }
    }
}

TEST_F(UnreadableCollectionTest, HeadersThatDisagreeOnTheProjectsPagesAreRefusedAndNoStoreChanges)
{
    // Big at pages 1 to 37, its configuration naming pages 23, 31 and 37;
    // Mid at 38 to 41; Last at 42 to 51.
    const auto projects = [](std::function<void(std::vector<sim::Project>&)> change = {}) {
        std::vector<sim::Project> made{makeProject("Big", ptQVR, 35), makeProject("Mid", ptQVR, 2),
                                       makeProject("Last", ptQVR, 8)};
        made[0].pageReferences = {22, 30, 36};
        if (change)
            change(made);
        return sim::collectionFile(made);
    };
    const std::vector<uint8_t> good = projects();
    const auto changed = [&good](std::function<void(std::vector<uint8_t>&)> change) {
        std::vector<uint8_t> file = good;
        change(file);
        return file;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* reason;
    };
    const Case cases[] = {
        {"a count below the project's pages", changed([](auto& f) { setCount(f, 1, 22); }),
         "pages 23 to 37 belong to no project: project 0 has 22 pages (pages 1 to 22), but project 1 starts at page 38"},
        {"a count that ends before the next entry", changed([](auto& f) { setCount(f, 38, 3); }),
         "page 41 belongs to no project: project 1 has 3 pages (pages 38 to 40), but project 2 starts at page 42"},
        {"the last count lowered by 5", changed([](auto& f) { setCount(f, 42, 5); }),
         "pages 47 to 51 belong to no project: project 2 has 5 pages (pages 42 to 46) and no project lies behind it, but "
         "the file holds pages 0 to 51"},
        {"a count that runs into the next project", changed([](auto& f) { setCount(f, 38, 6); }),
         "projects 1 and 2 overlap: project 1 has 6 pages (pages 38 to 43), but project 2 starts at page 42"},
        {"a count of 0", changed([](auto& f) { setCount(f, 38, 0); }),
         "project 1 at page 38 gives its page count as 0, but a project has at least 3 pages: its header, its "
         "configuration and its third page"},
        {"pages before the first project", projects([](auto& made) { made[0].headerPage = 3; }),
         "pages 1 to 2 belong to no project: no project starts before page 3"},
        {"pages between two projects", projects([](auto& made) { made[1].headerPage = 40; }),
         "pages 38 to 39 belong to no project: project 0 has 37 pages (pages 1 to 37), but project 1 starts at page 40"},
        {"two entries naming one project", changed([](auto& f) { setEntry(f, 1, 1, 1); }),
         "the Project Allocation Table names page 1 twice: projects 0 and 1 both start there"},
        {"an entry naming the allocation table", changed([](auto& f) { setEntry(f, 1, 0, 0); }),
         "project 1 starts at page 0, the page of the Project Allocation Table"},
        {"two projects listed out of page order that overlap",
         changed([](auto& f) {
             setEntry(f, 0, 38, 38);
             setEntry(f, 1, 1, 1);
             setCount(f, 1, 38);
         }),
         "projects 1 and 0 overlap: project 1 has 38 pages (pages 1 to 38), but project 0 starts at page 38"},
        {"a start-up project the collection does not hold", changed([](auto& f) { f[UploaderCollection::HeaderSize - 1] = 4; }),
         "its start-up project is project 4 (the last byte of the header block), but the collection holds only 3 "
         "projects (1 to 3; 0 for none)"},
    };
    // What the format leaves open is no reason to refuse: page references
    // anywhere in the store, and projects listed in any page order.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> accepted{
        {"a configuration naming a page of the next project",
         projects([](auto& made) { made[0].pageReferences = {22, 30, 37}; })},
        {"a configuration naming the page past the file", projects([](auto& made) { made[2].pageReferences = {10, 0, 0xFFFF - 42}; })},
        {"projects listed out of page order",
         changed([](auto& f) {
             setEntry(f, 0, 38, 38);
             setEntry(f, 1, 1, 1);
         })},
    };
    for (char address : addresses)
        bank.storeProjects(address, {makeProject("Old", ptQVR, 60)});
    const auto stores = [this] {
        std::vector<std::vector<uint8_t>> pages;
        for (char address : addresses)
            for (uint16_t page = 0; page < 64; ++page)
                pages.push_back(bank.page(address, page));
        return pages;
    };
    const auto before = stores();
    TfFendrel& fendrel = start({writeProgrammerList(port(), addresses)});
    WalkNext(fendrel, QStringLiteral("tsFirst"));
    QString chosen;
    SetModalHandler([&chosen](QDialog& window) {
        static_cast<QFileDialog&>(window).selectFile(chosen);
        return int(QDialog::Accepted);
    });
    // A good collection first, whose fields a refused one must not leave behind.
    chosen = writeCollection("GOOD.QVC", good);
    fendrel.btnBrowse->click();
    ASSERT_TRUE(fendrel.btnNext->isEnabled()) << takeShown().join(QStringLiteral("\n---\n")).toStdString();
    ASSERT_FALSE(fendrel.edProgType->text().isEmpty());
    bank.clearFrames();
    takeShown();

    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        chosen = writeCollection("BAD.QVC", test.file);
        fendrel.btnBrowse->click();
        const QString reason = QStringLiteral("Invalid Project Collection, ") + QLatin1String(test.reason)
            + QStringLiteral(".\nPlease re-build the collection and try again!");
        EXPECT_EQ(takeShown(), QStringList{reason});
        EXPECT_EQ(fendrel.labProjError->text(), reason);
        EXPECT_FALSE(fendrel.btnNext->isEnabled());
        EXPECT_EQ(fendrel.lvProjects->topLevelItemCount(), 0);
        EXPECT_TRUE(fendrel.edProgType->text().isEmpty());
        fendrel.btnBothClick();
        fendrel.btnVerifyClick();
        EXPECT_EQ(takeShown(), QStringList(2, TfFendrel::NoCollectionMessage()));
    }
    // Nothing went on the line, and every store holds what it held.
    EXPECT_TRUE(bank.frames().empty());
    EXPECT_TRUE(stores() == before);

    for (const auto& [what, file] : accepted) {
        SCOPED_TRACE(what);
        chosen = writeCollection("GOOD.QVC", file);
        fendrel.btnBrowse->click();
        EXPECT_TRUE(takeShown().isEmpty());
        EXPECT_TRUE(fendrel.btnNext->isEnabled());
        EXPECT_EQ(fendrel.lvProjects->topLevelItemCount(), 3);
    }
    SetModalHandler({});
}

}  // namespace
