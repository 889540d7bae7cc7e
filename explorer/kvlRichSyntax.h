#pragma once
// A converter of text into a coloured RTF document: the fixed header, a
// font table and a colour table, then one coloured piece of RTF per token
// that a descendant's tokenizer yields.
//
// The document is 8-bit text in code page 1252, as its header declares.
// A character that code page lacks is written as an RTF Unicode escape
// (\uN?) and a zero character as \'00, so every character of the text
// comes back out of the document.
#include <QByteArray>
#include <QColor>
#include <QIODevice>
#include <QList>
#include <QString>

struct RtfFont {
    QString name;
    // Fixed-pitch fonts are of the modern family, the others of no family in particular.
    bool fixedPitch = false;
};

class TkvlRTFSyntax {
public:
    TkvlRTFSyntax();
    virtual ~TkvlRTFSyntax();
    TkvlRTFSyntax(const TkvlRTFSyntax&) = delete;
    TkvlRTFSyntax& operator=(const TkvlRTFSyntax&) = delete;

    QString RTFHeader() const { return FRTFHeader; }
    QString RTFFooter() const { return FRTFFooter; }
    QString ColorTable() const { return FColorTable; }
    QString FontTable() const { return FFontTable; }
    int CodePage() const { return FCodePage; }

    // The token as it goes into the document (escapes).
    virtual void PrepareToken(QString& token);
    // The RTF of one token of the given colour attribute.
    virtual QString PrepareOutput(int attribute, const QString& token);
    // The tokenizer: the next token, the end of the text, the current token and its colour.
    virtual void Next();
    virtual bool GetEOL();
    virtual QString GetToken();
    virtual int GetTokenAttribute();
    virtual QString ColorToStr(const QColor& color);
    // Starts scanning a text.
    virtual void SetLine(const QString& text, int lineNumber);

    void SetText(const QString& text);
    void CreateFontTable(const QList<RtfFont>& fonts);
    void CreateColorTable(const QList<QColor>& colors);
    void ConvertToRTFStream(QIODevice& stream);
    QByteArray ConvertToRTFString();

protected:
    QString FRTFHeader;
    QString FRTFFooter;
    QString FNewLine;
    QString FColorTable;
    QString FFontTable;
    int FCodePage = 1252;
};
