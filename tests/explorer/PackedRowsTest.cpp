// The grid's compact rows: every kind of value reads back as it was given,
// in rows wide enough to need the marks that find a column, and values
// kept aside are shared and given back when their row goes.
#include "PackedRows.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <limits>

namespace {

using platform::ResultRow;

// One value of every kind, then the same again, to 40 columns.
ResultRow Sample(int seed)
{
    const ResultRow kinds = {
        QVariant(),
        QVariant(QMetaType::fromType<QString>()),  // a typed null
        true,
        false,
        seed,
        std::numeric_limits<qlonglong>::min(),
        std::numeric_limits<qlonglong>::max(),
        0.1 + 0.2,
        -0.0,
        QString(),
        QStringLiteral("n%1 \u00e9\u20ac\U0001F600 \u05e9\u05dc\u05d5\u05dd").arg(seed),
        QString(QStringLiteral("x")).repeated(1024),
        QStringLiteral("\uFEFFa byte-order mark first"),
        QString(QChar(0xD800)) + QStringLiteral(" half a pair"),
        QString(QStringLiteral("\u20ac")).repeated(1025),
        QByteArray("\0\xFF\x80", 3),
        QByteArray(1025, '\x7F'),
        QDateTime(QDate(2024, 6, 1), QTime(12, 0, 59, 123), Qt::UTC),
    };
    ResultRow row;
    while (row.size() < 40)
        row.push_back(kinds[row.size() % kinds.size()]);
    return row;
}

// What a value reads back as: the same, a null without its type.
ResultRow ReadBackOf(ResultRow row)
{
    for (QVariant& value : row) {
        if (value.isNull())
            value = QVariant();
    }
    return row;
}

TEST(PackedRows, EveryValueReadsBackAsItWasGiven)
{
    PackedRows rows;
    rows.Reset(40);
    for (int seed = 0; seed < 3; ++seed)
        rows.Append(Sample(seed));
    ASSERT_EQ(rows.Size(), 3);
    for (int seed = 0; seed < 3; ++seed) {
        const ResultRow expected = ReadBackOf(Sample(seed));
        EXPECT_EQ(rows.Row(seed), expected);
        for (int column = 0; column < 40; ++column) {
            EXPECT_EQ(rows.Value(seed, column), expected[column]) << "column " << column;
            EXPECT_EQ(rows.Value(seed, column).typeId(), expected[column].typeId()) << "column " << column;
        }
    }
}

TEST(PackedRows, RowsAreReplacedAndErasedAndALongValueIsShared)
{
    PackedRows rows;
    rows.Reset(2);
    const QByteArray blob(5000, 'b');
    rows.Append({1, blob});
    rows.Append({2, QStringLiteral("two")});
    rows.Append({3, QString(2000, QLatin1Char('c'))});
    // Reading a long value gives the very bytes kept, not a copy.
    EXPECT_EQ(rows.Value(0, 1).toByteArray().constData(), blob.constData());

    rows.Replace(0, {10, QStringLiteral("ten")});
    rows.Erase(1);
    ASSERT_EQ(rows.Size(), 2);
    EXPECT_EQ(rows.Row(0), ResultRow({10, QStringLiteral("ten")}));
    EXPECT_EQ(rows.Row(1), ResultRow({3, QString(2000, QLatin1Char('c'))}));
    // The blob's row is gone and with it the last hold on its bytes.
    EXPECT_TRUE(blob.isDetached());
    // A place given back is taken again.
    rows.Append({4, QByteArray(3000, 'd')});
    EXPECT_EQ(rows.Value(2, 1), QVariant(QByteArray(3000, 'd')));
    EXPECT_EQ(rows.Value(1, 1), QVariant(QString(2000, QLatin1Char('c'))));
}

}  // namespace
