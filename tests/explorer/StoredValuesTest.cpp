// How the grid writes a floating-point number, and when a value the
// database keeps as one is the value typed.
#include "StoredValues.h"
#include "TabxDataSet.h"

#include <gtest/gtest.h>
#include <limits>

using platform::FieldType;

// Plain digits from a ten-thousandth up to fifteen places before the
// point, an exponent beyond them: as PostgreSQL writes a double.
TEST(StoredValues, AFloatingPointNumberIsWrittenAsPostgreSqlWritesIt)
{
    const struct {
        double number;
        const char* text;
    } cases[] = {
        {0.0001, "0.0001"},
        {-0.0001, "-0.0001"},
        {0.00001, "1e-05"},
        {1e14, "100000000000000"},
        {1e15, "1e+15"},
        {0.30000000000000004, "0.30000000000000004"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FieldText(c.number, FieldType::Float), QLatin1String(c.text)) << c.text;
}

// A number kept as a floating-point value (SQLite's REAL, in a decimal
// column too) is the number typed when it is that value and the text
// carries no more digits than the value holds.
TEST(StoredValues, ANumberKeptAsAFloatingPointValueIsAsTypedOnlyWithAllItsDigits)
{
    const struct {
        FieldType type;
        const char* typed;
        double stored;
        bool asTyped;
    } cases[] = {
        {FieldType::Numeric, "0.0001", 0.0001, true},
        {FieldType::Numeric, "0.00010", 0.0001, true},
        {FieldType::Numeric, "1e-4", 0.0001, true},
        {FieldType::Numeric, "0.1000000000000000000001", 0.1, false},
        {FieldType::Numeric, "0.0002", 0.0001, false},
        {FieldType::Float, "0.3", double(0.3f), false},
        {FieldType::Float, "0.30000001192092896", double(0.3f), true},
        {FieldType::Float, "Infinity", std::numeric_limits<double>::infinity(), true},
        {FieldType::Integer, "5", 5.0, true},
        {FieldType::Integer, "9223372036854775807", 9223372036854775807.0, false},
    };
    for (const auto& c : cases) {
        const platform::ResultColumn column {QStringLiteral("c"), {}, c.type, {}};
        EXPECT_EQ(StoredAsTyped(column, QString(), QString::fromLatin1(c.typed), c.stored), c.asTyped) << c.typed;
    }
}
