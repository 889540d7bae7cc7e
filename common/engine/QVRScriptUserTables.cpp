// Values of a cycle that scripts store, fetch and verify in tables of
// their own, keyed by the cycle's record id.
#include "engine/QVRScript.h"

#include "DatabaseError.h"
#include "Dialogs.h"
#include "EventLoop.h"
#include "engine/ResultsRows.h"
#include "files/UtilsVCL.h"

using platform::AdoQuery;

namespace {

// How long GetWriteData pauses after its error dialog has closed, before it returns false.
constexpr uint32_t WriteDataErrorPauseMs = 1000;

}  // namespace

// Stores one value in the cycle's row of the referenced table: the text in value if index is -1,
// otherwise that byte of the channel's read buffer. Without a database or a record id it returns
// false and leaves message as it was.
bool TQVRScript::TransferReadData(int QVR, int index, const QString& value, const QString& reference, QString& message)
{
    if (!IsDatabaseOK())
        return false;
    TZorq& tile = *StatusPanels[QVR];
    if (tile.Id() < 0)
        return false;
    const results::Reference target = results::SplitReference(reference);
    try {
        // Only -1 stands for "use the text"; -2 or PageBufferSize itself is refused. Throwing
        // hands the refusal to the handler below, which words it like a database error.
        if (index != -1 && (index < 0 || index >= PageBufferSize))
            throw platform::EDatabaseError(QStringLiteral("Byte %1 is outside the read buffer").arg(index));
        // The cast stores the byte as a number: 0x41 goes in as 65, not as a letter.
        const QVariant stored = index == -1 ? QVariant(value) : QVariant(int(PageBuffer[QVR][index]));
        const results::RowWrite written = writeCycleValues(QVR, target.table, {{target.field, stored}});
        // A write the row did not take fails the line only if the channel has lost its row; any
        // other refusal still returns true.
        if (!rowWritten(QVR, written, reference) && Holds.HoldOf(QVR) == results::RowHolds::Hold::Lost) {
            message = Holds.LostMessage(QVR);
            return false;
        }
        return true;
    } catch (const std::exception& error) {
        message = QStringLiteral("Unable to transfer data to database.\n") + platform::ErrorMessage(error);
        return false;
    }
}

// Fetches one field of the cycle's row as text. value changes only on success. A missing database,
// record id or row gives a silent false, while an exception is shown to the operator first.
bool TQVRScript::GetWriteData(int QVR, QString& value, const QString& reference)
{
    if (!IsDatabaseOK())
        return false;
    TZorq& tile = *StatusPanels[QVR];
    if (tile.Id() < 0)
        return false;
    const results::Reference source = results::SplitReference(reference);
    AdoQuery& query = dm->sqlWriteData;
    try {
        results::OpenCycleRows(query, source.table, tile.Id());
        if (query.Eof())
            return false;
        value = query.FieldByName(source.field).AsString().trimmed();
        return true;
    } catch (const std::exception& error) {
        // No script runs start behind the dialog; afterwards the run mode
        // is what it was before.
        const bool wasRunning = AutoProgram();
        SetAutoProgram(false);
        platform::MessageDlg(QStringLiteral("Unable to get required data from database.\n\n") + platform::ErrorMessage(error),
                             platform::DialogType::Error, platform::mbOK);
        SetAutoProgram(wasRunning);
        platform::Sleep(WriteDataErrorPauseMs);
        return false;
    }
}

// Compares a stored integer with a condition made of an operator and a hexadecimal number, such as
// "=1F". The row must exist whatever the condition says, and every false comes with a message.
bool TQVRScript::VerifyReadData(int QVR, const QString& reference, const QString& condition, const QString& label,
                                QString& message)
{
    TZorq& tile = *StatusPanels[QVR];
    if (!IsDatabaseOK() || tile.Id() < 0) {
        message = QStringLiteral("No record found.");
        return false;
    }
    const results::Reference stored = results::SplitReference(reference);
    AdoQuery& query = dm->sqlReadData;
    try {
        results::OpenCycleRows(query, stored.table, tile.Id());
        if (query.Eof()) {
            message = QStringLiteral("Verify Error - Database Record not found");
            return false;
        }
        const int32_t value = query.FieldByName(stored.field).AsInteger();
        // The operator is "<>" or the first character; an empty condition has none.
        if (condition.isEmpty() || condition == QLatin1String("<"))
            throw platform::EDatabaseError(QStringLiteral("No condition to verify"));
        // "<>" has to be recognised before the single characters, or "<>1F" would be split into
        // "<" and ">1F".
        const bool notEqual = condition.startsWith(QLatin1String("<>"));
        const QString op = notEqual ? QStringLiteral("<>") : condition.left(1);
        // An operator alone, such as "=", leaves no expected text and passes without a comparison,
        // so it only checks that the row and its field can be read.
        const QString expectedText = condition.mid(op.size());
        if (expectedText.isEmpty())
            return true;
        // The expected number is hexadecimal, the stored one a plain integer: "=10" is met by a
        // stored 16, and "<>1F" fails on a stored 31.
        const auto expected = static_cast<int32_t>(HexStringToInt(expectedText.toLatin1()));
        bool passes = true;
        if (op == QLatin1String("="))
            passes = value == expected;
        else if (op == QLatin1String("<"))
            passes = value < expected;
        else if (op == QLatin1String(">"))
            passes = value > expected;
        else if (op == QLatin1String("<>"))
            passes = value != expected;
        if (!passes)
            message = QStringLiteral("Verify Error - read ") + label + QStringLiteral(" = ") + gIntToHex(QStringLiteral("0x"), -1, value)
                + QStringLiteral(" expected ") + op + QLatin1Char(' ') + gIntToHex(QStringLiteral("0x"), -1, expected);
        return passes;
    } catch (const std::exception&) {
        // A condition without an operator, thrown above, ends here too, so the caller cannot tell
        // it from a failed query.
        message = QStringLiteral("Database Error");
        return false;
    }
}

