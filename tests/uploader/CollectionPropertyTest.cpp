// Properties of reading collections made from the format's rules alone:
// every valid one is read as the projects it holds and is accepted by every
// way it can come in; every one that breaks a rule is refused, naming that
// rule, and nothing goes to the programmers.
#include "CollectionGenerator.h"
#include "Property.h"
#include "UploaderFixture.h"
#include "WizardWalk.h"

#include <QFileDialog>

namespace {

using corvane::test::CheckProperty;
using namespace collectiongen;

// The largest store of the simulated programmers' model, in pages.
constexpr int FlashPages = 0x80000 / PageRecord::DataSize;

TEST(CollectionProperties, EveryCollectionTheFormatAllowsIsReadAsTheProjectsItHolds)
{
    CheckProperty(
        [] {
            const Collection made = *GenValid(64, FlashPages, ptQVR);
            UploaderCollection read;
            QString message;
            RC_ASSERT(UploaderCollection::Decode(made.file, QStringLiteral("made.QVC"), read, message));
            RC_ASSERT(read.projects.size() == size_t(made.Projects()));
            RC_ASSERT(read.pages == made.Pages());
            RC_ASSERT(read.startupProject == made.startup);
            RC_ASSERT(!read.firmwareUpdate);
            for (int i = 0; i < made.Projects(); ++i) {
                const CollectionProject& project = read.projects[size_t(i)];
                RC_ASSERT(project.entry.headerPage == made.headerPages[size_t(i)]);
                RC_ASSERT(project.pageCount == made.Count(i));
                // The single-project upload moves the references with the
                // project from its own header page.
                for (int r = 0; r < 3; ++r)
                    RC_ASSERT(project.relativeReferences[size_t(r)]
                              == uint16_t(made.References(i)[size_t(r)] - made.headerPages[size_t(i)]));
            }
        },
        {.cases = 100, .maxSize = 100});
}

TEST(CollectionProperties, ACollectionThatBreaksOneRuleIsRefusedNamingThatRule)
{
    CheckProperty(
        [] {
            const Invalid made = *GenInvalid(64, FlashPages, ptQVR);
            RC_TAG(NameOf(made.rule));
            UploaderCollection read;
            QString message;
            RC_ASSERT(!UploaderCollection::Decode(made.collection.file, QStringLiteral("made.QVC"), read, message));
            RC_ASSERT(message.contains(made.reason));
        },
        {.cases = 150, .maxSize = 100});
}

// The wizard on a bank of one programmer: a collection chosen by Browse and
// the check of Next on the collection page, and one named on the command
// line with "/SHOWMIN".
class CollectionWaysIn : public UploaderTest {
protected:
    void SetUp() override
    {
        UploaderTest::SetUp();
        bank.addProgrammer('1');
        // Reading a collection is no exchange that time matters to.
        bank.setTiming('1', sim::Timing::Instant);
        list = writeProgrammerList(QString::fromStdString(bank.portPath()), "1");
    }
    void TearDown() override
    {
        SetModalHandler({});
        UploaderTest::TearDown();
    }

    // A program of its own, with the collection named on its command line
    // and "/SHOWMIN", or none.
    TfFendrel& startWith(const QString& path)
    {
        form.reset();
        application = std::make_unique<QObject>();
        QStringList arguments{list, QStringLiteral("/TIMEOUT=1000")};
        if (!path.isEmpty())
            arguments << path << QStringLiteral("/SHOWMIN");
        return start(arguments);
    }

    sim::Bank bank;
    QString list;
};

// A collection of either kind, and whether it is valid.
std::pair<Invalid, bool> validOrBroken()
{
    const bool valid = *rc::gen::arbitrary<bool>();
    Invalid made;
    if (valid)
        made.collection = *GenValid(64, 260, ptQVR);
    else
        made = *GenInvalid(64, 260, ptQVR, FlashPages);
    RC_TAG(valid ? "valid" : NameOf(made.rule));
    return {made, valid};
}

TEST_F(CollectionWaysIn, NamedOnTheCommandLineAValidCollectionGoesStraightToUploadAndABrokenOneIsRefused)
{
    CheckProperty(
        [this] {
            const auto [made, valid] = validOrBroken();
            const QString path = writeCollection("MADE.QVC", made.collection.file);
            bank.clearFrames();
            takeShown();
            TfFendrel& named = startWith(path);
            const QStringList boxes = takeShown();
            if (valid) {
                RC_ASSERT(named.pcWizardSheets->ActivePage() == named.tsProgram);
                RC_ASSERT(named.lvProjects->topLevelItemCount() == made.collection.Projects());
            } else {
                RC_ASSERT(named.pcWizardSheets->ActivePage() != named.tsProgram);
                RC_ASSERT(boxes.join(QLatin1Char('\n')).contains(made.reason));
                named.btnBothClick();
                named.btnVerifyClick();
                RC_ASSERT(StoreChangingFrames(bank) == 0);
            }
        },
        {.cases = 12, .maxSize = 100});
}

TEST_F(CollectionWaysIn, ChosenByBrowseAValidCollectionPassesTheCheckOfNextAndABrokenOneIsRefused)
{
    TfFendrel& chosen = startWith(QString());
    WalkNext(chosen, QStringLiteral("tsFirst"));
    ASSERT_EQ(PageOf(chosen), QStringLiteral("tsFirst"));
    QString path;
    SetModalHandler([&path](QDialog& window) {
        static_cast<QFileDialog&>(window).selectFile(path);
        return int(QDialog::Accepted);
    });
    CheckProperty(
        [&] {
            const auto [made, valid] = validOrBroken();
            path = writeCollection("MADE.QVC", made.collection.file);
            bank.clearFrames();
            takeShown();
            chosen.btnBrowse->click();
            const QStringList boxes = takeShown();
            RC_ASSERT(chosen.btnNext->isEnabled() == valid);
            if (valid) {
                chosen.btnNext->click();
                RC_ASSERT(PageOf(chosen) == QStringLiteral("tsProject"));
                RC_ASSERT(chosen.lvProjects->topLevelItemCount() == made.collection.Projects());
                chosen.btnBack->click();
                RC_ASSERT(PageOf(chosen) == QStringLiteral("tsFirst"));
            } else {
                RC_ASSERT(boxes.join(QLatin1Char('\n')).contains(made.reason));
                chosen.btnBothClick();
                chosen.btnVerifyClick();
                RC_ASSERT(StoreChangingFrames(bank) == 0);
            }
        },
        {.cases = 40, .maxSize = 100});
}

}  // namespace
