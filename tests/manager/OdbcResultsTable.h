#pragma once
// The results database's main table made on a test's own database through
// the database's own client, as a plant makes it: from the shipped schema
// on SQLite and PostgreSQL, from a plant's own on MariaDB; with the plant's
// own column for the serial numbers.
#include "OdbcDrivers.h"
#include "engine/ResultsSchema.h"

// A plant's own main table on MariaDB.
inline QString MariaDbResultsTable()
{
    return QStringLiteral(
        "CREATE TABLE ProgStatus (Id INT AUTO_INCREMENT PRIMARY KEY, QVR VARCHAR(100), Status VARCHAR(50), System_Status INT, "
        "System_Error INT, Error_Message TEXT, System_Message TEXT, Current_Line TEXT, Update_date DATETIME(3), barcode VARCHAR(100), "
        "Script_Name VARCHAR(255), Batch_id VARCHAR(100), AutoProgram1 VARCHAR(255), AutoProgram2 VARCHAR(255), Error_Command INT, "
        "Flash_CRC VARCHAR(50), EEPROM_CRC VARCHAR(50), Station VARCHAR(100), Serial_Number INT)");
}

inline void MakeResultsTable(const OdbcDatabase& database)
{
    if (database.Driver() == OdbcDriver::MariaDB) {
        database.Exec(MariaDbResultsTable());
        return;
    }
    const platform::DatabaseProduct product =
        database.Driver() == OdbcDriver::SQLite ? platform::DatabaseProduct::SQLite : platform::DatabaseProduct::PostgreSQL;
    database.Exec((ResultsSchemaStatements(product) << QStringLiteral("ALTER TABLE ProgStatus ADD COLUMN Serial_Number INTEGER")).join(QStringLiteral(";\n")));
}
