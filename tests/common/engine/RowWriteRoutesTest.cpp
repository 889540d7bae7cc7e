// A write of a cycle's row on every route, judged by what the row holds
// and not by how a driver counts: MariaDB's driver counts only the rows a
// statement changed, so a write sent again after its answer was lost (the
// row holds it already) once read as refused, and its result was set
// aside as if another run had taken the row.
#include "DialectRoutes.h"
#include "engine/ResultsRows.h"

namespace {

using results::RowWrite;

class RowWriteRoutes : public DialectRouteTest {
protected:
    void SetUp() override
    {
        DialectRouteTest::SetUp();
        if (IsSkipped())
            return;
        const bool mariadb = GetParam().database == OdbcDriver::MariaDB;
        database->Exec(QStringLiteral("CREATE TABLE ProgStatus (Id INTEGER PRIMARY KEY, QVR VARCHAR(50), Station VARCHAR(100), "
                                      "Status VARCHAR(20), Current_Line VARCHAR(200))%1")
                           .arg(mariadb ? QStringLiteral(" ENGINE=InnoDB") : QString()));
        database->Exec(QStringLiteral("INSERT INTO ProgStatus VALUES (1, 'QVR1', 'S1', 'WAITING', NULL)"));
    }

    RowWrite write(const QString& line, const QString& station)
    {
        platform::AdoQuery query(connection);
        results::RowUpdate update(QStringLiteral("ProgStatus"));
        update.Assign(QStringLiteral("Current_Line"), line);
        return results::WriteMainRow(query, QStringLiteral("ProgStatus"), 1, update, {QStringLiteral("ProgStatus"), station, QStringLiteral("QVR1")});
    }
};

TEST_P(RowWriteRoutes, AWriteTheRowHoldsAlreadyIsTakenAndOnlyTheHoldersRowInWorkTakesOne)
{
    EXPECT_EQ(write(QStringLiteral("SETDB @STATUS=PASS"), QStringLiteral("S1")), RowWrite::Written);
    // Sent again, as after an answer lost: the row holds it already.
    EXPECT_EQ(write(QStringLiteral("SETDB @STATUS=PASS"), QStringLiteral("S1")), RowWrite::Written);
    EXPECT_EQ(write(QStringLiteral("other"), QStringLiteral("S2")), RowWrite::NotHeld);
    database->Exec(QStringLiteral("UPDATE ProgStatus SET Status = 'PASS' WHERE Id = 1"));
    EXPECT_EQ(write(QStringLiteral("SETDB @STATUS=PASS"), QStringLiteral("S1")), RowWrite::Final);
    EXPECT_EQ(database->Query(QStringLiteral("SELECT Current_Line FROM ProgStatus")), QList<QStringList>{{QStringLiteral("SETDB @STATUS=PASS")}});
}

INSTANTIATE_TEST_SUITE_P(Routes, RowWriteRoutes, testing::ValuesIn(DialectRoutes), DialectRouteName);

}  // namespace
