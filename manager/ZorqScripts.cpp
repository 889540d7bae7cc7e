// The channels' scripts: each channel's script file loaded into the engine,
// unscrambled and checked, and the script archive unpacked into the script
// folder before the scripts are loaded.
#include "ZorqMain.h"

#include "Dialogs.h"
#include "PathResolver.h"
#include "Setup.h"
#include "engine/SourceReadBack.h"
#include "files/UtilsVCL.h"
#include "ZipArchive.h"
#include "ZorqTile.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

namespace {

// A script is accepted only if the word that gGetWord takes from its first decoded line, split at
// "|", equals this exactly.
const QByteArray ScriptHeader = ";QSFHeader";

}  // namespace

QString TfZorq::ScriptFileName(int ch) const
{
    // A cell that was never filled has no item, so the name is then empty.
    const QTableWidgetItem* cell = fSetup_->sgZorq->item(ch, 4);
    return cell ? cell->text() : QString();
}

QString TfZorq::ScriptFilePath(int ch) const
{
    return QVRScript->ScriptPath + QLatin1Char('/') + ScriptFileName(ch);
}

QString TfZorq::FindScriptFile(int ch) const
{
    const QString found = platform::ResolveExisting(QVRScript->ScriptPath, ScriptFileName(ch));
    // The isFile test also turns down a folder, so callers get either an existing file or an empty
    // string.
    return QFileInfo(found).isFile() ? found : QString();
}

bool TfZorq::GetScripts(int ch, QString& message)
{
    // A reference into the engine's own list: readScript fills it in place. A refused script
    // leaves it empty, which makes visitChannel load it again on its next visit.
    QList<QByteArray>& lines = QVRScript->ScriptLines[ch];
    QVRScript->LineIndex[ch] = 0;
    TZorq& record = Tiles[ch]->Record();
    record.SetScriptName(ScriptFileName(ch));
    record.SetScriptTime(QString());
    return readScript(ch, lines, message);
}

// Changes only the two arguments, not the engine or the tile, so IssuedInResults can read scripts
// without disturbing a running channel.
bool TfZorq::readScript(int ch, QList<QByteArray>& lines, QString& message) const
{
    lines.clear();
    const QString found = FindScriptFile(ch);
    QFile file(found);
    if (found.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        message = QStringLiteral("Failed to Find Script File ") + ScriptFilePath(ch);
        return false;
    }
    lines = SplitLines(file.readAll());
    // Must come first: the checksum and the header are both checked on the decoded text, and the
    // checksum while the header line is still there.
    EncodeDecode(lines);

    // The checksum line stays in the script: the engine runs it as a no-op.
    const bool checksumGood = ValidateScript(JoinLines(lines), message);
    if (!checksumGood)
        message = QStringLiteral("Invalid Script File CRC");
    const bool headerGood = !lines.isEmpty() && gGetWord(lines.first(), 1, "|") == ScriptHeader;
    if (checksumGood && headerGood) {
        // Line index 0 is now the line after the header: a file of six lines leaves indexes 0 to
        // 4.
        lines.removeFirst();
        return true;
    }
    // When both checks fail, the checksum message stands.
    if (checksumGood)
        message = QStringLiteral("Invalid Script File");
    lines.clear();
    return false;
}

// Reads each channel's script afresh from disk. Channels that share a script add its fields once,
// and a channel whose script is refused is passed over without a message.
IssuedValues TfZorq::IssuedInResults(const QString& source)
{
    QList<results::Reference> fields;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        QList<QByteArray> lines;
        QString message;
        if (!readScript(ch, lines, message))
            continue;
        for (const results::Reference& field : SourceReadBacks(lines, source)) {
            if (!fields.contains(field))
                fields << field;
        }
    }
    return DatabaseOk && !QVRScript->ResultsLost() ? QVRScript->IssuedInResults(fields) : IssuedValues{};
}

void TfZorq::UnZipFiles()
{
    const QString archive = fSetup_->stZipFile->text();
    if (archive.isEmpty() || !QFileInfo(archive).isFile()) {
        platform::MessageDlg(QStringLiteral("Failed to find Zip file"), platform::DialogType::Error, platform::mbOK);
        return;
    }
    QString error;
    if (!platform::ExtractArchive(archive, fSetup_->ZipPassword.toLatin1(), QVRScript->ScriptPath, error))
        platform::MessageDlg(QStringLiteral("Failed to extract Zip file: ") + error, platform::DialogType::Error,
                             platform::mbOK);
}

void TfZorq::ShowScriptResult(int ch, bool loaded, const QString& message)
{
    TZorq& record = Tiles[ch]->Record();
    if (loaded) {
        record.SetOverrideError(oeNone);
        return;
    }
    record.SetOverrideError(oeScriptError);
    record.SetCurrentErrorMessage(message);
}

// A failed unpacking only shows its box: the loading goes on with the files the script folder
// holds, and each channel gets its own result.
void TfZorq::loadScripts()
{
    if (fSetup_->chEmbed->isChecked())
        UnZipFiles();
    for (int ch = 0; ch < ChannelCount; ++ch) {
        QString message;
        const bool loaded = GetScripts(ch, message);
        ShowScriptResult(ch, loaded, message);
    }
}
