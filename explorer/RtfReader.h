#pragma once
// Reads the coloured RTF documents of the SQL converter back into text and
// character formats, so that the editor takes its colours from the very
// document the converter wrote. It understands what the converter writes:
// the font and colour tables, \cf, \b, \i, \plain, \par, the escapes \\ \{
// \} \'hh and \uN (with one fallback character), 8-bit text in code page
// 1252. Other control words are passed over; raw line breaks are not text.
// The last paragraph mark ends the text, as in every RTF document, so a
// text that ends in line breaks reads back with all of them.
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

struct RtfRun {
    int start = 0;
    int length = 0;
    QColor color;
    bool bold = false;
    bool italic = false;
};

struct RtfText {
    // Paragraph breaks as "\n".
    QString text;
    // Consecutive, covering the whole text.
    QList<RtfRun> runs;
};

RtfText ReadRtf(const QByteArray& document);
