// The programmer information dialog against a simulated programmer: the
// rows it shows for a configuration page, "View All info", the text file,
// and a programmer that does not answer.
#include "dialogs/DialogFixture.h"
#include "dialogs/ProgInfo.h"

#include "RegistryStore.h"
#include "WallClock.h"
#include "launch/FileVersionText.h"
#include "link/QVRCommands.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Shows the information dialog for one simulated programmer at address '0' and compares its rows,
// colours, messages and text file with literal expectations. configPage() turns PageFields into a
// 32-byte page, and programmer() installs it with a firmware version and a keypad byte as the
// bank's replies, which has to happen before the dialog reads them. rows() flattens the dialog's
// list so that a whole configuration can be compared at once. Message boxes are answered with OK
// by the base fixture and only recorded, so a test checks them afterwards.
struct PageFields {
    uint8_t code = 23;
    int32_t serial = 1234;
    uint8_t hardware3 = 'a';
};

// A configuration page: micro revision C, hardware 1.2, checksum 0xBEEF,
// updated 5/3/2009, tested 6/4/2010, 42 updates, reserved 7 and 9.
std::vector<uint8_t> configPage(const PageFields& fields)
{
    // Bytes 14, 15 and 25 to 31 are not assigned below and stay 0xFF.
    std::vector<uint8_t> page(32, 0xFF);
    page[0] = fields.code;
    page[1] = 'C';
    page[2] = '1';
    page[3] = '2';
    // The serial number goes in low byte first. 1234 is 0x04D2, so bytes 4 to 7 become D2 04 00
    // 00; -1 becomes four FF bytes.
    for (int i = 0; i < 4; ++i)
        page[4 + i] = uint8_t(uint32_t(fields.serial) >> (8 * i));
    page[8] = 0xEF;
    // The checksum is low byte first as well: EF, BE is shown as 0xBEEF.
    page[9] = 0xBE;
    // In both dates the year is high byte first, unlike the serial number and checksum: 0x07D9 is
    // 2009 and 0x07DA is 2010.
    page[10] = 5, page[11] = 3, page[12] = 0x07, page[13] = 0xD9;
    page[16] = 6, page[17] = 4, page[18] = 0x07, page[19] = 0xDA;
    page[20] = 42, page[21] = 0;
    // A digit here extends the hardware version, so '3' turns 1.2 into 1.23; the default 'a' is
    // not a digit and leaves it at 1.2.
    page[22] = fields.hardware3;
    page[23] = 7;
    page[24] = 9;
    return page;
}

class ProgInfoTest : public DialogTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it creates the tiles that tile(0) indexes.
        DialogTest::SetUp();
        bank.addProgrammer('0');
        // Channel 0 is pointed at node 0, whose address character is '0', so the dialog's requests
        // reach the programmer just added.
        tile(0).SetAddressNode(0);
    }

    // The default keypad byte 0xFF is the one shown as "Enabled", which the tests that pass no
    // keypad value get.
    void programmer(const PageFields& fields, std::array<uint8_t, 4> version, uint8_t keypad = 0xFF)
    {
        bank.setVersion('0', version);
        bank.setReply('0', cmd::READ_TOP_FLASH, configPage(fields));
        bank.setReply('0', cmd::EEPROM_READ, {keypad});
    }

    // The list as "caption=value" lines.
    static QStringList rows(const TfProgInfo& dialog)
    {
        // A row with two empty columns comes out as "=", which is how the blank separator row
        // appears in the expectations.
        QStringList lines;
        for (int i = 0; i < dialog.lvInfo->topLevelItemCount(); ++i)
            lines << dialog.lvInfo->topLevelItem(i)->text(0) + "=" + dialog.lvInfo->topLevelItem(i)->text(1);
        return lines;
    }

    // A file that cannot be opened gives "(missing)", so a comparison fails with a readable text
    // and cannot be mistaken for an empty file.
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }
};

TEST_F(ProgInfoTest, ShowsTheConfigurationPage)
{
    // The version's three digits become "3.04" and its letter helps to choose the type rows. Type
    // 26 with letter 'B' needs separate hardware and firmware rows, while with 'f' both agree and
    // one row is enough.
    struct Case {
        const char* name;
        PageFields fields;
        std::array<uint8_t, 4> version;
        QStringList typeRows;
        QString firmware;
        QString hardware;
    } cases[] = {
        {"QVR3", {.code = 23}, {'3', '0', '4', 'M'}, {"Programmer Type=23 - QVR3"}, "Version 3.04", "1.2"},
        {"RQ2003 with RQ2000B firmware", {.code = 26}, {'3', '4', '5', 'B'},
         {"Programmer Type (Hardware)=26 - RQ2003", "Programmer Type (Firmware)=RQ2000B"}, "Version 3.45", "1.2"},
        {"RQ2003 with its own firmware", {.code = 26}, {'3', '4', '5', 'f'}, {"Programmer Type=26 - RQ2003"}, "Version 3.45", "1.2"},
        {"a third hardware digit", {.code = 106, .hardware3 = '3'}, {'1', '0', '0', 'j'}, {"Programmer Type=106 - VANTOR 5 TAV3"},
         "Version 1.00", "1.23"},
        {"an unknown type", {.code = 99}, {'4', '1', '0', 'P'}, {"Programmer Type=99 - Unknown"}, "Version 4.10", "1.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        programmer(c.fields, c.version);
        TfProgInfo dialog(nullptr, *engine, 0);
        dialog.show();

        // The type takes one or two rows depending on the case, so the list is assembled in
        // display order around it.
        QStringList expected = {"Serial Number=1234"};
        expected << c.typeRows;
        expected << "Firmware=" + c.firmware << "Micro Revision=C" << "Hardware Version=" + c.hardware << "Update Date=5/3/2009"
                 << "Test Date=6/4/2010" << "Number of Updates=42" << "=" << "Programmer Options:="
                 << "Lock keypad (TTL Control mode)=Enabled";
        EXPECT_EQ(rows(dialog), expected);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        EXPECT_FALSE(dialog.chAll->isVisible());
        // Only the two ends of the heading are compared, because the port text between them
        // depends on the port in use.
        EXPECT_TRUE(dialog.labHeading->text().startsWith("Programmer details for attached device using:\nCOM Port:\t"));
        EXPECT_TRUE(dialog.labHeading->text().endsWith("\nBaud rate:\t38400\nNode address:\t0"));
    }
}

TEST_F(ProgInfoTest, RowColoursAndTheKeypadState)
{
    // 0xAA is included to show that only 0xFF counts as enabled: a value that is neither 0xFF nor
    // zero is shown as disabled too.
    for (const auto& [keypad, state, colour] : std::vector<std::tuple<uint8_t, QString, QColor>>{
             {0xFF, "Enabled", Qt::darkGreen}, {0x00, "Disabled", Qt::red}, {0xAA, "Disabled", Qt::red}}) {
        SCOPED_TRACE(state.toStdString());
        programmer({}, {'3', '0', '4', 'M'}, keypad);
        TfProgInfo dialog(nullptr, *engine, 0);
        dialog.show();
        // The lock state is the last row as long as the "View All info" rows are not added after
        // it.
        const QTreeWidgetItem* lock = dialog.lvInfo->topLevelItem(dialog.lvInfo->topLevelItemCount() - 1);
        EXPECT_EQ(lock->text(1), state);
        EXPECT_EQ(lock->foreground(1).color(), colour);
        EXPECT_TRUE(lock->font(1).bold());
        const QTreeWidgetItem* serial = dialog.lvInfo->topLevelItem(0);
        EXPECT_EQ(serial->foreground(1).color(), QColor(Qt::black));
        EXPECT_FALSE(serial->font(1).bold());
        // Row backgrounds alternate, with row 0 white and row 1 light grey.
        EXPECT_EQ(serial->background(1).color(), QColor(Qt::white));
        EXPECT_EQ(dialog.lvInfo->topLevelItem(1)->background(1).color(), QColor(235, 235, 235));
    }
}

TEST_F(ProgInfoTest, ViewAllInfoAddsThreeRowsAndIsRemembered)
{
    programmer({}, {'3', '0', '4', 'M'});
    {
        // The first dialog has its own scope so that it is gone before the second is built; what
        // the second shows can then only come from the stored setting.
        TfProgInfo dialog(nullptr, *engine, 0);
        dialog.show();
        // The row count before the key press lets mid(plain) pick out just the rows that were
        // added.
        const int plain = dialog.lvInfo->topLevelItemCount();
        // sendEvent delivers the key press before it returns, so the new rows can be checked
        // straight away.
        QKeyEvent secret(QEvent::KeyPress, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
        QCoreApplication::sendEvent(&dialog, &secret);

        EXPECT_TRUE(dialog.chAll->isVisible());
        EXPECT_TRUE(dialog.chAll->isChecked());
        EXPECT_EQ(rows(dialog).mid(plain), QStringList({"Checksum=0xBEEF", "Reserved Info 1=7", "Reserved Info 2=9"}));
        // The choice has to be stored while the dialog is still open, not just when it closes.
        EXPECT_EQ(platform::RegistryStore(QStringLiteral("Software\\Corvane\\Tools")).ReadString(QStringLiteral("General"), QStringLiteral("ProgInfo"), QString()),
                  "1");
    }
    TfProgInfo again(nullptr, *engine, 0);
    again.show();
    EXPECT_TRUE(again.chAll->isVisible());
    EXPECT_TRUE(again.chAll->isChecked());
    EXPECT_EQ(rows(again).last(), "Reserved Info 2=9");
}

TEST_F(ProgInfoTest, AnErasedSerialNumberIsToldAndShown)
{
    // All four serial number bytes are 0xFF here. The dialog warns but still fills its list,
    // showing the number as signed.
    programmer({.serial = -1}, {'3', '0', '4', 'M'});
    TfProgInfo dialog(nullptr, *engine, 0);
    dialog.show();
    EXPECT_EQ(messages, QStringList("Programmer Configuration Data is invalid (Serial no has been erased). Please contact Corvane."));
    EXPECT_EQ(rows(dialog).first(), "Serial Number=-1");
}

TEST_F(ProgInfoTest, AProgrammerInTheTextProtocolIsBroughtBack)
{
    programmer({}, {'3', '0', '4', 'M'});
    bank.setTextMode('0', true);
    TfProgInfo dialog(nullptr, *engine, 0);
    dialog.show();
    EXPECT_EQ(messages, QStringList("This programmer was configured for ASCII Text communications protocol,\n"
                                    "but has now been switch back to binary mode!\n\n"
                                    "To convert back to binary mode click Programmer->Options->ASCII Text Communications Protocol"));
    EXPECT_FALSE(bank.textMode('0'));
    // Row 2 is the firmware: the serial number and a single type row come before it.
    EXPECT_EQ(rows(dialog)[2], "Firmware=Version 3.04");
    EXPECT_EQ(tile(0).GetMachineName(), "QVR3 TAV1-0 @address:0");
}

TEST_F(ProgInfoTest, WritesTheTextFileBesideTheProgram)
{
    // The locale and the clock are fixed because the "Created" line depends on both: 5 March 2026
    // is written day first as 05/03/2026.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    platform::SetNowSource([] { return QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)); });
    programmer({.code = 26}, {'3', '4', '5', 'B'}, 0x00);
    const QString path = QDir(home.path()).filePath(QStringLiteral("Library info for SN 1234.LOG"));
    {
        // A file of the same name is put there first, so the exact comparison below also proves
        // that it is replaced and not appended to.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older file of that name\n");
    }
    TfProgInfo dialog(nullptr, *engine, 0);
    dialog.show();

    dialog.btnText->click();

    // Both settings apply to the whole process, so they are put back before the results are
    // compared.
    platform::SetNowSource({});
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(TfProgInfo::TextFileName(1234), path);
    // The file differs from the list: the firmware keeps its letter (3.45B) and the type is one
    // line, 26 - RQ2003B. The version line is computed, since it depends on the test program
    // itself.
    EXPECT_EQ(read(path).toStdString(),
              "Corvane\n"
              "Quistor Development Suite -  "
                  + GetFileVersionText(QCoreApplication::applicationFilePath()).toStdString()
                  + "\n"
                    "Created\t\t05/03/2026 14:07:09\n"
                    "\n"
                    "Serial Number\t\t1234\n"
                    "Firmware \t\tVersion 3.45B\n"
                    "Programmer Type\t26 - RQ2003B\n"
                    "Micro Revision\t\tC\n"
                    "Hardware Version\t1.2\n"
                    "Update Date\t\t5/3/2009\n"
                    "Test Date\t\t6/4/2010\n"
                    "Number of Updates\t42\n"
                    "Lock keypad (TTL Control mode)\t\tDisabled\n"
                    "\n");
    EXPECT_EQ(opened, QStringList(path));
    // A fresh QDialog has the result Rejected, so Accepted shows that the button also finished the
    // dialog.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(ProgInfoTest, AProgrammerThatDoesNotAnswer)
{
    bank.setVersion('0', {'3', '0', '4', 'M'});
    // The fault count is far above the link's three attempts, so repeated requests stay unanswered
    // too.
    bank.injectFault('0', {.kind = sim::Fault::Silence, .times = 1000});
    TfProgInfo dialog(nullptr, *engine, 0);
    dialog.show();

    const QString commsError = engine->GetCommsErrorMessage(0);
    EXPECT_EQ(messages, QStringList(commsError));
    // The failure text stands in the caption column with no value, hence the "=" at the end of
    // each line.
    EXPECT_EQ(rows(dialog), QStringList({"Failed to read back any data,=", "please check communication settings.="}));

    messages.clear();
    dialog.btnText->click();
    // The click itself reports the error twice; the message from opening the dialog was cleared
    // above.
    EXPECT_EQ(messages, QStringList({commsError, commsError}));
    EXPECT_TRUE(QDir(home.path()).entryList({QStringLiteral("*.LOG")}).isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ProgInfoTest, APortThatCannotBeOpenedStopsTheTextFile)
{
    programmer({}, {'3', '0', '4', 'M'});
    TfProgInfo dialog(nullptr, *engine, 0);
    // The dialog is built while the port works. Only then is the port closed and renamed, so the
    // click is what meets the failure.
    engine->Coms->SetOpen(false);
    engine->Coms->SetPortName(QStringLiteral("/nonexistent/tty"));

    dialog.btnText->click();

    // This has to be a fatal check, because messages[0] is read next.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Unable to use /nonexistent/tty.\nPlease change to another serial port.\n")) << messages[0].toStdString();
    EXPECT_FALSE(dialog.PortOpened);
    EXPECT_TRUE(opened.isEmpty());
}

}  // namespace
