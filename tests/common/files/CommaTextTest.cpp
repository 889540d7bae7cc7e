// Comma text as script options write lists.
#include "files/CommaText.h"

#include <gtest/gtest.h>

namespace {

TEST(CommaText, ItemsAreSplitAtCommasAndBlanksOutsideQuotes)
{
    // Each comma ends an item, so "A,,B" keeps an empty middle item and "A," an empty last one,
    // whereas a run of blanks separates once and adds nothing at either end. An unclosed quote
    // runs to the end of the text.
    const std::pair<QByteArray, QList<QByteArray>> cases[] = {
        {"A=1,B=2", {"A=1", "B=2"}},
        {"  A=1   B=2\t", {"A=1", "B=2"}},
        {"A = 1", {"A", "=", "1"}},
        {"A,,B", {"A", "", "B"}},
        {"A,", {"A", ""}},
        {",A", {"", "A"}},
        {"\"A B\",C", {"A B", "C"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"open", {"open"}},
        {"", {}},
    };
    for (const auto& [text, items] : cases)
        EXPECT_EQ(ReadCommaText(text), items) << text.constData();
}

TEST(CommaText, WrittenItemsReadBackAsThemselves)
{
    // A lone empty item has to be written as a pair of quotes, since empty text reads back as no
    // items at all.
    const std::pair<QList<QByteArray>, QByteArray> cases[] = {
        {{"SELECT", "1"}, "SELECT,1"},
        {{"SELECT 1"}, "\"SELECT 1\""},
        {{"a,b", "say \"hi\"", "tab\there"}, "\"a,b\",\"say \"\"hi\"\"\",\"tab\there\""},
        {{"a", "", "b"}, "a,,b"},
        {{"a", ""}, "a,"},
        {{""}, "\"\""},
        {{}, ""},
    };
    for (const auto& [items, text] : cases) {
        EXPECT_EQ(WriteCommaText(items), text) << text.constData();
        EXPECT_EQ(ReadCommaText(WriteCommaText(items)), items) << text.constData();
    }
}

TEST(CommaText, ValuesAreFoundByNameInAnyCase)
{
    // Key stands here twice and the first one wins. An item without an equals sign has no value,
    // and an empty name does not find "=3".
    const QList<QByteArray> items = ReadCommaText("plain,Key=1,KEY=2,=3,Other=");
    EXPECT_EQ(CommaTextValue(items, "key"), "1");
    EXPECT_EQ(CommaTextValue(items, "OTHER"), "");
    EXPECT_EQ(CommaTextValue(items, "plain"), "");
    EXPECT_EQ(CommaTextValue(items, ""), "");
}

}  // namespace
