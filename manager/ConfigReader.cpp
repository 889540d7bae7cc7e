/*
 * Reads typed settings from an ini file and puts the caller's default in place of values that are
 * missing or unusable. A missing key is passed over in silence, while an unusable value is also
 * noted in a ConfigProblems, which gathers lines until Show puts them into one warning. Bool,
 * Integer and IntegerInRange end in IntegerWhere, and WholeNumber in WholeNumberInRange, so number
 * parsing and its reports sit in those two.
 */
#include "ConfigReader.h"

#include "Dialogs.h"
#include "IntConvert.h"

#include <QDir>
#include <climits>
#include <cmath>

void ConfigProblems::Add(const QString& file, const QString& section, const QString& key, const QString& value,
                         const QString& fallback)
{
    // All texts go in with a single arg call, so a value that itself contains "%1" is shown as it
    // stands.
    lines_ << QStringLiteral("%1: section [%2], key \"%3\", value \"%4\": the default \"%5\" is used.")
                  .arg(QDir::toNativeSeparators(file), section, key, value, fallback);
}

void ConfigProblems::Show()
{
    if (lines_.isEmpty())
        return;
    const QString text = QStringLiteral("Some settings hold values that cannot be used:\n") + lines_.join(QLatin1Char('\n'));
    // The text already holds the lines, so clearing here makes a second Show silent until new
    // problems are added.
    lines_.clear();
    platform::MessageDlg(text, platform::DialogType::Warning, platform::mbOK);
}

ConfigReader::ConfigReader(const platform::IniFile& ini, ConfigProblems& problems, const QString& shownName)
    : ini_(ini)
    , problems_(problems)
    , shownName_(shownName.isEmpty() ? ini.FileName() : shownName)
{
}

// Keeps a missing key apart from one that is present but empty; callers report only the latter.
std::optional<QString> ConfigReader::value(const QString& section, const QString& key) const
{
    if (!ini_.ValueExists(section, key))
        return std::nullopt;
    return ini_.ReadString(section, key, QString());
}

void ConfigReader::report(const QString& section, const QString& key, const QString& value, const QString& fallback) const
{
    problems_.Add(shownName_, section, key, value, fallback);
}

// Reports nothing, unlike the other readers.
QString ConfigReader::Text(const QString& section, const QString& key, const QString& fallback) const
{
    return ini_.ReadString(section, key, fallback);
}

QString ConfigReader::NonEmptyText(const QString& section, const QString& key, const QString& fallback) const
{
    const std::optional<QString> text = value(section, key);
    if (!text)
        return fallback;
    if (text->isEmpty()) {
        report(section, key, *text, fallback);
        return fallback;
    }
    return *text;
}

bool ConfigReader::Bool(const QString& section, const QString& key, bool fallback) const
{
    // Any number but 0 is true. A word such as "yes" is no number, so it is reported and the
    // default, shown as 1 or 0, is used.
    return Integer(section, key, fallback ? 1 : 0) != 0;
}

int ConfigReader::Integer(const QString& section, const QString& key, int fallback) const
{
    return IntegerWhere(section, key, fallback, [](int) { return true; });
}

int ConfigReader::IntegerInRange(const QString& section, const QString& key, int fallback, int low, int high) const
{
    // Both bounds are allowed values.
    return IntegerWhere(section, key, fallback, [low, high](int number) { return number >= low && number <= high; });
}

int ConfigReader::IntegerWhere(const QString& section, const QString& key, int fallback,
                               const std::function<bool(int)>& usable) const
{
    const std::optional<QString> text = value(section, key);
    if (!text)
        return fallback;
    const std::optional<int32_t> number = platform::TryStrToInt(text->toLatin1());
    // usable is asked only about a text that parsed. The fallback is returned without being put to
    // the same test.
    if (!number || !usable(*number)) {
        report(section, key, *text, QString::number(fallback));
        return fallback;
    }
    return *number;
}

int ConfigReader::WholeNumber(const QString& section, const QString& key, int fallback) const
{
    return WholeNumberInRange(section, key, fallback, INT_MIN, INT_MAX);
}

// Accepts decimals and cuts them towards zero: "12.7" gives 12 and "-0.5" gives 0. The range
// applies to the cut number, so with a high of 10, "10.9" passes as 10.
int ConfigReader::WholeNumberInRange(const QString& section, const QString& key, int fallback, int low, int high) const
{
    const std::optional<QString> text = value(section, key);
    if (!text)
        return fallback;
    bool ok = false;
    const double number = text->toDouble(&ok);
    const double whole = std::trunc(number);
    if (!ok || !std::isfinite(number) || whole < low || whole > high) {
        report(section, key, *text, QString::number(fallback));
        return fallback;
    }
    return static_cast<int>(whole);
}
