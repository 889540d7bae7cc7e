/*
 * Pins the fixed texts that the link layer gives for byte codes and the version text read out of a
 * program file. The code lookups run from one table through a shared function pointer, and a few
 * command names are looked up again through the cmd constants. The version reader works on a real
 * path, so its test writes small files into a temporary folder.
 */
#include "launch/FileVersionText.h"
#include "link/QVRComs.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TextCase {
    // A plain function pointer, so one table can mix the four lookups; each takes a byte and
    // returns a QString.
    QString (*lookup)(uint8_t);
    uint8_t code;
    const char* text;
};

TEST(LinkTexts, TablesGiveTheirTextsAndDefaults)
{
    // The rows sit on the edges of each table and in its gaps. Commands 45 and 50 have no name
    // although 46 and 51 do, so a shifted entry shows up. Unlisted system errors carry their
    // number in the text, the other defaults do not.
    const TextCase cases[] = {
        {TQVRComs::GetCommsError, 0, ""},
        {TQVRComs::GetCommsError, 10, "Bad returned Programmer Node Address"},
        {TQVRComs::GetCommsError, 11, "Unknown"},
        {TQVRComs::GetCommsError, 15, "Bad data message length"},
        {TQVRComs::GetCommsError, 25, "Communication Timeout"},
        {TQVRComs::GetSystemError, 0, ""},
        {TQVRComs::GetSystemError, 60, "Insufficent Data"},
        {TQVRComs::GetSystemError, 64, "Target Voltage measured is outside of the range specified in the project"},
        {TQVRComs::GetSystemError, 50, "Error code 50"},
        {TQVRComs::GetSystemError, 200, "Error code 200"},
        {TQVRComs::GetSystemMessage, 0, "Programmer is Dormant"},
        {TQVRComs::GetSystemMessage, 4, "Sensing targets prescence"},
        {TQVRComs::GetSystemMessage, 28, "Unknown system state!"},
        {TQVRComs::GetSystemMessage, 44, "Unknown system state!"},
        {TQVRComs::GetSystemMessage, 48, "Vpp Calibration"},
        {TQVRComs::GetSystemMessage, 49, "Unknown system state!"},
        {TQVRComs::GetCommandName, 0, "RESET_QVR"},
        {TQVRComs::GetCommandName, 2, "CLEAR_COMMS_ERRORS"},
        {TQVRComs::GetCommandName, 44, "KISP_PRE_PROGRAMING_MODE"},
        {TQVRComs::GetCommandName, 45, "Not known"},
        {TQVRComs::GetCommandName, 46, "GO_KELDISP_MODE"},
        {TQVRComs::GetCommandName, 50, "Not known"},
        {TQVRComs::GetCommandName, 51, "GO_WAIT_DISCONNECT"},
        {TQVRComs::GetCommandName, 73, "KISP_READ_PAGE_LOCK_BITS"},
        {TQVRComs::GetCommandName, 74, "Not known"},
        {TQVRComs::GetCommandName, 255, "Not known"},
    };
    // The code is cast to int for the message, as a uint8_t would print as a character.
    for (const auto& c : cases)
        EXPECT_EQ(c.lookup(c.code), QString::fromLatin1(c.text)) << "code " << int(c.code);
}

TEST(LinkTexts, CommandNamesMatchTheirCodes)
{
    // Looking the name up by constant ties the table to the values in cmd: renumbering one without
    // the other fails here.
    EXPECT_EQ(TQVRComs::GetCommandName(cmd::SYSTEM_STATUS), "SYSTEM_STATUS");
    EXPECT_EQ(TQVRComs::GetCommandName(cmd::VERSION), "VERSION");
    EXPECT_EQ(TQVRComs::GetCommandName(cmd::GO_AUTO_INIT), "GO_AUTO_INIT");
    EXPECT_EQ(TQVRComs::GetCommandName(cmd::STORE_GID), "STORE_GID");
}

TEST(FileVersionText, FormatsTheStampedVersion)
{
    struct Case {
        const char* stamp;
        const char* text;
    } cases[] = {
        {"CorvaneFileVersion=1.2.3.4;prerelease=0;", "Version 1.2 (Build 3.4)"},
        {"CorvaneFileVersion=2.5.0.7;prerelease=1;", "Version 2.5 (beta Build 7)"},
        {"no stamp here", "Unable to determine version"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("program"));
        QFile file(path);
        // The same file name serves each case, so the previous content has to be truncated away.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The filler in front puts the stamp at offset 100, so it must be searched for.
        file.write(QByteArray(100, '\x7f') + c.stamp + QByteArray(10, '\0'));
        // Closing writes out the buffered bytes before the reader opens the path.
        file.close();
        EXPECT_EQ(GetFileVersionText(path), QString::fromLatin1(c.text)) << c.stamp;
    }
    EXPECT_EQ(GetFileVersionText(dir.filePath(QStringLiteral("missing"))), "Unable to determine version");
}

}  // namespace
