#include "OdbcExactness.h"

#include "DatabaseError.h"
#include "OdbcStatement.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <mutex>

namespace platform {

namespace {

// The values that need every digit: 0.30000000000000004 is the double next
// to 0.3, and 0.30000004172325134 the single-precision number two steps
// above 0.3 (shortest text "0.30000004").
const char* const DoubleProbe = "0.30000000000000004";
const char* const SingleProbe = "0.30000004172325134";

// What each source's driver was found to give, by source, kind and type;
// asked from the threads of the connections (AdoConnection), under `AnswersLock`.
QHash<QString, OdbcExactForm>& Answers()
{
    static QHash<QString, OdbcExactForm> answers;
    return answers;
}

std::mutex& AnswersLock()
{
    static std::mutex lock;
    return lock;
}

QString Key(const AdoConnection& connection, const OdbcExactness::Question& question)
{
    return QStringList {connection.ConnectionString(), QString::number(int(question.kind)), question.typeName}.join(QChar(0));
}

QString ProbeText(OdbcExactness::Kind kind)
{
    return QLatin1String(kind == OdbcExactness::Kind::Single ? SingleProbe : DoubleProbe);
}

bool SameNumber(double number, OdbcExactness::Kind kind)
{
    const double probe = ProbeText(kind).toDouble();
    return kind == OdbcExactness::Kind::Single ? static_cast<float>(number) == static_cast<float>(probe) : number == probe;
}

// The database's answer on `asking`.
OdbcExactForm Asked(const AdoConnection& asking, const OdbcExactness::Question& question)
{
    const QString probe = ProbeText(question.kind);
    const QString value = QStringLiteral("CAST('%1' AS %2)").arg(probe, question.typeName);
    try {
        OdbcStatement statement(asking);
        statement.Execute(QStringLiteral("SELECT %1, %1").arg(value));
        if (!statement.Next())
            return OdbcExactForm::Unchecked;
        const QString text = statement.Text(1).value_or(QString());
        bool number = false;
        const double read = text.toDouble(&number);
        if (question.kind == OdbcExactness::Kind::Text) {
            // Kept as a number, and rounded on its way back.
            const bool rounded = text != probe && number && std::abs(read - probe.toDouble()) < 1e-9;
            return rounded ? OdbcExactForm::Rounded : OdbcExactForm::Text;
        }
        if (number && SameNumber(read, question.kind))
            return OdbcExactForm::Text;
        const std::optional<double> binary = statement.Double(2);
        return binary && SameNumber(*binary, question.kind) ? OdbcExactForm::Binary : OdbcExactForm::Rounded;
    } catch (const EDatabaseError&) {
        // The database takes no such value: nothing is known.
        return OdbcExactForm::Unchecked;
    }
}

}  // namespace

void OdbcExactness::Ask(const AdoConnection& connection, const std::vector<Question>& questions)
{
    // A type's name goes into the statement only when it is made of words
    // and a size: a name is the database's, but no name may change what
    // the statement does.
    static const QRegularExpression plainType(QStringLiteral("^[A-Za-z_][A-Za-z0-9_ ]*(\\(\\d+(,\\s*\\d+)?\\))?$"));
    std::vector<Question> open;
    QStringList openKeys;
    for (const Question& question : questions) {
        const QString key = Key(connection, question);
        const std::lock_guard lock(AnswersLock());
        if (!Answers().contains(key) && !openKeys.contains(key) && plainType.match(question.typeName).hasMatch()) {
            open.push_back(question);
            openKeys << key;
        }
    }
    if (open.empty())
        return;
    AdoConnection asking;
    try {
        asking.SetConnectionString(connection.ConnectionString());
        asking.Open();
    } catch (const EDatabaseError&) {
        return;  // asked again next time
    }
    for (const Question& question : open) {
        // A step of the asking connection's own, on its thread.
        const OdbcExactForm answer = asking.Run([&] { return Asked(asking, question); });
        const std::lock_guard lock(AnswersLock());
        Answers().insert(Key(connection, question), answer);
    }
}

OdbcExactForm OdbcExactness::Answer(const AdoConnection& connection, const Question& question)
{
    const std::lock_guard lock(AnswersLock());
    return Answers().value(Key(connection, question), OdbcExactForm::Unchecked);
}

}  // namespace platform
