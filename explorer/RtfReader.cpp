/*
 * Walks an RTF document once, byte by byte, and gathers plain text with runs of equal format. Read
 * handles braces and plain bytes and hands backslashes to Control, which passes on either a
 * character to Text or a control word to Word. Word changes the current state; Text uses that
 * state to decide whether a character ends a colour entry, is dropped or goes to Append, which
 * extends the last run or starts a new one.
 */
#include "RtfReader.h"

#include "Cp1252.h"

#include <QStack>

namespace {

// What an opening brace saves and its closing brace restores. The destination belongs to it, so a
// font or colour table ends with its group.
struct GroupState {
    int color = 0;
    bool bold = false;
    bool italic = false;
    enum { Text, FontTable, ColorTable } destination = Text;
};

class Reader {
public:
    explicit Reader(const QByteArray& document) : in_(document) {}

    RtfText Read()
    {
        while (at_ < in_.size()) {
            const char c = in_[at_++];
            switch (c) {
            case '{':
                groups_.push(state_);
                break;
            case '}':
                // A closing brace without an opening one is ignored.
                if (!groups_.isEmpty())
                    state_ = groups_.pop();
                break;
            case '\\':
                Control();
                break;
            case '\r':
            case '\n':
                break;
            default:
                Text(Cp1252Char(static_cast<unsigned char>(c)));
                break;
            }
        }
        // The last paragraph mark ends the text; the ones before it are the
        // empty lines at its end.
        for (; pendingBreaks_ > 1; --pendingBreaks_)
            Append(QLatin1Char('\n'));
        return out_;
    }

private:
    void Control()
    {
        if (at_ >= in_.size())
            return;
        const char c = in_[at_];
        if (c == '\\' || c == '{' || c == '}') {
            ++at_;
            Text(QLatin1Char(c));
            return;
        }
        if (c == '\'') {
            bool ok = false;
            // Two hex digits follow the quote, as in \'e9; anything else there is dropped. Adding
            // 3 may carry at_ past the end, so bounds are tested with < and >=, never for
            // equality.
            const int byte = in_.mid(at_ + 1, 2).toInt(&ok, 16);
            at_ += 3;
            if (ok)
                Text(Cp1252Char(static_cast<unsigned char>(byte)));
            return;
        }
        // A control symbol such as \* or \~ is a single character and is passed over.
        if (!IsLetter(c)) {
            ++at_;
            return;
        }
        const qsizetype start = at_;
        while (at_ < in_.size() && IsLetter(in_[at_]))
            ++at_;
        const QByteArray word = in_.mid(start, at_ - start);
        const qsizetype numberStart = at_;
        if (at_ < in_.size() && in_[at_] == '-')
            ++at_;
        while (at_ < in_.size() && in_[at_] >= '0' && in_[at_] <= '9')
            ++at_;
        // Tells \b, which switches bold on, from \b0, which switches it off: the number reads as 0
        // in both.
        const bool hasNumber = at_ > numberStart;
        const int number = in_.mid(numberStart, at_ - numberStart).toInt();
        // A blank ends a control word and is no text.
        if (at_ < in_.size() && in_[at_] == ' ')
            ++at_;
        Word(word, hasNumber, number);
    }

    void Word(const QByteArray& word, bool hasNumber, int number)
    {
        // The table words come first, so that inside a colour table only the three colour parts
        // have an effect.
        if (word == "fonttbl") {
            state_.destination = GroupState::FontTable;
        } else if (word == "colortbl") {
            state_.destination = GroupState::ColorTable;
        } else if (state_.destination == GroupState::ColorTable) {
            if (word == "red")
                pending_.setRed(number);
            else if (word == "green")
                pending_.setGreen(number);
            else if (word == "blue")
                pending_.setBlue(number);
        } else if (word == "cf") {
            state_.color = number;
        } else if (word == "b") {
            state_.bold = !hasNumber || number != 0;
        } else if (word == "i") {
            state_.italic = !hasNumber || number != 0;
        } else if (word == "plain") {
            state_.color = 0;
            state_.bold = false;
            state_.italic = false;
        } else if (word == "par") {
            // A paragraph mark ends its paragraph: it is a line break only
            // when another paragraph follows.
            ++pendingBreaks_;
        } else if (word == "u") {
            Text(QChar(static_cast<char16_t>(number)));
            // The fallback character for readers without Unicode.
            if (at_ < in_.size())
                ++at_;
        }
    }

    void Text(QChar c)
    {
        // A semicolon ends an entry, even an empty one: {\colortbl;\red255\green0\blue0;} gives
        // black as colour 0 and red as colour 1.
        if (state_.destination == GroupState::ColorTable) {
            if (c == QLatin1Char(';')) {
                colors_ << pending_;
                pending_ = QColor(0, 0, 0);
            }
            return;
        }
        if (state_.destination != GroupState::Text)
            return;
        // Held-back breaks are written in the format of the character that follows them.
        for (; pendingBreaks_ > 0; --pendingBreaks_)
            Append(QLatin1Char('\n'));
        Append(c);
    }

    void Append(QChar c)
    {
        // An index outside the table gives black.
        const QColor color = colors_.value(state_.color, QColor(0, 0, 0));
        RtfRun* last = out_.runs.isEmpty() ? nullptr : &out_.runs.last();
        if (last && last->color == color && last->bold == state_.bold && last->italic == state_.italic)
            ++last->length;
        else
            out_.runs.append({static_cast<int>(out_.text.size()), 1, color, state_.bold, state_.italic});
        out_.text += c;
    }

    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    // Only a reference: the document must outlive the reader.
    const QByteArray& in_;
    qsizetype at_ = 0;
    GroupState state_;
    QStack<GroupState> groups_;
    QList<QColor> colors_;
    QColor pending_ {0, 0, 0};
    // Paragraph marks read but not yet written. Text writes them all before the next character,
    // Read all but one at the end, so "a\par\par" reads as "a" and one line break.
    int pendingBreaks_ = 0;
    RtfText out_;
};

}  // namespace

RtfText ReadRtf(const QByteArray& document)
{
    return Reader(document).Read();
}
