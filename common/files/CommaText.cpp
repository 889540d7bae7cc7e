/*
 * Splits option text into items, joins items back into text and finds a value by its name. The
 * reader goes through the text once with a single position, which the helper for quoted items also
 * moves on. The writer decides on quotes with the same blank test the reader splits by, so a
 * change to that test has to suit both. The lookup works on items already split, with their quotes
 * gone.
 */
#include "files/CommaText.h"

#include <algorithm>

namespace {

bool isBlank(char c)
{
    // Compared as unsigned: where plain char is signed, bytes from 0x80 up would count as negative
    // and split an item.
    return static_cast<uint8_t>(c) <= ' ';
}

// The quoted item that starts at `at` (on its opening quote); `at` ends
// behind the closing quote, or at the end of an unclosed item.
QByteArray quotedItem(const QByteArray& text, qsizetype& at)
{
    QByteArray item;
    ++at;
    while (at < text.size()) {
        if (text[at] == '"') {
            // A doubled quote adds one quote and the item goes on, so "a""b" gives a"b; a single
            // one closes it.
            if (at + 1 < text.size() && text[at + 1] == '"') {
                item += '"';
                at += 2;
                continue;
            }
            ++at;
            break;
        }
        item += text[at++];
    }
    return item;
}

}  // namespace

QList<QByteArray> ReadCommaText(const QByteArray& text)
{
    QList<QByteArray> items;
    qsizetype at = 0;
    const qsizetype end = text.size();
    while (at < end && isBlank(text[at]))
        ++at;
    while (at < end) {
        if (text[at] == '"') {
            items << quotedItem(text, at);
        } else {
            // Directly at a comma this item is empty, so a,,b gives three items.
            const qsizetype start = at;
            while (at < end && !isBlank(text[at]) && text[at] != ',')
                ++at;
            items << text.mid(start, at - start);
        }
        while (at < end && isBlank(text[at]))
            ++at;
        if (at < end && text[at] == ',') {
            // A comma at the very end still ends an (empty) item.
            if (at + 1 == end)
                items << QByteArray();
            ++at;
            while (at < end && isBlank(text[at]))
                ++at;
        }
    }
    return items;
}

QByteArray WriteCommaText(const QList<QByteArray>& items)
{
    // Without this a lone empty item would become empty text, which reads back as no items.
    if (items.size() == 1 && items.first().isEmpty())
        return "\"\"";
    QByteArray text;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += ',';
        const QByteArray& item = items[i];
        const bool quoted = std::any_of(item.begin(), item.end(), [](char c) { return isBlank(c) || c == ',' || c == '"'; });
        text += quoted ? '"' + QByteArray(item).replace('"', "\"\"") + '"' : item;
    }
    return text;
}

QByteArray CommaTextValue(const QList<QByteArray>& items, const QByteArray& name)
{
    for (const QByteArray& item : items) {
        const qsizetype equals = item.indexOf('=');
        // The name must have at least one character, so an item that starts with "=" is passed
        // over.
        if (equals > 0 && item.left(equals).compare(name, Qt::CaseInsensitive) == 0)
            return item.mid(equals + 1);
    }
    return QByteArray();
}
