// Collection files opened and checked record by record, on files built by
// the project builder.
#include "UploaderFixture.h"

namespace {

// Builds small collections in memory, damages or alters them byte by byte, and checks what
// UploaderCollection::Decode and the wizard's collection page make of them. The tests share one
// layout: page records start at byte 16384, and record 0 is the project table. twoProjects() is
// the base file of ten pages, with the table on page 0, FIRST on pages 1 to 5 and SECOND on pages
// 6 to 9. A case that changes a record but aims at another rule than the record checksum reseals
// that record afterwards. The tests of the page write such files to disk and open them through
// OpenCollection().
std::vector<uint8_t> twoProjects()
{
    return sim::collectionFile({makeProject("FIRST", ptQVR3, 3), makeProject("SECOND", ptQVR3, 2)});
}

// A record's checksum, after a test changed the record.
void reseal(std::vector<uint8_t>& file, int page)
{
    // Records are 259 bytes long and follow each other without gaps, so page 7 starts at 16384 + 7
    // x 259 = 18197.
    const size_t at = 16384 + size_t(page) * 259;
    uint8_t sum = 0;
    for (int i = 0; i < 258; ++i)
        sum = uint8_t(sum + file[at + i]);
    // The last byte is the negated sum of the 258 before it, so the whole record adds up to 0
    // modulo 256. A sum of 0x30, for instance, is stored as 0xD0.
    file[at + 258] = uint8_t(-sum);
}

// To be called after a change to a project's entry, because the entries lie in record 0 and are
// covered by its checksum.
void resealTable(std::vector<uint8_t>& file)
{
    reseal(file, 0);
}

TEST(UploaderCollection, AGoodCollectionListsItsProjects)
{
    std::vector<uint8_t> file = twoProjects();
    // The start-up project is the last byte of the file header and counts from 1, so 2 means
    // SECOND. It lies ahead of the page records, so no checksum has to be made again.
    file[UploaderCollection::HeaderSize - 1] = 2;  // the start-up project
    UploaderCollection collection;
    QString message;
    ASSERT_TRUE(UploaderCollection::Decode(file, QStringLiteral("a.QVC"), collection, message)) << message.toStdString();
    // An ASSERT, because the lines below index both projects and must not run on a shorter vector.
    ASSERT_EQ(collection.projects.size(), 2u);
    EXPECT_EQ(collection.projects[0].name, "FIRST");
    EXPECT_EQ(collection.projects[1].name, "SECOND");
    // Three data pages plus the project's header page and configuration page.
    EXPECT_EQ(collection.projects[0].pageCount, 5u);
    // The table takes page 0 and FIRST pages 1 to 5, so SECOND's header is on page 6.
    EXPECT_EQ(collection.projects[1].entry.headerPage, 6);
    EXPECT_EQ(collection.projects[0].version, QStringLiteral("1.2.3.4"));
    EXPECT_EQ(collection.projects[0].programmerType, ptQVR3);
    // The total counts the table page as well as the pages of both projects.
    EXPECT_EQ(collection.pages, 1 + 5 + 4);
    EXPECT_EQ(collection.startupProject, 2);
    EXPECT_FALSE(collection.firmwareUpdate);
    EXPECT_EQ(collection.firmwareVersion, QStringLiteral("1.2.3"));
    // Projects are indexed from 0, so 2 is the first index past the end.
    EXPECT_THROW(collection.ProjectHeaderRecord(2), std::out_of_range);
}

TEST(UploaderCollection, BadFilesAreRefusedWithTheirReason)
{
    const std::vector<uint8_t> good = twoProjects();
    // One way to spoil the good file, and the beginning of the message that Decode must give for
    // it.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
        const char* message;
    } cases[] = {
        {"one byte more", [](auto& f) { f.push_back(0); }, "Invalid File, the selected file is of an incorrect size!"},
        {"shorter than the header", [](auto& f) { f.resize(100); }, "Invalid File, the selected file is of an incorrect size!"},
        {"bad checksum", [](auto& f) { f[16384 + 258] ^= 1; },
         "Source File CRC is corrupted!\nRead a value of"},
        {"truncated project", [](auto& f) { f.resize(16384 + 259 * 8); },
         "Invalid Project Collection, project 1 lies outside the file: it starts at page 6 with 4 pages, but the file "
         "holds pages 0 to 7."},
        {"header page out of range",
         [](auto& f) {
             // An entry holds the header page twice, as 16-bit words with the low byte first. Both
             // copies get 40, so that the range rule is broken and not the rule that the two words
             // agree.
             f[16384] = 40;  // first entry: page 40, both words
             f[16384 + 2] = 40;
             resealTable(f);
         },
         "Invalid Project Collection, project 0 lies outside the file: it starts at page 40, but the file holds pages 0 "
         "to 9."},
        {"entry words differ",
         [](auto& f) {
             // Only the second word changes. The first still says page 1, so the two copies
             // disagree.
             f[16384 + 2] = 9;
             resealTable(f);
         },
         "Invalid Project Header file, please re-select project."},
        {"no projects", [](auto& f) { f.resize(16384); }, "Invalid Project Collection, there are no projects found in the file 'it''s.QVC'."},
        {"configuration checksum, its record's checksum good",
         [](auto& f) {
             // Project 1's configuration is page 7: its byte 137 at body
             // offset 7 x 259 + 137 = 1950.
             f[16384 + 1950] ^= 0x40;
             // With the record's own checksum made good again, only the separate checksum of the
             // configuration can reveal the changed byte.
             reseal(f, 7);
         },
         "Invalid Project Collection, the configuration of the project 1 'SECOND' is corrupted!\nRead a checksum of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils a fresh copy, so the damage of one never carries over to the next.
        std::vector<uint8_t> file = good;
        c.spoil(file);
        UploaderCollection collection;
        QString message;
        // The apostrophe in the name is deliberate: the message of the "no projects" case shows it
        // doubled, as it''s.QVC.
        EXPECT_FALSE(UploaderCollection::Decode(file, QStringLiteral("it's.QVC"), collection, message));
        // Only the beginning is compared, since the checksum messages go on with the values read
        // and expected.
        EXPECT_TRUE(message.startsWith(QString::fromLatin1(c.message))) << message.toStdString();
    }
}

TEST(UploaderCollection, ChecksumReportNamesTheOffset)
{
    std::vector<uint8_t> file = twoProjects();
    const uint8_t right = file[16384 + 258];
    // The cast wraps 255 to 0, so the stored byte differs from the right one whatever the sum was.
    file[16384 + 258] = uint8_t(right + 1);
    UploaderCollection collection;
    QString message;
    ASSERT_FALSE(UploaderCollection::Decode(file, QStringLiteral("a.QVC"), collection, message));
    // The location counts from the start of the page records and not of the file: byte 16384 + 258
    // is reported as 258.
    EXPECT_EQ(message, QStringLiteral("Source File CRC is corrupted!\nRead a value of %1 at location 258 should be %2")
                           .arg(uint8_t(right + 1))
                           .arg(right));
}

TEST(UploaderCollection, ToolVersionsAndSizes)
{
    // 2.1 is the lowest version accepted here. A bare 2 and an empty version are refused just as
    // 2.0 is.
    for (const char* version : {"2.1", "2.10", "3.0"})
        EXPECT_TRUE(CheckToolVersion(QString::fromLatin1(version))) << version;
    for (const char* version : {"2.0", "2", "1.99", ""})
        EXPECT_FALSE(CheckToolVersion(QString::fromLatin1(version))) << version;
    // The last argument of makeProject() is the tool version stored in the project.
    std::vector<uint8_t> old = sim::collectionFile({makeProject("OLD", ptQVR3, 1, "2.0")});
    UploaderCollection collection;
    QString message;
    EXPECT_FALSE(UploaderCollection::Decode(old, QStringLiteral("a.QVC"), collection, message));
    EXPECT_TRUE(message.endsWith(QStringLiteral("\n\nThe project 0 'OLD' was built with Quistor 2.0."))) << message.toStdString();
    // The whole text, then which project it is.
    old = sim::collectionFile({makeProject("NEW", ptQVR3), makeProject("OLD", ptQVR3, 1, "")});
    // The first project is acceptable, so the message has to name the second one, by its index 1.
    // Its empty version is worded as "no version".
    EXPECT_FALSE(UploaderCollection::Decode(old, QStringLiteral("a.QVC"), collection, message));
    EXPECT_EQ(message, QStringLiteral("Invalid Project Collection, this project was built with an old version of Quistor.\n"
                                      "Please re-build the projects from the QVR files with this version of Quistor and try "
                                      "again!\n\nThe project 1 'OLD' was built with Quistor of no version."));

    // The sizes below are compared with a decimal point, so the result must not depend on the
    // locale of the machine running the test.
    QLocale::setDefault(QLocale::c());
    // The unit changes at exactly 1024: 1023 is still shown in bytes, 1024 becomes 1.0 KB and 1024
    // x 1024 becomes 1.0 MB.
    EXPECT_EQ(FormatByteSize(1024, 1, QStringLiteral("B")), QStringLiteral("1.0 KB"));
    EXPECT_EQ(FormatByteSize(1048576, 1, QStringLiteral("B")), QStringLiteral("1.0 MB"));
    EXPECT_EQ(FormatByteSize(1023, 1, QStringLiteral("B")), QStringLiteral("1023.0 B"));
    EXPECT_EQ(FormatByteSize(524288, 1, QStringLiteral("B")), QStringLiteral("512.0 KB"));
    // Padding only lengthens. A text already longer than the width comes back whole, not cut.
    EXPECT_EQ(PadRight(QStringLiteral("abc"), 2), QStringLiteral("abc"));
    EXPECT_EQ(PadRight(QString(), 3), QStringLiteral("   "));
    // In bytes: 256 KB, 8 MB, 4 MB and 512 KB.
    EXPECT_EQ(FlashSizeOfType(ptPindle), 0x40000);
    EXPECT_EQ(FlashSizeOfType(ptKestro), 0x800000);
    EXPECT_EQ(FlashSizeOfType(ptQVR3), 0x400000);
    EXPECT_EQ(FlashSizeOfType(ptQVR), 0x80000);
}

TEST_F(UploaderTest, TheCollectionPageShowsProjectsAndFlashUsage)
{
    QLocale::setDefault(QLocale::c());
    TfFendrel& fendrel = start({});
    const QString path = writeCollection("demo.QVC", twoProjects());
    ASSERT_TRUE(fendrel.OpenCollection(path));
    EXPECT_EQ(fendrel.lvProjects->topLevelItemCount(), 2);
    EXPECT_EQ(fendrel.lvProjects->topLevelItem(1)->text(1), QStringLiteral("SECOND"));
    EXPECT_EQ(fendrel.labNumProj->text(), QStringLiteral("Collection contains 2 projects"));
    EXPECT_EQ(fendrel.radAllFiles->text(), QStringLiteral("All project files (2 projects)"));
    // start() was given no programmer, so the type and the store size here follow the projects of
    // the opened collection.
    EXPECT_EQ(fendrel.AttachedType, ptQVR3);
    EXPECT_EQ(fendrel.FlashSize, 0x400000);
    // Ten pages of 256 bytes are 2560 bytes, or 2.5 KB. That is 0.06 % of 4 MB, shown as 0.1%, and
    // the free part still rounds to 4.0 MB.
    EXPECT_EQ(fendrel.labFileSize->text(),
              QStringLiteral("Total FLASH usage - Used: 2.5 KB (0.1%), Free: 4.0 MB (99.9%)"));

    // A Pindle collection larger than its 256 KB flash.
    const QString big = writeCollection("big.QVC", sim::collectionFile({makeProject("BIG", ptPindle, 1024)}));
    // The 1024 data pages alone would just fill 256 KB. With the table, header and configuration
    // pages there are 1027 pages, 262912 bytes or 256.75 KB, shown as 256.8 KB.
    EXPECT_FALSE(fendrel.OpenCollection(big));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("There is insufficent room in the programmers' internal Flash")));
    EXPECT_TRUE(shown[0].contains(QStringLiteral("Internal FLASH size:\t256.0 KB\nProject Collection size:\t256.8 KB\n")))
        << shown[0].toStdString();
    // A QVR3 store of 4 MB fills with 16384 pages; one page more reads as
    // 4.0 MB too, so the pages tell the sizes apart.
    const auto filling = [&](int pages) {
        // The table, then one project of its header, configuration and data pages.
        return writeCollection("full.QVC", sim::collectionFile({makeProject("FULL", ptQVR3, pages - 3)}));
    };
    shown.clear();
    // A collection that fills the store to the last page is still accepted, without a message.
    EXPECT_TRUE(fendrel.OpenCollection(filling(16384)));
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(fendrel.OpenCollection(filling(16385)));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QStringLiteral("There is insufficent room in the programmers' internal Flash to upload this project.\n\n"
                                       "Prgrammer type:\t\t") + fendrel.Script->GetProgDescription(ptQVR3)
                            + QStringLiteral("\nInternal FLASH size:\t4.0 MB (16384 pages)\nProject Collection size:\t4.0 MB "
                                             "(16385 pages)\n\nPlease select a different project.\n"));
    shown.clear();
    // Leaves exactly one message in the list. The count at the end of the test is still one, which
    // shows that the missing file added none.
    fendrel.OpenCollection(big);

    // A missing file empties the field without a message.
    fendrel.ShowCollectionPath(path);
    // The field was filled just before, so finding it empty afterwards is the work of this failed
    // open.
    EXPECT_FALSE(fendrel.OpenCollection(home.filePath(QStringLiteral("gone.QVC"))));
    EXPECT_TRUE(fendrel.edCollection->text().isEmpty());
    EXPECT_EQ(shown.size(), 1);
}

TEST_F(UploaderTest, SizesAndSharesUseTheUsersDecimalSeparatorAndNoThousandsSeparator)
{
    struct Case {
        QLocale::Language language;
        QLocale::Territory territory;
        const char* at1000;
        const char* at1023;
        const char* at1023K;
        const char* usage;
    };
    const Case cases[] = {
        {QLocale::English, QLocale::UnitedStates, "1000.0 B", "1023.0 B", "1023.0 KB",
         "Total FLASH usage - Used: 2.5 KB (0.1%), Free: 4.0 MB (99.9%)"},
        {QLocale::German, QLocale::Germany, "1000,0 B", "1023,0 B", "1023,0 KB",
         "Total FLASH usage - Used: 2,5 KB (0,1%), Free: 4,0 MB (99,9%)"},
    };
    TfFendrel& fendrel = start({});
    const QString path = writeCollection("demo.QVC", twoProjects());
    for (const Case& c : cases) {
        // The territory is given too, because separators belong to the language and territory
        // together.
        const QLocale locale(c.language, c.territory);
        SCOPED_TRACE(locale.name().toStdString());
        // Both have a thousands separator that a plain number would show.
        ASSERT_EQ(locale.toString(1023.0, 'f', 1).size(), 7);
        // The default locale is shared by the whole process, so it is set before the sizes are
        // formatted and put back to C after the loop.
        QLocale::setDefault(locale);
        EXPECT_EQ(FormatByteSize(1000, 1, QStringLiteral("B")), QLatin1String(c.at1000));
        EXPECT_EQ(FormatByteSize(1023, 1, QStringLiteral("B")), QLatin1String(c.at1023));
        // 1023 x 1024 is just below 1 MB, the largest whole number of KB, and so again a
        // four-digit number that could attract a separator.
        EXPECT_EQ(FormatByteSize(1023 * 1024, 1, QStringLiteral("B")), QLatin1String(c.at1023K));
        // The collection is opened again for each locale, so that the usage label is written under
        // that locale.
        ASSERT_TRUE(fendrel.OpenCollection(path));
        EXPECT_EQ(fendrel.labFileSize->text(), QLatin1String(c.usage));
    }
    QLocale::setDefault(QLocale::c());
}

TEST_F(UploaderTest, TheProjectListDrawsMarkedProjectsRedTheStartupProjectBoldAndWholeDates)
{
    std::vector<sim::Project> projects;
    for (const char* name : {"A", "B", "C", "D"})
        projects.push_back(makeProject(name, ptQVR3, 2));
    // B's third record marks it with image 3.
    projects[1].dataPages[0][150] = 0x12;
    // A was built on 14 March 2025 at 09:30.
    const uint8_t built[] = {'P', 14, 3, 0xE9, 0x07, 9, 30, 0};
    // The bytes from 131 on hold day, month, year with the low byte first, hour and minute: 0xE9,
    // 0x07 is 0x07E9, or 2025. They are set before collectionFile() builds the records, so no
    // reseal is needed.
    std::copy(std::begin(built), std::end(built), projects[0].header.begin() + 131);
    std::vector<uint8_t> file = sim::collectionFile(projects);
    file[UploaderCollection::HeaderSize - 1] = 3;  // C starts up
    TfFendrel& fendrel = start({});
    ASSERT_TRUE(fendrel.OpenCollection(writeCollection("marked.QVC", file)));
    ASSERT_EQ(fendrel.lvProjects->topLevelItemCount(), 4);
    // C has no mark in its data, so its red comes from being the start-up project. A and D have
    // neither and stay uncoloured.
    const bool red[] = {false, true, true, false};
    for (int row = 0; row < 4; ++row) {
        const QTreeWidgetItem* item = fendrel.lvProjects->topLevelItem(row);
        SCOPED_TRACE(item->text(1).toStdString());
        for (int column = 0; column < fendrel.lvProjects->columnCount(); ++column) {
            // An item without a foreground of its own returns a brush of style NoBrush, so a cell
            // counts as red only if a brush is really set.
            EXPECT_EQ(item->foreground(column).style() != Qt::NoBrush && item->foreground(column).color() == Qt::red, red[row]);
            // Start-up number 3 counts from 1 and the rows from 0, hence row 2.
            EXPECT_EQ(item->font(column).bold(), row == 2);
        }
    }
    // The date column shows the whole date.
    const QString date = fendrel.lvProjects->topLevelItem(0)->text(3);
    EXPECT_TRUE(date.contains(QStringLiteral(" at "))) << date.toStdString();
    // The column must be strictly wider than the text, because a cell also needs room for its
    // margins.
    EXPECT_GT(fendrel.lvProjects->columnWidth(3), QFontMetrics(fendrel.lvProjects->font()).horizontalAdvance(date));
}

}  // namespace
