// The lists of stored projects against the simulated bank: the read of a
// programmer's store, its failures and retries, the table projects of a
// SQLite results database, the fast-start switches, and the commands that
// read a list when they first need it.
#include "engine/EngineProjectSupport.h"
#include "engine/EngineTestSupport.h"
#include "engine/ResultsSchema.h"
#include "files/UtilsVCL.h"

#include <QFile>

namespace {

const QString NoProjects = QStringLiteral("No Flash Projects found");
const QString PreviewFailed = QStringLiteral("Failed to get Flash Project Preview from programmer");

// Two projects with header pages 1 and 3.
const std::vector<sim::Project> TwoProjects = {{.name = "A"}, {.name = "B"}};

class EngineProjectListTest : public EngineProjectTest {
protected:
    void SetUp() override
    {
        EngineProjectTest::SetUp();
        engine->ProgramArguments.clear();
        for (int QVR = 0; QVR < Channels; ++QVR)
            tile(QVR).SetMachineName(QStringLiteral("QVR%1 @%2").arg(QVR + 1).arg(QVR));
    }

    void openDatabase()
    {
        const QString file = home.filePath(QStringLiteral("results.db"));
        ASSERT_TRUE(CreateResultsDatabase(file));
        engine->dm = &dm;
        engine->ConnectionString = QStringLiteral("Provider=SQLite;Data Source=") + file;
        ASSERT_TRUE(engine->CheckDBConnection());
    }

    void exec(const QString& sql, const platform::Bindings& bindings = {})
    {
        platform::AdoQuery query(dm.ado);
        query.SetSQL(sql);
        for (const auto& [name, value] : bindings)
            query.SetParameter(name, value);
        query.ExecSQL();
    }

    // The rows of the table projects, as "QVR:name=start", in id order.
    QStringList projectRows()
    {
        platform::AdoQuery query(dm.ado);
        query.SetSQL(QStringLiteral("SELECT * FROM Projects ORDER BY rowid"));
        query.Open();
        QStringList rows;
        for (query.First(); !query.Eof(); query.Next())
            rows << query.FieldByName(QStringLiteral("QVR")).AsString() + QLatin1Char(':')
                    + query.FieldByName(QStringLiteral("Project_Name")).AsString() + QLatin1Char('=')
                    + query.FieldByName(QStringLiteral("Start_Address")).AsString();
        return rows;
    }

    // The pages a programmer was asked for, in order.
    std::vector<int> pagesRead(char address)
    {
        std::vector<int> pages;
        for (const sim::Frame& frame : framesOf(bank, address, cmd::PAGE_READ))
            pages.push_back(frame.data.at(0) << 8 | frame.data.at(1));
        return pages;
    }

    TDataModule dm;
};

TEST_F(EngineProjectListTest, TheStoreBecomesTheListTheHintAndTheRowsOfTheProgrammer)
{
    openDatabase();
    exec(QStringLiteral("INSERT INTO Projects (QVR, Project_Name, Start_Address) VALUES ('QVR1', 'Gone', 40), ('QVR2', 'Kept', 7)"));
    // Built on 15 December 2005 at 10:30:45.
    const sim::PageData built = [] {
        sim::PageData header(139, 0);
        const uint8_t date[] = {0x50, 0x0F, 0x0C, 0xD5, 0x07, 0x0A, 0x1E, 0x2D};
        std::copy(std::begin(date), std::end(date), header.begin() + 131);
        return header;
    }();
    bank.storeProjects('0', {{.name = "First", .header = built, .headerPage = 1},
                             {.name = "O'Brien", .header = built, .headerPage = 9}});

    ASSERT_TRUE(engine->GetProjectListFromProgrammer(0, QString()));
    EXPECT_EQ(engine->ProjectList[0], (QList<QByteArray>{"First=1", "O'Brien=9"}));
    EXPECT_EQ(tile(0).VersionHint(), "First=1\r\nO'Brien=9\r\n");
    // The table, then each project's header and configuration page.
    EXPECT_EQ(pagesRead('0'), (std::vector<int>{0, 1, 2, 9, 10}));
    EXPECT_EQ(projectRows(), (QStringList{"QVR2:Kept=7", "QVR1:First=1", "QVR1:O'Brien=9"}));
    platform::AdoQuery query(dm.ado);
    query.SetSQL(QStringLiteral("SELECT Build_Date, Update_Date FROM Projects WHERE Project_Name = 'First'"));
    query.Open();
    EXPECT_EQ(query.FieldByName(QStringLiteral("Build_Date")).AsDateTime(), QDateTime(QDate(2005, 12, 15), QTime(10, 30, 45)));
    EXPECT_LE(query.FieldByName(QStringLiteral("Update_Date")).AsDateTime().secsTo(QDateTime::currentDateTime()), 60);

    // Read again: still one row per stored project.
    ASSERT_TRUE(engine->GetProjectListFromProgrammer(0, QString()));
    EXPECT_EQ(projectRows(), (QStringList{"QVR2:Kept=7", "QVR1:First=1", "QVR1:O'Brien=9"}));
}

TEST_F(EngineProjectListTest, ProjectRowsThatCannotBeWrittenAreReportedAndTheListIsKept)
{
    openDatabase();
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Projects BEGIN SELECT RAISE(FAIL, 'refused by the test'); END"));
    engine->DebugFile = home.filePath(QStringLiteral("debug.txt"));
    bank.storeProjects('0', TwoProjects);
    ASSERT_TRUE(engine->GetProjectListFromProgrammer(0, QString()));
    EXPECT_EQ(engine->ProjectList[0], (QList<QByteArray>{"A=1", "B=3"}));
    const QString shown = tile(0).GetCurrentErrorMessage();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Stored projects not written to the projects table: ")) && shown.contains(QStringLiteral("refused")))
        << shown.toStdString();
    QFile debug(engine->DebugFile);
    ASSERT_TRUE(debug.open(QIODevice::ReadOnly));
    EXPECT_TRUE(debug.readAll().contains("Stored projects not written to the projects table: "));
}

TEST_F(EngineProjectListTest, AnEmptyStoreAndAFullTable)
{
    bank.storeProjects('0', {});
    ASSERT_TRUE(engine->GetProjectListFromProgrammer(0, QString()));
    EXPECT_TRUE(engine->ProjectList[0].isEmpty());
    EXPECT_EQ(tile(0).VersionHint(), NoProjects);
    EXPECT_EQ(pagesRead('0'), std::vector<int>{0});

    // 64 entries and no end mark: every entry is a project.
    std::vector<sim::Project> full;
    for (int i = 0; i < 64; ++i)
        full.push_back({.name = std::string("P").append(std::to_string(i))});
    bank.storeProjects('0', full);
    ASSERT_TRUE(engine->GetProjectListFromProgrammer(0, QString()));
    ASSERT_EQ(engine->ProjectList[0].size(), 64);
    EXPECT_EQ(engine->ProjectList[0].first(), "P0=1");
    EXPECT_EQ(engine->ProjectList[0].last(), "P63=127");
}

TEST_F(EngineProjectListTest, AReadThatFailsChangesNothing)
{
    engine->Coms->Attempts = 1;
    engine->ProjectList[0] = {"OLD=4"};
    tile(0).SetVersionHint(QStringLiteral("OLD=4\r\n"));
    bank.storeProjects('0', TwoProjects);

    // B's configuration page cannot be read.
    bank.failPageReads('0', 4, -1);
    EXPECT_FALSE(engine->GetProjectListFromProgrammer(0, QString()));
    bank.failPageReads('0', 4, 0);
    // An entry whose second word is neither 0 nor its first word.
    sim::PageData table(256, 0xFF);
    const uint8_t invalid[] = {0x05, 0x00, 0x06, 0x00};
    std::copy(std::begin(invalid), std::end(invalid), table.begin());
    bank.setPage('0', 0, table);
    EXPECT_FALSE(engine->GetProjectListFromProgrammer(0, QString()));

    EXPECT_EQ(engine->ProjectList[0], QList<QByteArray>{"OLD=4"});
    EXPECT_EQ(tile(0).VersionHint(), "OLD=4\r\n");
}

TEST_F(EngineProjectListTest, RetriesReadTheStoreAgain)
{
    engine->Coms->Attempts = 1;
    bank.storeProjects('0', TwoProjects);
    bank.failPageReads('0', 0, 1);
    EXPECT_TRUE(engine->GetPreviewRetry(0, 3));
    EXPECT_EQ(pagesRead('0'), (std::vector<int>{0, 0, 1, 2, 3, 4}));

    bank.clearFrames();
    bank.failPageReads('0', 0, -1);
    EXPECT_FALSE(engine->GetPreviewRetry(0, 3));
    EXPECT_EQ(pagesRead('0'), (std::vector<int>{0, 0, 0}));
}

// A page whose exchange the line spoils on every one of the link's tries
// is asked for again once the programmer answers, as a spoilt line is:
// whichever page of the store, however spoilt, the list is read whole and
// nothing is read twice but the spoilt page. Spoilt on every try of every
// asking, the read fails and changes nothing.
TEST_F(EngineProjectListTest, APageSpoiltOnEveryTryIsAskedForAgain)
{
    engine->Coms->Attempts = 3;
    engine->Coms->Timeout = 100;
    bank.storeProjects('0', TwoProjects);
    const std::vector<int> pages{0, 1, 2, 3, 4};
    const struct {
        const char* name;
        sim::Fault kind;
        int page;  // its place in the read: the table, then each header and configuration
    } cases[] = {
        {"the table, its replies lost", sim::Fault::Silence, 0},
        {"a header, its replies cut off", sim::Fault::CutOff, 1},
        {"a configuration, its replies damaged", sim::Fault::CorruptData, 2},
        {"a header, its replies from a wrong address", sim::Fault::WrongAddress, 3},
        {"the last configuration, its requests damaged", sim::Fault::DamagedRequest, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine->ProjectList[0].clear();
        tile(0).SetVersionHint(QString());
        bank.clearFrames();
        sim::FaultSpec spoilt{c.kind, 3, 20};
        spoilt.command = cmd::PAGE_READ;
        spoilt.after = c.page;
        bank.scriptFaults('0', {spoilt});
        ASSERT_TRUE(engine->GetPreview(0));
        EXPECT_EQ(engine->ProjectList[0], (QList<QByteArray>{"A=1", "B=3"}));
        std::vector<int> expected = pages;
        expected.insert(expected.begin() + c.page, 3, c.page);
        EXPECT_EQ(pagesRead('0'), expected);
    }

    engine->ProjectList[0] = {"OLD=4"};
    tile(0).SetVersionHint(QStringLiteral("OLD=4\r\n"));
    bank.clearFrames();
    sim::FaultSpec always{sim::Fault::Silence, 9};
    always.command = cmd::PAGE_READ;
    always.after = 2;
    bank.scriptFaults('0', {always});
    EXPECT_FALSE(engine->GetPreview(0));
    EXPECT_EQ(pagesRead('0'), (std::vector<int>{0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(engine->ProjectList[0], QList<QByteArray>{"OLD=4"});
    EXPECT_EQ(tile(0).VersionHint(), "OLD=4\r\n");
}

TEST_F(EngineProjectListTest, TheCommandLineChoosesWhereTheListComesFromAndGoes)
{
    bank.storeProjects('0', TwoProjects);
    const QString folder = home.filePath(QStringLiteral("lists"));
    QDir().mkpath(folder);
    QDir::setCurrent(folder);
    const auto path = [&](const char* name) { return folder + QLatin1Char('/') + QLatin1String(name); };
    const auto writeList = [&](const char* name, const QByteArray& text) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    writeList("given.txt", "X=7\r\n");
    writeList("empty.txt", "");
    const QByteArray fromProgrammer = "A=1\r\nB=3\r\n";

    struct Case {
        QString argument;
        bool result;
        QByteArray list;       // the list's text afterwards
        bool programmerRead;
        QString savedTo;       // the file the list was saved to
    } cases[] = {
        {"/READPROJECTSTO=" + path("saved.txt"), true, fromProgrammer, true, path("saved.txt")},
        // "DB" in any case names no file to save to.
        {"/readprojectsto=db", true, fromProgrammer, true, {}},
        {"/GETPROJECTSFROM=" + path("given.txt"), true, "X=7\r\n", false, {}},
        // A file that is missing or empty is written with the list read instead.
        {"/GETPROJECTSFROM=" + path("missing.txt"), true, fromProgrammer, true, path("missing.txt")},
        {"/GETPROJECTSFROM=" + path("empty.txt"), true, fromProgrammer, true, path("empty.txt")},
        // Without a database a fast start from it fails at once.
        {"/GETPROJECTSFROM=DB", false, "", false, {}},
        // Only "DB" itself is the database: "db" is a file, and not there.
        {"/GETPROJECTSFROM=db", true, fromProgrammer, true, {}},
        // A list that cannot be saved is still read.
        {"/READPROJECTSTO=" + path("no/such/folder.txt"), true, fromProgrammer, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        engine->ProgramArguments = {QStringLiteral("PLANT.QMC"), c.argument};
        engine->ProjectList[0] = {"STALE=9"};
        tile(0).SetVersionHint(QString());
        bank.clearFrames();
        EXPECT_EQ(engine->GetPreview(0), c.result);
        EXPECT_EQ(JoinLines(engine->ProjectList[0]), c.list);
        EXPECT_EQ(!pagesRead('0').empty(), c.programmerRead);
        if (!c.savedTo.isEmpty()) {
            QFile saved(c.savedTo);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            EXPECT_EQ(saved.readAll(), fromProgrammer);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("db")));
    EXPECT_FALSE(QFileInfo::exists(path("no")));
}

TEST_F(EngineProjectListTest, AFastStartFromTheDatabaseFallsBackOnTheProgrammerOnce)
{
    openDatabase();
    bank.storeProjects('0', TwoProjects);
    engine->ProgramArguments = {QStringLiteral("/GETPROJECTSFROM=DB")};
    // No rows for the programmer yet: its store is read and kept in the table.
    ASSERT_TRUE(engine->GetPreview(0));
    EXPECT_FALSE(pagesRead('0').empty());
    EXPECT_EQ(projectRows(), (QStringList{"QVR1:A=1", "QVR1:B=3"}));

    bank.clearFrames();
    tile(0).SetVersionHint(QString());
    engine->ProjectList[0].clear();
    ASSERT_TRUE(engine->GetPreview(0));
    EXPECT_EQ(engine->ProjectList[0], (QList<QByteArray>{"A=1", "B=3"}));
    EXPECT_EQ(tile(0).VersionHint(), "A=1\r\nB=3\r\n");
    EXPECT_TRUE(bank.frames().empty());
}

TEST_F(EngineProjectListTest, ClearPreviewDeletesTheRowsOfTheChannelsInUse)
{
    openDatabase();
    engine->iNumQVR = 2;
    tile(1).SetMachineName(QStringLiteral("O'Neil @1"));
    exec(QStringLiteral("INSERT INTO Projects (QVR, Project_Name, Start_Address) VALUES "
                        "('QVR1', 'A', 1), ('O''Neil', 'B', 1), ('QVR3', 'C', 1), (NULL, 'D', 1), ('OTHER', 'E', 1)"));
    engine->ClearPreview();
    EXPECT_EQ(projectRows(), (QStringList{"QVR3:C=1", "OTHER:E=1"}));
}

TEST_F(EngineProjectListTest, AFieldOfTheCyclesRowNamesTheStoredProject)
{
    openDatabase();
    exec(QStringLiteral("CREATE TABLE Orders (id integer, Project text)"));
    exec(QStringLiteral("INSERT INTO Orders (id, Project) VALUES (5, 'b'), (6, '')"));
    bank.storeProjects('0', TwoProjects);
    struct Case {
        int id;
        const char* line;
        bool passes;
        const char* message;
        uint8_t command;
    } cases[] = {
        {5, "LoadConfig @Orders.Project@", true, "Loaded specified Configuration data Successfully.", cmd::LOAD_CONFIG},
        {5, "TargetAutoProg @Orders.Project@", true, "Started Target Autoprogramming.", cmd::TARGET_AUTOPROG},
        {6, "LoadConfig @Orders.Project@", false, "Invalid Configuration Page Address or Project Name has been passed..", 0},
        {6, "TargetAutoProg @Orders.Project@", false, "Autoprog field is BLANK!, failed to get data from db", 0},
        {7, "LoadConfig @Orders.Project@", false, "Failed to find Field ORDERS.PROJECT in DB", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + std::to_string(c.id));
        tile(0).SetId(c.id);
        bank.clearFrames();
        EXPECT_EQ(run(0, c.line), c.passes);
        EXPECT_EQ(message, c.message);
        if (c.passes) {
            EXPECT_EQ(framesOf(bank, '0', c.command).at(0).data, pageBytes(4));
        }
    }
}

TEST_F(EngineProjectListTest, CommandsReadTheListWhenTheyFirstNeedIt)
{
    engine->Coms->Attempts = 1;
    bank.storeProjects('0', TwoProjects);
    bank.storeProjects('1', TwoProjects);
    EXPECT_TRUE(run(0, "LoadConfig $b"));
    EXPECT_EQ(framesOf(bank, '0', cmd::LOAD_CONFIG).at(0).data, pageBytes(4));
    const size_t reads = pagesRead('0').size();
    EXPECT_TRUE(run(0, "TargetAutoProg $A"));
    EXPECT_EQ(framesOf(bank, '0', cmd::TARGET_AUTOPROG).at(0).data, pageBytes(2));
    EXPECT_EQ(pagesRead('0').size(), reads);

    EXPECT_TRUE(run(1, "FlashTest $B"));
    EXPECT_EQ(framesOf(bank, '1', cmd::FLASH_TEST).at(0).data, pageBytes(4));
    EXPECT_EQ(tile(1).VersionHint(), "A=1\r\nB=3\r\n");

    // A store that cannot be read: three tries, and the failure stays in
    // the hint, so the next command does not read again.
    bank.failPageReads('2', 0, -1);
    EXPECT_FALSE(run(2, "LoadConfig $A"));
    EXPECT_EQ(message, PreviewFailed);
    EXPECT_EQ(tile(2).VersionHint(), PreviewFailed);
    EXPECT_EQ(pagesRead('2'), (std::vector<int>{0, 0, 0}));
    EXPECT_FALSE(run(2, "TargetAutoProg $A"));
    EXPECT_EQ(message, "The Project 'A' cannot be found in the Programmer On-Board Memory Store.");
    EXPECT_EQ(pagesRead('2').size(), 3u);
}

}  // namespace
