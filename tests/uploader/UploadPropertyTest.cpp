// Properties of uploads of collections made from the format's rules alone,
// into a bank of four simulated programmers on a real programmer's time:
// every valid collection goes in with PASS and leaves every store equal to
// the file; the backup of such a store is a collection Fendrel accepts,
// equal to the store, starting up with the project the programmer starts
// with, and goes back in; and so does the backup of a store that holds one
// project of it, uploaded alone, which goes in only when it was built for
// the programmers' model.
#include "CollectionGenerator.h"
#include "Property.h"
#include "TransferFixture.h"

#include <QFile>

namespace {

using corvane::test::CheckProperty;
using namespace collectiongen;

class UploadProperties : public TransferTest {
protected:
    UploadProperties() { addresses = "1234"; }

    // The collection at `path` opened and held against the programmers, as
    // Browse does, all its projects chosen.
    static void load(TfFendrel& fendrel, const QString& path)
    {
        fendrel.ShowCollectionPath(path);
        RC_ASSERT(fendrel.OpenCollection(path));
        RC_ASSERT(fendrel.CheckCollectionForProgrammer(0));
        fendrel.radAllFiles->setChecked(true);
        fendrel.radAllFilesClick();
    }

    // "Up&load and Verify" without moving the wizard on: it passed and told so.
    void uploadPasses(TfFendrel& fendrel)
    {
        takeShown();
        RC_ASSERT(fendrel.UploadAndVerify() == 1);
        const QStringList boxes = takeShown();
        RC_ASSERT(!boxes.isEmpty());
        RC_ASSERT(boxes.back().contains(QStringLiteral("Result:\t\tPASS\n")));
    }

    // Every programmer's store holds these pages from page 0 on.
    void everyStoreHolds(const std::vector<std::vector<uint8_t>>& pages) const
    {
        for (char address : addresses)
            for (size_t page = 0; page < pages.size(); ++page)
                RC_ASSERT(bank.page(address, uint16_t(page)) == pages[page]);
    }

    // The backup of the first programmer's store: a collection Fendrel
    // reads, equal to the store page for page, that starts up with the
    // project the programmer starts with (1-based; it holds "none" and
    // "the first" alike).
    Collection backUp(TfFendrel& fendrel, const QString& name, int projects, int startup)
    {
        int count = 0;
        RC_ASSERT(fendrel.ReadProgrammerProjects(0, fendrel.lvPreview, count));
        RC_ASSERT(count == projects);
        const QString path = home.filePath(name);
        RC_ASSERT(fendrel.WriteBackupFile(0, path, fendrel.progBackup) == 1);
        QFile file(path);
        RC_ASSERT(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        Collection backup;
        backup.file.assign(bytes.begin(), bytes.end());
        UploaderCollection read;
        QString message;
        RC_ASSERT(UploaderCollection::Decode(backup.file, path, read, message));
        RC_ASSERT(read.projects.size() == size_t(projects));
        RC_ASSERT(read.startupProject == std::max(startup, 1));
        for (int page = 0; page < backup.Pages(); ++page)
            RC_ASSERT(backup.Data(page) == bank.page('1', uint16_t(page)));
        return backup;
    }

    static std::vector<std::vector<uint8_t>> pagesOf(const Collection& collection)
    {
        std::vector<std::vector<uint8_t>> pages;
        for (int page = 0; page < collection.Pages(); ++page)
            pages.push_back(collection.Data(page));
        return pages;
    }
};

TEST_F(UploadProperties, AValidCollectionGoesIntoEveryStoreAndItsBackupIsAcceptedAndGoesBackIn)
{
    TfFendrel& fendrel = startOnUploadPage(writeCollection("LINE.QVC", file));
    CheckProperty(
        [&] {
            const Collection made = *GenValid(64, 70, ptQVR);
            load(fendrel, writeCollection("MADE.QVC", made.file));
            uploadPasses(fendrel);
            everyStoreHolds(pagesOf(made));

            const Collection backup = backUp(fendrel, QStringLiteral("BACKUP.QVC"), made.Projects(), made.startup);
            RC_ASSERT(backup.Pages() == made.Pages());
            load(fendrel, home.filePath(QStringLiteral("BACKUP.QVC")));
            uploadPasses(fendrel);
            everyStoreHolds(pagesOf(backup));
        },
        {.cases = 3, .maxSize = 100});
}

TEST_F(UploadProperties, OneProjectUploadedAloneIsAStoreWhoseBackupIsAcceptedAndGoesBackIn)
{
    TfFendrel& fendrel = startOnUploadPage(writeCollection("LINE.QVC", file));
    CheckProperty(
        [&] {
            const Collection made = *GenValid(64, 70, ptQVR);
            const int chosen = *rc::gen::inRange(0, made.Projects());
            load(fendrel, writeCollection("MADE.QVC", made.file));
            fendrel.radIndividualProject->setChecked(true);
            fendrel.radAllFilesClick();
            fendrel.lvProjects->clearSelection();
            fendrel.lvProjects->topLevelItem(chosen)->setSelected(true);
            fendrel.BuildSingleProjectImage();
            // Alone it goes by its own type, before anything goes on the line.
            const size_t typeAt = made.RecordAt(made.headerPages[size_t(chosen)]) + ProjectHeader::ProgrammerTypeAt;
            if (made.file[typeAt] != ptQVR) {
                bank.clearFrames();
                takeShown();
                RC_ASSERT(fendrel.RefusedWithoutCollection());
                RC_ASSERT(takeShown().join(QString()).contains(
                    QStringLiteral("the selected project cannot be uploaded to the attached programmer")));
                RC_ASSERT(bank.frames().empty());
                return;
            }
            RC_ASSERT(!fendrel.RefusedWithoutCollection());
            uploadPasses(fendrel);

            // The store: a table naming the project at page 1, then its pages.
            const std::vector<uint8_t>& image = fendrel.SingleImage.bytes;
            std::vector<std::vector<uint8_t>> pages;
            for (size_t at = 0; at < image.size(); at += PageRecord::Size)
                pages.emplace_back(image.begin() + ptrdiff_t(at), image.begin() + ptrdiff_t(at + PageRecord::DataSize));
            RC_ASSERT(pages.size() == made.Count(chosen) + 1);
            everyStoreHolds(pages);
            // Its configuration: a reference that named no page still names none.
            const std::array<uint16_t, 3> before = made.References(chosen);
            for (int r = 0; r < 3; ++r) {
                const uint16_t after = uint16_t(pages[2][size_t(122 + 2 * r)] << 8 | pages[2][size_t(123 + 2 * r)]);
                if (before[size_t(r)] == 0 || before[size_t(r)] == 0xFFFF)
                    RC_ASSERT(after == before[size_t(r)]);
                else
                    RC_ASSERT(after == uint16_t(before[size_t(r)] - made.headerPages[size_t(chosen)] + 1));
            }

            // Its backup is a collection of that project alone, and goes back in.
            const Collection backup = backUp(fendrel, QStringLiteral("ONE.QVC"), 1, 1);
            RC_ASSERT(backup.Pages() == int(pages.size()));
            const QString path = home.filePath(QStringLiteral("ONE.QVC"));
            fendrel.ShowCollectionPath(path);
            RC_ASSERT(fendrel.OpenCollection(path));
            takeShown();
            RC_ASSERT(fendrel.CheckCollectionForProgrammer(0));
            fendrel.radAllFiles->setChecked(true);
            fendrel.radAllFilesClick();
            uploadPasses(fendrel);
            everyStoreHolds(pagesOf(backup));
        },
        {.cases = 6, .maxSize = 100});
}

}  // namespace
