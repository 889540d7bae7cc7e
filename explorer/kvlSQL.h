#pragma once
// The SQL tokenizer of the editor's colouring: a table-driven scanner with
// one procedure per leading character and a keyword recogniser on a hash
// table of 157 buckets. Comments come out navy and italic, keywords blue
// and bold, strings blue, everything else black.
//
// The scan ends at the end of the text; a zero character inside the text
// is a character like any other (an unknown one), so nothing after it is
// lost. Characters beyond the 8-bit range are unknown characters too.
#include "kvlRichSyntax.h"

#include <array>
#include <vector>

enum TtkTokenKind { tkComment, tkIdentifier, tkKey, tkNull, tkNumber, tkString, tkSymbol, tkUnknown };
enum TRangeState { rsANil, rsAnsiC, rsUnKnown };

class TkvlSQLRTF : public TkvlRTFSyntax {
public:
    TkvlSQLRTF();

    void PrepareToken(QString& token) override;
    QString PrepareOutput(int attribute, const QString& token) override;
    void Next() override;
    bool GetEOL() override;
    QString GetToken() override;
    int GetTokenAttribute() override;
    void SetLine(const QString& text, int lineNumber) override;

    TtkTokenKind GetTokenID() const { return FTokenID; }

private:
    using ScanProc = void (TkvlSQLRTF::*)();

    // The character at `index`; 0 past the end of the text.
    char16_t At(int index) const;
    bool AtEnd(int index) const { return index >= fLine.size(); }
    bool AtLineEnd(int index) const;
    void ToLineEnd();

    void MakeMethodTables();
    void InitIdent();
    int KeyHash(int start);
    TtkTokenKind IdentKind(int start);
    bool KeyComp(const char* keyword) const;

    void NullProc();
    void SpaceProc();
    void LFProc();
    void CRProc();
    void StringInterpProc();
    void CommentProc();
    void StringLiteralProc();
    void MinusProc();
    void SlashProc();
    void NumberProc();
    void IdentProc();
    void SymbolProc();
    void UnknownProc();
    void AnsiCProc();
    // The rest of a block comment from `Run`: through "*/", or up to the line's end.
    void BlockCommentRest();

    TRangeState fRange = rsUnKnown;
    QString fLine;
    std::array<ScanProc, 256> fProcTable {};
    int Run = 0;
    int fStringLen = 0;
    int fLineNumber = 0;
    int fToIdent = 0;
    int fTokenPos = 0;
    TtkTokenKind FTokenID = tkNull;
    // The keywords of each bucket, indexed by the word hash.
    std::array<std::vector<const char*>, 157> fIdentFuncTable {};
};
