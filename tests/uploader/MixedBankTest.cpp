// A bank of programmers of several types: before anything goes on the
// line, the type each programmer reports is held against the collection;
// one it does not suit is named with its type and left out only with the
// operator's word, and a collection the first programmer cannot take still
// goes to the others. Every box names each programmer by its own type.
#include "TransferFixture.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

class MixedBankTest : public TransferTest {
protected:
    // Each programmer's version reply: 3.04 and its type letter.
    void setTypes(const std::string& letters)
    {
        for (size_t at = 0; at < letters.size(); ++at)
            bank.setVersion(addresses[at], {'3', '0', '4', uint8_t(letters[at])});
    }

    // Frames that could change the programmer's store.
    int writesTo(char address) const
    {
        const std::vector<sim::Frame> frames = bank.frames();
        return int(std::count_if(frames.begin(), frames.end(), [address](const sim::Frame& frame) {
            return (frame.command == cmd::PAGE_WRITE || frame.command == cmd::EEPROM_WRITE)
                && (frame.address == address || frame.address == TQVRComs::BroadcastAddress);
        }));
    }

    const std::vector<uint8_t> qvr3Collection =
        sim::collectionFile({makeProject("Blinky", ptQVR3, 3), makeProject("Sensor", ptQVR3, 2)});
};

const QString Question = QStringLiteral(
    "Programmer VANTOR5-2 @address:2 is a VANTOR5, and the selected Project Collection can only be uploaded to the "
    "following programmer type: - QVR3 TAV1.\nProgrammer VANTOR5 TAV3-3 @address:3 is a VANTOR5 TAV3, and the selected "
    "Project Collection can only be uploaded to the following programmer type: - QVR3 TAV1.\n\nThe upload can go on with "
    "the other programmers, without programmers VANTOR5-2 @address:2 and VANTOR5 TAV3-3 @address:3: nothing will be "
    "uploaded to them.\nDo you want to go on without them?");

TEST_F(MixedBankTest, ProgrammersOfAnotherTypeAreNamedAndLeftOutOnlyWithTheOperatorsWord)
{
    setTypes("MEj");
    for (char address : addresses)
        bank.storeProjects(address, {makeProject("Old", ptQVR3, 4)});
    const std::vector<uint8_t> untouched = bank.page('2', 0);
    TfFendrel& fendrel = startOnUploadPage(writeCollection("QVR3.QVC", qvr3Collection));
    takeShown();

    // Not without them: nothing goes to any programmer.
    answer = platform::mbNo;
    QStringList boxes = uploadAgain(fendrel);
    ASSERT_EQ(boxes, QStringList{Question});
    for (char address : addresses)
        EXPECT_EQ(writesTo(address), 0) << address;
    EXPECT_FALSE(fendrel.UploadedOK);

    // Without them: the first takes the collection, they are untouched,
    // and the report names each by its own type, with no pass.
    answer = platform::mbYes;
    boxes = uploadAgain(fendrel);
    ASSERT_EQ(boxes.size(), 2) << boxes.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_EQ(boxes[0], Question);
    EXPECT_TRUE(boxes[1].startsWith(QStringLiteral("Operation:\t\tProject Upload and Verify\nResult:\t\tINCOMPLETE\n")))
        << boxes[1].toStdString();
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("Firmware\tSerial No\n1\tQVR3 TAV1         \t3.04\t1049\n\n")))
        << boxes[1].toStdString();
    EXPECT_TRUE(boxes[1].endsWith(QStringLiteral(
        "\n\nProgrammer VANTOR5-2 @address:2 is a VANTOR5, which cannot take what was uploaded, and was left out: nothing "
        "was done to it.\n\nProgrammer VANTOR5 TAV3-3 @address:3 is a VANTOR5 TAV3, which cannot take what was uploaded, "
        "and was left out: nothing was done to it.")))
        << boxes[1].toStdString();
    for (int page = 0; page < collectionPages(qvr3Collection); ++page)
        EXPECT_EQ(bank.page('1', uint16_t(page)), collectionPage(qvr3Collection, page)) << page;
    for (const char address : {'2', '3'}) {
        EXPECT_EQ(writesTo(address), 0) << address;
        EXPECT_EQ(bank.page(address, 0), untouched) << address;
    }
}

// The first programmer is of another type: the collection is not refused
// for the bank, and goes to the two that take it.
TEST_F(MixedBankTest, ACollectionTheFirstProgrammerCannotTakeGoesToTheOthers)
{
    setTypes("EMM");
    TfFendrel& fendrel = startOnUploadPage(writeCollection("QVR3.QVC", qvr3Collection));
    EXPECT_FALSE(fendrel.labProjError->isVisibleTo(&fendrel));
    takeShown();

    const QStringList boxes = uploadAgain(fendrel);

    ASSERT_EQ(boxes.size(), 2) << boxes.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Programmer VANTOR5-1 @address:1 is a VANTOR5, and the selected")))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("Firmware\tSerial No\n2\tQVR3 TAV1         \t3.04\t1050\n"
                                                 "3\tQVR3 TAV1         \t3.04\t1051\n")))
        << boxes[1].toStdString();
    EXPECT_EQ(writesTo('1'), 0);
    for (const char address : {'2', '3'})
        for (int page = 0; page < collectionPages(qvr3Collection); ++page)
            EXPECT_EQ(bank.page(address, uint16_t(page)), collectionPage(qvr3Collection, page)) << address << " page " << page;
}

// The two variants of model 0 tell themselves apart only by their firmware
// letter: each programmer is named by its own, whichever variant stands first.
TEST_F(MixedBankTest, EachVariantOfOneModelIsNamedByItsOwnFirmwareLetter)
{
    const std::vector<uint8_t> rq2000Collection = sim::collectionFile({makeProject("Blinky", ptRQ2000A, 3)});
    const struct {
        std::string letters;
        std::array<QString, 3> types;
    } cases[] = {
        {"FBH", {QStringLiteral("RQ2000A"), QStringLiteral("RQ2000B"), QStringLiteral("RQ2000A")}},
        {"BFB", {QStringLiteral("RQ2000B"), QStringLiteral("RQ2000A"), QStringLiteral("RQ2000B")}},
    };
    setTypes(cases[0].letters);
    TfFendrel& fendrel = startOnUploadPage(writeCollection("RQ2000.QVC", rq2000Collection));
    for (const auto& test : cases) {
        SCOPED_TRACE(test.letters);
        setTypes(test.letters);
        fendrel.ListProgrammers();

        const QStringList boxes = uploadAgain(fendrel);

        ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n---\n")).toStdString();
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("Result:\t\tPASS\n"))) << boxes[0].toStdString();
        for (int channel = 0; channel < 3; ++channel) {
            const QString node = QString::number(channel + 1);
            EXPECT_TRUE(boxes[0].contains(QLatin1Char('\n') + node + QLatin1Char('\t') + PadRight(test.types[size_t(channel)], 18)
                                          + QStringLiteral("\t3.04\t")))
                << boxes[0].toStdString();
            EXPECT_EQ(fendrel.MachineName(channel), test.types[size_t(channel)] + QLatin1Char('-') + node
                                                        + QStringLiteral(" @address:") + node);
            EXPECT_EQ(fendrel.sgProgrammers->item(channel, 1)->text(), test.types[size_t(channel)]);
        }
    }
}

}  // namespace
