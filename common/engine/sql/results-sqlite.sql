-- The results database of the programming manager, for SQLite.
-- One statement per ";" at a line end; lines that begin with "--" are comments.
-- Dates are kept as text "yyyy-MM-dd HH:mm:ss.zzz" in the station's local time.

-- One row per programming cycle of a channel.
CREATE TABLE ProgStatus (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    QVR TEXT,
    Status TEXT,
    System_Status INTEGER,
    System_Error INTEGER,
    Error_Message TEXT,
    System_Message TEXT,
    Current_Line TEXT,
    Update_date DATETIME,
    barcode TEXT,
    Script_Name TEXT,
    Batch_id TEXT,
    AutoProgram1 TEXT,
    AutoProgram2 TEXT,
    Error_Command INTEGER,
    Flash_CRC TEXT,
    EEPROM_CRC TEXT,
    -- The station that created or claimed the row (its identity from the
    -- registry store): stations whose channels share names keep apart.
    Station TEXT,
    -- When the cycle that claimed the row began its first line that may
    -- reach its board (a write to the target, a value drawn for it): a
    -- row so marked is never handed on to another board.
    Board_Reached DATETIME
);
CREATE INDEX ProgStatus_QVR ON ProgStatus (QVR);

-- Diagnostics records: any number per cycle, Id being the cycle's row.
CREATE TABLE proginfo (
    Row_Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Id INTEGER,
    Firmware TEXT,
    Script_Time DATETIME,
    Serial INTEGER,
    Update_date DATETIME,
    Diagnostic_info TEXT,
    Error_Prog_retry INTEGER,
    Error_Flash_retry INTEGER,
    Error_Eeprom_retry INTEGER,
    V_Target_Sense_On TEXT,
    Target_Voltage TEXT,
    Target_Current TEXT,
    PageLockBytes_PreErase TEXT,
    PageLockBytes_PostErase TEXT,
    PageLockBytes_PostLock TEXT,
    V_Target_Sense_Off TEXT,
    Signature TEXT,
    Read_Diagnostics TEXT,
    Pre_Current_1 INTEGER,
    Supply_Current_1 INTEGER,
    Total_Time_1 BIGINT,
    Flash_Time_1 BIGINT,
    W_Flash_Time_1 INTEGER,
    Eeprom_Time_1 BIGINT,
    W_Eeprom_Time_1 INTEGER,
    Auto_Prog_Retry_1 INTEGER,
    Auto_Flash_Retry_1 INTEGER,
    Auto_Eeprom_Retry_1 INTEGER,
    KISP_Flash_Retry INTEGER,
    KISP_Eeprom_Retry INTEGER,
    Pre_Current_2 INTEGER,
    Supply_Current_2 INTEGER,
    Total_Time_2 BIGINT,
    Flash_Time_2 BIGINT,
    W_Flash_Time_2 INTEGER,
    Eeprom_Time_2 BIGINT,
    W_Eeprom_Time_2 INTEGER,
    Auto_Prog_Retry_2 INTEGER,
    Auto_Flash_Retry_2 INTEGER,
    Auto_Eeprom_Retry_2 INTEGER
);
CREATE INDEX proginfo_Id ON proginfo (Id);

-- The projects stored in each programmer's flash.
CREATE TABLE Projects (
    QVR TEXT,
    Project_Name TEXT,
    Start_Address INTEGER,
    Build_Date DATETIME,
    Update_Date DATETIME
);
CREATE INDEX Projects_QVR ON Projects (QVR);

-- The interface version of the database; the last row counts.
CREATE TABLE Version (
    VersionID TEXT,
    Description TEXT,
    Update_date DATETIME
);
