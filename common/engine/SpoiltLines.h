#pragma once
// A script line whose exchange the line spoilt on every try, one that met
// the line out of step with its requests (a reply taken may have been
// another request's), and a programmer that does not answer at all. Such a
// line did not fail on the programmer: it is tried again once the
// programmer answers, through the programming-mode macro where it needs
// the host-driven mode (the macro finds the programmer still in it or
// brings it back), else as it stands.
// A programmer that does not answer is waited for, one status poll a
// pass, for as long as the state wait allows; then the line fails, and its
// cycle ends as one its programmer left.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class TQVRScript;

// What becomes of such a line.
enum class SpoiltLine {
    Stands,      // no retry, or none left: the line's own outcome stands
    RunAgain,    // it runs again as it stands
    RunNext,     // the lines that retry it were inserted after it
    Held,        // it waits for its programmer, which does not answer
    CarriedOut,  // the programmer shows it carried the command out
};

class SpoiltLines {
public:
    explicit SpoiltLines(TQVRScript& engine)
        : engine_(engine)
    {
    }

    // The link's counts when the channel's line begins: its exchanges,
    // their tries that brought no whole frame, and the programmer's
    // replies out of step. What came after them is the line's.
    struct LineStart {
        uint64_t exchanges = 0;
        uint64_t spoiltTries = 0;
        uint64_t outOfStep = 0;
    };
    LineStart Begin(int QVR) const;
    // After the channel's line ran (`passed`, `message` its outcome): a
    // line whose exchange was spoilt on every try is tried again at once,
    // with as many attempts as the link has tries, or held while its
    // programmer does not answer. So is one refused (NAK) after a try of
    // its own that the line spoilt, where the programmer's state shows the
    // spoilt exchange's work under way or a damaged frame noted. A line
    // that passes whatever its command's answer (the end-of-cycle wait for
    // the board's removal) is tried again like a failed one. A line that
    // failed on its programmer's answer has that answer confirmed first
    // (RepliesCurrent); one during which the line was found out of step,
    // passed or failed, is tried again in the same way, a wait evaluated
    // again: its outcome may rest on another request's reply.
    SpoiltLine AfterLine(int QVR, const QByteArray& line, bool passed, const LineStart& start, const QString& message);
    // Whether the replies the channel's programmer gave last were their own
    // requests': it is asked once more with a request whose reply has
    // another length (its status; where its last reply had a status's
    // length, the address pointer set to `pointerPage`), so that a reply
    // still due behind one taken in its place comes first and shows the
    // line out of step. True when the asking came back in step; false when
    // it did not (the line was read until quiet) or the programmer did not
    // answer it. A verdict that ends a board rests only on replies so
    // confirmed.
    bool RepliesCurrent(int QVR, std::optional<uint16_t> pointerPage = std::nullopt);
    // Whether the status that ends a wait is the programmer's now: a fresh
    // poll answers in step and shows the same. A status taken in place of
    // its poll's own leaves that one due, which the fresh poll then takes.
    bool StatusConfirmed(int QVR);
    // A held line on a later pass: held while its programmer does not
    // answer, failing (with `message`) once it has not for the state
    // wait's bound, tried again once it does.
    SpoiltLine Resume(int QVR, const QByteArray& line, QString& message);
    // Asks a programmer that did not answer again, until it has been asked
    // as often as an exchange has tries since it last sent anything; true
    // when it answers. One that brings nothing on any of them is noted
    // silent, and the other programmers asked whether the line is lost.
    bool AnswersAgain(int QVR);
    // The programmer's status, asked once, and again as AnswersAgain asks
    // unless it is known not to answer; true when it answered.
    bool StatusAnswers(int QVR);
    // Whether the programmer has sent nothing for as long as the state
    // wait allows (the error handling waits on), and what a line that
    // gives up on it says.
    bool SilentTooLong(int QVR) const;
    QString SilenceMessage(int QVR) const;
    // Whether the line spoilt the channel's last exchange that failed: no
    // try brought a whole frame, or the programmer answered NAK to frames
    // it received damaged (its status, asked once for the exchange and
    // again when a reply is lost, shows the comms error); after a spoilt
    // try (`afterSpoiltTry`), also a NAK from a programmer still at work
    // on what that try carried out. A line that recovers from a refusal on
    // its own leaves such an exchange to be tried again as any line's.
    bool LastExchangeSpoilt(int QVR, bool afterSpoiltTry = false);
    // An exchange no script line carries (the start-up reads of a
    // programmer): spoilt on every try, it is made again once the
    // programmer answers, as often as the link has tries. True once one
    // succeeded.
    bool Exchange(int QVR, const std::function<bool()>& exchange);

private:
    // A line found out of step is tried again up to this many times the
    // link's tries: a long transfer meets the line out of step more often
    // than a single exchange, and no board fails for it.
    static constexpr int OutOfStepTriesPerAttempt = 4;

    SpoiltLine retryAnswered(int QVR, const QByteArray& line, bool afterReEntry, const QString& message,
                             bool outOfStep = false);
    // A line failed on its programmer's answer: the answer is confirmed
    // (RepliesCurrent), or, where it was a status, asked again; a fresh
    // status that shows otherwise puts the line in doubt.
    void confirmFailure(int QVR);

    TQVRScript& engine_;
    // The verdict on the last exchange: the status that tells a NAK's
    // cause clears the programmer's comms error, so it is asked once.
    struct Verdict {
        uint64_t exchanges = 0;
        int QVR = -1;
        bool spoilt = false;
    };
    Verdict verdict_;
};
