/*
 * Turns a text into a coloured RTF document, around a tokenizer that descendants supply. The
 * constructor prepares the fixed pieces, CreateColorTable adds the colours, and ConvertToRTFStream
 * writes those pieces and then pulls tokens until GetEOL reports the end. A text must be set
 * before converting, and converting uses it up: the loop starts at the current token and does not
 * rewind.
 */
#include "kvlRichSyntax.h"

#include "Cp1252.h"

#include <QBuffer>

namespace {

// The bytes of RTF text: characters of the code page as their bytes, the
// others as Unicode escapes (a surrogate pair as two), a zero character as
// a hexadecimal escape, since it cannot stand in the document itself.
QByteArray RtfBytes(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const int byte = Cp1252Byte(c);
        if (byte == 0)
            bytes += "\\'00";
        else if (byte > 0)
            bytes += static_cast<char>(byte);
        else
            bytes += "\\u" + QByteArray::number(static_cast<qint16>(c.unicode())) + '?';
    }
    return bytes;
}

}  // namespace

TkvlRTFSyntax::TkvlRTFSyntax()
{
    // The header leaves the font table group open. The brace in FRTFFooter closes that group, not
    // the document, whose own brace comes at the end of ConvertToRTFStream.
    FRTFHeader = QStringLiteral("{\\rtf1\\ansi\\ansicpg") + QString::number(FCodePage) + QStringLiteral("\\deff0\\deftab720{\\fonttbl");
    FRTFFooter = QStringLiteral("}\r\n");
    FNewLine = QStringLiteral("\\deflang1033\\pard\\plain\\f0\\fs20");
    CreateFontTable({{QStringLiteral("Courier New"), true}});
}

TkvlRTFSyntax::~TkvlRTFSyntax() = default;

void TkvlRTFSyntax::PrepareToken(QString&) {}

QString TkvlRTFSyntax::PrepareOutput(int attribute, const QString& token)
{
    return QStringLiteral("\\cf%1 %2").arg(attribute).arg(token);
}

void TkvlRTFSyntax::Next() {}

bool TkvlRTFSyntax::GetEOL()
{
    return true;
}

QString TkvlRTFSyntax::GetToken()
{
    return {};
}

int TkvlRTFSyntax::GetTokenAttribute()
{
    return 0;
}

QString TkvlRTFSyntax::ColorToStr(const QColor& color)
{
    return QStringLiteral("\\red%1\\green%2\\blue%3;").arg(color.red()).arg(color.green()).arg(color.blue());
}

void TkvlRTFSyntax::SetLine(const QString&, int) {}

void TkvlRTFSyntax::SetText(const QString& text)
{
    SetLine(text, 1);
}

void TkvlRTFSyntax::CreateFontTable(const QList<RtfFont>& fonts)
{
    FFontTable.clear();
    for (int i = 0; i < fonts.size(); ++i) {
        const QString family = fonts[i].fixedPitch ? QStringLiteral("fmodern") : QStringLiteral("fdontcare");
        FFontTable += QStringLiteral("{\\f%1\\%2\\fcharset0 %3;}").arg(i).arg(family, fonts[i].name);
    }
}

void TkvlRTFSyntax::CreateColorTable(const QList<QColor>& colors)
{
    // Black takes entry 0, so the first colour of the list becomes \cf1 and the list's colours
    // count from 1.
    FColorTable = QStringLiteral("{\\colortbl\\red0\\green0\\blue0;");
    for (const QColor& color : colors)
        FColorTable += ColorToStr(color);
    FColorTable += QStringLiteral("}\r\n");
}

void TkvlRTFSyntax::ConvertToRTFStream(QIODevice& stream)
{
    stream.write(RtfBytes(FRTFHeader + FFontTable + FRTFFooter + FColorTable + FNewLine + QStringLiteral("\\f0 ")));
    while (!GetEOL()) {
        QString token = GetToken();
        const int attribute = GetTokenAttribute();
        // Judged on the raw token, before PrepareToken may rewrite it.
        const bool paragraphBreak = token == QLatin1String("\r\n") || token == QLatin1String("\r");
        PrepareToken(token);
        const QString output = PrepareOutput(attribute, token);
        // "\par" goes out without a delimiter because the output that follows starts with a
        // control word, whose backslash ends it.
        if (paragraphBreak)
            stream.write("\\par");
        stream.write(RtfBytes(output));
        Next();
    }
    stream.write("\\par }");
}

QByteArray TkvlRTFSyntax::ConvertToRTFString()
{
    QByteArray document;
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    ConvertToRTFStream(buffer);
    return document;
}
