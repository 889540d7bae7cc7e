// A collection held against the attached programmer: the model pairs that
// share projects, the models that take one project or a chain, the
// features that need newer firmware, and the wizard's check on the
// simulated programmer.
#include "CollectionChecks.h"
#include "UploaderFixture.h"

#include <QFileDialog>

namespace {

// Calls the rules directly, with no wizard or programmer, so a failure here points at the rules
// themselves.
TEST(CollectionChecks, ProjectsGoIntoTheirOwnModelAndTheFewThatShareAFirmware)
{
    struct Case {
        TProgTypes project;
        TProgTypes attached;
        bool accepted;
    };
    // The order of a pair matters: a ptRQ2003 project goes into an attached ptRQ2009, but not the
    // reverse. ptVANTOR5 with ptVANTOR5TAV3, and ptKestro with ptKestro3, are accepted both ways.
    // The last row holds that an unknown programmer does not take a ptQVR project.
    const Case cases[] = {
        {ptQVR, ptQVR, true},           {ptRQ2003, ptRQ2009, true},     {ptRQ2009, ptRQ2003, false},
        {ptVANTOR5, ptVANTOR5TAV3, true}, {ptVANTOR5TAV3, ptVANTOR5, true}, {ptKestro, ptKestro3, true},
        {ptKestro3, ptKestro, true},    {ptQVR3TAV2, ptQVR4TAV1, true}, {ptQVR4TAV1, ptQVR3TAV2, false},
        {ptQVR3, ptQVR, false},         {ptQVR, ptNotKnown, false},
    };
    // The rows share one check, so the message prints both type codes to tell which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(IsCompatibleProgType(c.project, c.attached), c.accepted) << int(c.project) << " in " << int(c.attached);
    for (TProgTypes type : {ptVANTOR5, ptPindle, ptVANTOR5TAV3})
        EXPECT_TRUE(TakesOneProjectOrAChain(type));
    EXPECT_FALSE(TakesOneProjectOrAChain(ptQVR));
    // Compared exactly: the parsed value must be the same double as the literal, since the
    // firmware limits are compared with it. Empty text gives no value rather than 0, which would
    // read as very old firmware.
    EXPECT_EQ(VersionValue(QStringLiteral("3.07")), 3.07);
    EXPECT_EQ(VersionValue(QStringLiteral("")), std::nullopt);
}

// Which warnings a project gets, by their opening words.
struct FeatureCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // The firmware version of the attached programmer, not the one the project asks for.
    double version;
    TProgTypes attached;
    // Only the bytes that matter to the case; the rest of the 256 stay 0. The config list below
    // works the same way.
    std::vector<std::pair<int, uint8_t>> header;  // byte, value
    std::vector<std::pair<int, uint8_t>> config;
    // In the order the warnings must come; an empty list means that none may come.
    std::vector<const char*> warnings;
};

class FeatureWarningsTest : public ::testing::TestWithParam<FeatureCase> {};

// Fills a header and a config block from the case's pairs, then compares the warnings one by one
// with the expected openings.
TEST_P(FeatureWarningsTest, AreGivenInTheirOrderBelowTheirFirmware)
{
    const FeatureCase& c = GetParam();
    std::array<uint8_t, 256> header{};
    std::array<uint8_t, 256> config{};
    for (const auto& [at, value] : c.header)
        header[at] = value;
    for (const auto& [at, value] : c.config)
        config[at] = value;
    const QStringList warnings = FeatureWarnings(header, config, c.version, c.attached);
    // Asserted, not just expected: the loop below indexes warnings by the case's own count and
    // would run past the end of a shorter list.
    ASSERT_EQ(warnings.size(), qsizetype(c.warnings.size())) << warnings.join(QStringLiteral("\n---\n")).toStdString();
    for (size_t i = 0; i < c.warnings.size(); ++i)
        EXPECT_TRUE(warnings[i].startsWith(QLatin1String(c.warnings[i]))) << warnings[i].toStdString();
}

// Minimum firmware "3.07" at 227; device 510 (AT89S8253) at 127; Hardware
// SPI is bit 1 of byte 128; the JTAG kinds are 9 and 18 at byte 52.
const std::vector<std::pair<int, uint8_t>> Needs307{{227, '3'}, {228, '.'}, {229, '0'}, {230, '7'}};
// The device number lies low byte first: 0xFE + 0x01 * 256 = 254 + 256 = 510. These are header
// bytes; the Hardware SPI bit of byte 128 is in the config block, so the two do not collide.
const std::vector<std::pair<int, uint8_t>> At89s8253{{127, 0xFE}, {128, 0x01}};

// Most limits are tried from both sides: a minimum of 3.07 is quiet at 3.07 and warns at 3.06, and
// Hardware SPI warns at 3.03 but not at 3.04, while the AT89S8253 still warns at 3.05. A JTAG
// chain warns with 2 in byte 79 and not with 0 there. In the AVR case 0x09 sets bits 0 and 3 of
// byte 77, and the page size of byte 85 is reported between the other two warnings. The FAST JTAG
// pair differs in the attached model alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeatureWarningsTest,
    ::testing::Values(
        FeatureCase{"MinimumMet", 3.07, ptQVR, Needs307, {}, {}},
        FeatureCase{"MinimumAbove", 3.06, ptQVR, Needs307, {}, {"Warning, your programmer firmware is out-of-date.\n\nProgrammer Firmware Version: 3.06\nThe project '"}},
        FeatureCase{"HardwareSpiOnAt89s8253", 3.05, ptQVR, At89s8253, {{128, 0x02}}, {"Warning:  This project will use the 'Hardware SPI' algorithm to program the Target IC.This functionality for the device AT89S8253"}},
        FeatureCase{"HardwareSpiAt307", 3.07, ptQVR, At89s8253, {{128, 0x02}}, {}},
        FeatureCase{"HardwareSpiElsewhere", 3.03, ptQVR, {}, {{128, 0x02}}, {"Warning:  This project will use the 'Hardware SPI' algorithm to program the Target IC.This functionality is only supported in firmware 3.04"}},
        FeatureCase{"HardwareSpiAt304", 3.04, ptQVR, {}, {{128, 0x02}}, {}},
        FeatureCase{"JtagChain", 3.06, ptQVR, {}, {{52, 9}, {78, 1}, {79, 2}}, {"Warning:  This project will attempt to program a JTAG device which is part of a 'JTAG Chain'."}},
        FeatureCase{"JtagChainByteZero", 3.06, ptQVR, {}, {{52, 9}, {78, 1}}, {}},
        FeatureCase{"AvrFeaturesInTableOrder", 3.0, ptQVR, {}, {{77, 0x09}, {85, 4}},
                    {"Warning:  This project will attempt to read / verify the 'JTAG ID'", "Warning:  The 'EEPROM Page Size' has been set to 4 bytes",
                     "Warning:  Atmel AVR - Ready/Busy polling"}},
        FeatureCase{"Arm", 3.99, ptQVR, {}, {{52, 18}, {105, 1}}, {"Warning:  The selected AT91SAM7 device requires firmware 4.00"}},
        FeatureCase{"FastJtagOnTheModelsThatNeedIt", 3.99, ptRQ2003, {}, {{52, 9}, {128, 0x02}}, {"Warning:  FAST JTAG is enabled"}},
        FeatureCase{"FastJtagElsewhere", 3.99, ptQVR, {}, {{52, 9}, {128, 0x02}}, {}}),
    [](const ::testing::TestParamInfo<FeatureCase>& info) { return std::string(info.param.name); });

// Joins the wizard to a simulated programmer. A test may call openOn several times to change the
// programmer's version and the collection under the same running wizard.
class CollectionCheckTest : public UploaderTest {
protected:
    void SetUp() override
    {
        // The base sets itself up first. The programmer added next answers to '1', the address
        // openOn passes to the wizard as /ADDRESS0=1.
        UploaderTest::SetUp();
        bank.addProgrammer('1');
    }

    // The wizard on the simulated programmer (started once: it keeps the
    // port), the programmer at that version, the collection opened.
    TfFendrel& openOn(const std::array<uint8_t, 4>& version, const std::vector<uint8_t>& collection, QStringList more = {})
    {
        // The first three characters are the version and the last stands for the model:
        // {'3','0','6','M'} is firmware 3.06 on a ptQVR3. It is set before the wizard starts or
        // opens the file, so both see the new programmer.
        bank.setVersion('1', version);
        // Options in more count only on the first call of a test; later calls find the form there
        // and leave them unused.
        if (!form) {
            more << QStringLiteral("/COMPORT=") + QString::fromStdString(bank.portPath()) << QStringLiteral("/ADDRESS0=1");
            start(more);
        }
        const QString path = writeCollection("CHECK.QVC", collection);
        form->edCollection->setText(path);
        form->edCollection->setToolTip(path);
        EXPECT_TRUE(form->OpenCollection(path));
        // Drops the boxes shown while opening, so that a test counts just those of its own steps.
        takeShown();
        return *form;
    }

    sim::Bank bank;
};
TEST_F(CollectionCheckTest, AProjectBuiltForAnotherModelIsRefusedNamingBoth)
{
    // Both openOn calls return the same form, so fendrel and refused are one wizard; the second
    // call changes the programmer and the collection under it.
    TfFendrel& fendrel = openOn({'4', '1', '0', 'G'}, sim::collectionFile({makeProject("JTAG", ptRQ2003)}));
    EXPECT_TRUE(fendrel.CheckCollectionForProgrammer(0));
    EXPECT_TRUE(takeShown().isEmpty());

    TfFendrel& refused = openOn({'4', '1', '0', 'f'}, sim::collectionFile({makeProject("JTAG", ptRQ2009)}));
    EXPECT_FALSE(refused.CheckCollectionForProgrammer(0));
    const QStringList boxes = takeShown();
    // Asserted before boxes[0] is read, with the texts joined into the message so that an
    // unexpected box can be seen.
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Operation:\t\tOpen Project Collection\nResult:\t\tFAIL\nProject Collection:\t"
                                                   "CHECK.QVC\n\nError - the selected Project Collection cannot be uploaded")))
        << boxes[0].toStdString();
    EXPECT_TRUE(ValuesInOneColumn(boxes[0]));
    // isHidden tells whether the label itself was hidden; isVisible would also be false while its
    // page or window is not shown.
    EXPECT_FALSE(refused.labProjError->isHidden());
    // The attached model comes first, from the 'f' of the version, and then the model the project
    // was built for. Swapped names would fail here.
    EXPECT_TRUE(refused.labProjError->text().contains(QStringLiteral("Attached programmer: - ")
                                                      + refused.Script->GetProgDescription(ptRQ2003)));
    EXPECT_TRUE(refused.labProjError->text().contains(QStringLiteral("following programmer type: - ")
                                                      + refused.Script->GetProgDescription(ptRQ2009)));
}

TEST_F(CollectionCheckTest, TypesThatReadAlikeAreToldApartByTheirCodes)
{
    // A firmware update goes only into the type its whole field names: a
    // field of 0x101 is not the QVR3's 1, though both read as one model.
    sim::Project firmware = makeProject("FIRMWARE", ptQVR3, 3);
    // Sets the second byte of the type field: 1 + 0x01 * 256 = 0x101. A comparison of the low byte
    // alone would still see the ptQVR3's 1 and let the firmware in.
    firmware.header[120] = 0x01;
    // Five bytes from a text of four: the closing zero is copied too, into bytes 249 to 253 of the
    // first page.
    std::copy_n("CvU!", 5, firmware.dataPages[0].begin() + 249);
    TfFendrel& fendrel = openOn({'4', '1', '0', 'M'}, sim::collectionFile({firmware}));
    // Without this the refusal below could come from the ordinary project rule and prove nothing
    // about firmware.
    ASSERT_TRUE(fendrel.FirmwareUpdate);
    EXPECT_FALSE(fendrel.CheckCollectionForProgrammer(0));
    // One description serves for both sides of the message, which is why the codes have to appear
    // in it.
    const QString name = fendrel.Script->GetProgDescription(ptQVR3);
    EXPECT_TRUE(fendrel.labProjError->text().contains(
        QStringLiteral("Attached programmer: - ") + name
        + QStringLiteral(" (type code 0x00000001)\nThe Project Collection you have selected can only be uploaded to the "
                         "following programmer type: - ")
        + name + QStringLiteral(" (type code 0x00000101)\n")))
        << fendrel.labProjError->text().toStdString();
    // Names that differ need no codes.
    TfFendrel& other = openOn({'4', '1', '0', 'M'}, sim::collectionFile({makeProject("OTHER", ptRQ2009)}));
    EXPECT_FALSE(other.CheckCollectionForProgrammer(0));
    EXPECT_FALSE(other.labProjError->text().contains(QStringLiteral("type code")));
}

TEST_F(CollectionCheckTest, AProjectUploadedAloneGoesByItsOwnTypeBeforeAnythingGoesOnTheLine)
{
    // Project 0 suits the QVR3 programmer; project 1 was built for another model.
    TfFendrel& fendrel = openOn({'4', '1', '0', 'M'}, sim::collectionFile({makeProject("OWN", ptQVR3, 2),
                                                                           makeProject("FOREIGN", ptVANTOR5TAV3, 2)}));
    // The check passes although project 1 is foreign, so the refusal below must come from the
    // upload of that project alone.
    ASSERT_TRUE(fendrel.CheckCollectionForProgrammer(0));
    takeShown();
    fendrel.radIndividualProject->setChecked(true);
    // setChecked does not emit clicked, so the click handler is called by hand.
    fendrel.radAllFilesClick();
    // The foreign project goes first, and the fitting one after it shows that a refusal does not
    // stick to the wizard.
    for (const int row : {1, 0}) {
        SCOPED_TRACE(row);
        fendrel.lvProjects->clearSelection();
        fendrel.lvProjects->topLevelItem(row)->setSelected(true);
        // The image is built from the selected row, so it follows the selection. The frames are
        // cleared after it, leaving only what the check and the button send.
        fendrel.BuildSingleProjectImage();
        bank.clearFrames();
        const bool refused = fendrel.RefusedWithoutCollection();
        fendrel.btnBothClick();
        const QStringList boxes = takeShown();
        // For the fitting project only the check's answer matters; the boxes of its upload were
        // taken above and are not looked at.
        if (row == 0) {
            EXPECT_FALSE(refused);
            continue;
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(StoreChangingFrames(bank), 0);
        // Stricter than the line before: not even a frame that just asks something may have gone
        // out.
        EXPECT_TRUE(bank.frames().empty());
        // One box comes from RefusedWithoutCollection and one from btnBothClick. Their equality
        // shows that the button gives the same reason as the check.
        ASSERT_EQ(boxes.size(), 2) << boxes.join(QStringLiteral("\n---\n")).toStdString();
        EXPECT_EQ(boxes[0], boxes[1]);
        EXPECT_EQ(boxes[0], QStringLiteral("Operation:\t\tProject Upload to programmer\nResult:\t\tFAIL\nProject:\t\tFOREIGN\n\n"
                                           "Error - the selected project cannot be uploaded to the attached programmer.\n"
                                           "Attached programmer: - ")
                                + fendrel.Script->GetProgDescription(ptQVR3)
                                + QStringLiteral("\nThe project you have selected can only be uploaded to the following "
                                                 "programmer type: - ")
                                + fendrel.Script->GetProgDescription(ptVANTOR5TAV3)
                                + QStringLiteral("\nPlease select a project which has been compiled for the attached "
                                                 "programmer."));
        EXPECT_TRUE(ValuesInOneColumn(boxes[0]));
    }
}

TEST_F(CollectionCheckTest, BrowsingChecksTheCollectionAgainstTheProgrammerBeforeNextIsOffered)
{
    TfFendrel& fendrel = openOn({'4', '1', '0', 'f'}, sim::collectionFile({makeProject("FIRST", ptRQ2003)}));
    QString chosen;
    // chosen is captured by reference, so this one handler picks whichever file was assigned last
    // before a click on Browse. The cast holds as long as the file dialog is the only modal window
    // to reach it.
    SetModalHandler([&chosen](QDialog& window) {
        static_cast<QFileDialog&>(window).selectFile(chosen);
        return int(QDialog::Accepted);
    });

    // Built for another model: refused with its reason, Next stays off.
    chosen = writeCollection("other.QVC", sim::collectionFile({makeProject("JTAG", ptRQ2009)}));
    fendrel.btnBrowse->click();
    QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Operation:\t\tOpen Project Collection\nResult:\t\tFAIL\nProject "
                                                   "Collection:\tother.QVC\n")))
        << boxes[0].toStdString();
    EXPECT_FALSE(fendrel.labProjError->isHidden());
    EXPECT_FALSE(fendrel.btnNext->isEnabled());
    // Clicking the choice already made does not offer Next under the red error.
    fendrel.radProjectCollection->click();
    // click() emits clicked even when the button is already chosen, as a user's click does, so its
    // handler has had the chance to turn Next on.
    EXPECT_FALSE(fendrel.btnNext->isEnabled());

    // A file refused for another reason shows that reason instead.
    chosen = writeCollection("broken.QVC", {'n', 'o', 't', ' ', 'a', ' ', 'c', 'o', 'l', 'l', 'e', 'c', 't', 'i', 'o', 'n'});
    fendrel.btnBrowse->click();
    boxes = takeShown();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_FALSE(fendrel.labProjError->isHidden());
    // The label must hold the new reason word for word; the model error of the file before may not
    // linger in it.
    EXPECT_EQ(fendrel.labProjError->text(), boxes[0]);
    EXPECT_FALSE(fendrel.btnNext->isEnabled());
    fendrel.radProjectCollection->click();
    EXPECT_FALSE(fendrel.btnNext->isEnabled());

    // Its own model's collection opens and offers Next; one project is selected.
    chosen = writeCollection("own.QVC", sim::collectionFile({makeProject("ONLY", ptRQ2003, 2)}));
    fendrel.btnBrowse->click();
    EXPECT_TRUE(takeShown().isEmpty());
    // The tool tip keeps the full path, while messages such as those above show the file name
    // alone.
    EXPECT_EQ(fendrel.edCollection->toolTip(), chosen);
    EXPECT_TRUE(fendrel.labProjError->isHidden());
    EXPECT_TRUE(fendrel.btnNext->isEnabled());
    // Asserted because topLevelItem(0) is null in an empty list, and the next line would
    // dereference it.
    ASSERT_EQ(fendrel.lvProjects->topLevelItemCount(), 1);
    EXPECT_TRUE(fendrel.lvProjects->topLevelItem(0)->isSelected());
    // Showing the page again must not take back the Next that the accepted collection earned.
    fendrel.tsFirstShow();
    EXPECT_TRUE(fendrel.btnNext->isEnabled());
}

TEST_F(CollectionCheckTest, WithoutTheTypeTestTheWizardAdoptsTheAttachedModelButFirmwareStaysChecked)
{
    // The project is for ptPindle and the programmer is a ptQVR3, a pair that passes here under
    // the switch.
    TfFendrel& fendrel = openOn({'4', '1', '0', 'M'}, sim::collectionFile({makeProject("ANY", ptPindle)}),
                                {QStringLiteral("/DONTCHECKPROGTYPE")});
    EXPECT_TRUE(fendrel.CheckCollectionForProgrammer(0));
    // The type is taken from the programmer, not from the project, which would have given
    // ptPindle.
    EXPECT_EQ(fendrel.AttachedType, ptQVR3);

    // Firmware for another model never goes in, whatever the settings say.
    sim::Project firmware = makeProject("FIRMWARE", ptQVR, 3);
    std::copy_n("CvU!", 5, firmware.dataPages[0].begin() + 249);
    // The wizard is already running, so the switch from the first call is what still applies; this
    // one changes nothing.
    TfFendrel& update = openOn({'4', '1', '0', 'M'}, sim::collectionFile({firmware}), {QStringLiteral("/DONTCHECKPROGTYPE")});
    ASSERT_TRUE(update.FirmwareUpdate);
    EXPECT_FALSE(update.CheckCollectionForProgrammer(0));
}

// Such a model does not refuse a collection with too many projects: the check still returns true,
// but AllProjectsAllowed turns false and one box explains it.
TEST_F(CollectionCheckTest, AOneProjectModelTakesOneProjectOrAChainOfTwo)
{
    struct Case {
        const char* name;
        std::vector<sim::Project> projects;
        bool allAllowed;
    };
    sim::Project chained = makeProject("SECOND", ptPindle);
    // The flag is set on the second project of the pair, not on the first.
    chained.chained = true;
    // "two apart" and "chain" differ in that flag alone. In "three" the first two form a chain,
    // and the third makes it too much.
    const Case cases[] = {
        {"one", {makeProject("ONE", ptPindle)}, true},
        {"chain", {makeProject("FIRST", ptPindle), chained}, true},
        {"two apart", {makeProject("FIRST", ptPindle), makeProject("SECOND", ptPindle)}, false},
        {"three", {makeProject("FIRST", ptPindle), chained, makeProject("THIRD", ptPindle)}, false},
    };
    for (const Case& c : cases) {
        TfFendrel& fendrel = openOn({'4', '1', '0', 'K'}, sim::collectionFile(c.projects));
        EXPECT_TRUE(fendrel.CheckCollectionForProgrammer(0)) << c.name;
        EXPECT_EQ(fendrel.AllProjectsAllowed, c.allAllowed) << c.name;
        const QStringList boxes = takeShown();
        EXPECT_EQ(boxes.size(), c.allAllowed ? 0 : 1) << c.name;
        // A wrong count above does not end the test, so boxes is checked for being empty before
        // its first entry is read.
        if (!c.allAllowed && !boxes.isEmpty()) {
            EXPECT_TRUE(boxes[0].contains(QStringLiteral("\t2 x Programming Project (Chained together)\n"))) << c.name << boxes[0].toStdString();
        }
    }
}

TEST_F(CollectionCheckTest, EveryProjectThatNeedsNewerFirmwareIsWarnedInTurn)
{
    std::vector<sim::Project> projects;
    for (const char* name : {"A", "B", "C"}) {
        sim::Project project = makeProject(name, ptQVR3);
        // Four characters without the closing zero fill bytes 227 to 230, the same field the
        // Needs307 cases use.
        std::copy_n("3.07", 4, project.header.begin() + 227);
        projects.push_back(project);
    }
    TfFendrel& fendrel = openOn({'3', '0', '6', 'M'}, sim::collectionFile(projects));
    // A firmware warning does not refuse the collection: the check returns true with three
    // warnings shown.
    EXPECT_TRUE(fendrel.CheckCollectionForProgrammer(0));
    const QStringList boxes = takeShown();
    ASSERT_EQ(boxes.size(), 3) << boxes.join(QStringLiteral("\n---\n")).toStdString();
    // 'A' + i gives A, B and C, so the boxes must follow the order of the projects, one for each.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(boxes[i].contains(QStringLiteral("The project '%1' requires a Minimum Firmware Version: 3.07").arg(QChar('A' + i))));
}

}  // namespace
