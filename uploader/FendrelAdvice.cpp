// What the operator is told when a transfer does not go into every
// programmer: what each one holds, which it leaves without projects or
// unchecked, and what to do next.
#include "Fendrel.h"

namespace {

using StoreCheck = TfFendrel::StoreCheck;

// "A", "A and B", "A, B and C".
QString joinedWithAnd(const QStringList& items)
{
    // An empty list gives an empty string and a single item comes back as it is; from two items
    // on, the last is split off. For A, B and C, the first two join to "A, B" and " and C"
    // follows. The early return also keeps items.back() from being called on an empty list.
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.back();
}

// "programmer A", or "programmers A, B and C".
QString programmerNames(const QStringList& names)
{
    // Just one name takes the singular, so an empty list would read "programmers " with nobody
    // named. ShowFinishedProgrammers and CheckReport test their lists for that before they call
    // it.
    return (names.size() == 1 ? QStringLiteral("programmer ") : QStringLiteral("programmers ")) + joinedWithAnd(names);
}

// `whose` lands in the middle of a sentence, so it has to start in lower case. No line break is
// put in front: the callers end their own text with one.
QString cableAdvice(const QString& whose)
{
    return QStringLiteral("Please check the cable and power supply of ") + whose
        + QStringLiteral(", then click 'Upload and Verify' again.");
}

// Starts with a colon because it is appended directly to a programmer's name. CheckReport uses it
// where the flash itself is to blame and the page that differs is page 0.
const QString CorruptTable = QStringLiteral(
    ": Verify Failure - Project Allocation Table (PAT) is corrupt.\nThe programmer FLASH Memory is possibly faulty.\nPlease "
    "contact Corvane for Technical Support.");

// Once the closing table went out, only reading it back tells whether it
// went in; every project page it names read back as sent before it went.
// A table half written as the power went names only the projects before
// the point it reached. `all`: the programmers an upload went to at once.
QString newProjectsOrNone(bool all)
{
    // The wording follows "hold" or "holds" and has no full stop, so that each caller can end the
    // sentence its own way or go on with a colon. "Where" speaks of several programmers that may
    // have ended differently, "if" of a single one.
    return (all ? QStringLiteral("the new projects unchecked, or only some or none of them where")
                : QStringLiteral("the new projects unchecked, or only some or none of them if"))
        + QStringLiteral(" the new project table did not go in whole");
}

// An unchecked row: the pages never read back and why, on one line.
QString uncheckedRow(const StoreCheck& check)
{
    // Single pages come first, then the open range. With pages 3 and 7 unread and nothing read
    // from 12 on, the row says "unchecked - pages 3, 7 and from 12 on could not be read: " and the
    // reason.
    QStringList pages;
    for (const int page : check.unread)
        pages << QString::number(page);
    // Zero means that no page at all was read, and -1 that there is no such range. Neither belongs
    // in the list, so only a start above zero is added.
    if (check.unreadFrom > 0)
        pages << QStringLiteral("from %1 on").arg(check.unreadFrom);
    // The reason may hold line breaks; simplified() turns them into single blanks, which keeps the
    // report at one line for each programmer.
    const QString reason = check.unreadReason.simplified();
    // After an upload its project pages were read back before the table went.
    if (check.unreadFrom == 0 && !check.readBack.isEmpty())
        return QStringLiteral("unchecked - the project table could not be read back: ") + reason;
    // No page number was noted, so there is nothing to list. This has to follow the project table
    // case above, which can also come with an empty list but has a more exact message.
    if (pages.isEmpty())
        return QStringLiteral("unchecked - no page could be read: ") + reason;
    // The singular needs one entry and no open range: "from 12 on" is one entry in the list, yet
    // it stands for several pages.
    return QStringLiteral("unchecked - ")
        + (pages.size() == 1 && check.unreadFrom < 0 ? QStringLiteral("page ") : QStringLiteral("pages ")) + joinedWithAnd(pages)
        + QStringLiteral(" could not be read: ") + reason;
}

}  // namespace

// Gives a phrase in lower case for use inside a sentence; StoresLeft raises its first letter where
// it opens one. The result is not empty on any path, which StoresLeft relies on when it touches
// the first character.
QString TfFendrel::UploadTargets(char address) const
{
    if (address == TQVRComs::BroadcastAddress)
        return QStringLiteral("the programmers of this upload");
    // The transfer knows its target by address character, while names go by channel, so the panels
    // are searched for the channel that has this address. An address that no panel has gets the
    // general wording below.
    for (int channel = 0; channel < Script->iNumQVR; ++channel)
        if (Script->StatusPanels[channel]->AddressChar() == address)
            return QStringLiteral("programmer ") + MachineName(channel);
    return QStringLiteral("the programmer");
}

QString TfFendrel::StoresLeft(char address, bool tableSent) const
{
    // The broadcast address decides between plural and singular, and has to agree with what
    // UploadTargets returns for the same address.
    const bool all = address == TQVRComs::BroadcastAddress;
    QString targets = UploadTargets(address);
    targets[0] = targets[0].toUpper();
    // Until the closing table was sent, the stores are known to be empty, because the erased table
    // is all they hold. Once it was sent, the result is open: the line was lost before a reading
    // could tell.
    return targets + (all ? QStringLiteral(" now hold ") : QStringLiteral(" now holds "))
        + (tableSent ? newProjectsOrNone(all) + QStringLiteral(": the line was lost as it was written.")
                     : QStringLiteral("no projects: the upload erased the project table first and stopped before writing it again."));
}

QString TfFendrel::FailedUploadAdvice(char address, bool tableSent) const
{
    // StoresLeft has already named the programmers of this upload in full, so the advice after it
    // uses the shorter "the programmers". A single programmer is named again.
    const QString whose = address == TQVRComs::BroadcastAddress ? QStringLiteral("the programmers") : UploadTargets(address);
    // The two leading line breaks set this off as a paragraph of its own when it is appended to an
    // error text.
    return QStringLiteral("\n\n") + StoresLeft(address, tableSent) + QLatin1Char('\n') + cableAdvice(whose);
}

QString TfFendrel::StopUploadConsequence(char address, bool tableSent) const
{
    // Speaks of the future, since the operator is still being asked, and starts in lower case to
    // fit into the question. StoppedUploadNote tells the same two cases as facts after the answer
    // was Yes.
    return UploadTargets(address) + QStringLiteral(" will hold ")
        + (tableSent ? newProjectsOrNone(address == TQVRComs::BroadcastAddress) + QLatin1Char('.')
                     : QStringLiteral("no projects until the collection is uploaded again."));
}

QString TfFendrel::StoppedUploadNote(char address, bool tableSent) const
{
    // As in StoresLeft, `all` picks both the verb and the form of newProjectsOrNone. Both endings
    // share the one full stop added at the end.
    const bool all = address == TQVRComs::BroadcastAddress;
    return QStringLiteral("Upload stopped: ") + UploadTargets(address)
        + (all ? QStringLiteral(" now hold ") : QStringLiteral(" now holds "))
        + (tableSent ? newProjectsOrNone(all) : QStringLiteral("no projects")) + QLatin1Char('.');
}

QString TfFendrel::UncheckedAdvice(int channel) const
{
    // Here the table did go in, so this must not say that the store is empty: the projects are
    // there, but unproven.
    return QStringLiteral("\n\nProgrammer ") + MachineName(channel)
        + QStringLiteral(" holds the new projects, but they could not be read back to check them: do not use it as it "
                         "is.\nPlease check its cable and power supply, then click 'Upload and Verify' again.");
}

QString TfFendrel::GoOnWithoutQuestion(const QList<int>& silent, bool upload) const
{
    QStringList failures;
    // The reasons are built in the order of the channels, one line for each silent programmer, and
    // the other overload then names the same channels in the same order.
    for (const int channel : silent)
        failures << CommunicationFailure(channel);
    return GoOnWithoutQuestion(failures, silent, QStringLiteral("the programmers that answer"), upload);
}

// `reasons` is shown as given, one to a line, while `without` alone supplies the names and the
// choice between "it" and "them". It should not be empty, or the question would name nobody.
QString TfFendrel::GoOnWithoutQuestion(const QStringList& reasons, const QList<int>& without, const QString& others,
                                       bool upload) const
{
    QStringList names;
    for (const int channel : without)
        names << MachineName(channel);
    const bool one = without.size() == 1;
    return reasons.join(QLatin1Char('\n')) + QStringLiteral("\n\nThe ") + (upload ? QStringLiteral("upload") : QStringLiteral("check"))
        + QStringLiteral(" can go on with ") + others + QStringLiteral(", without ") + programmerNames(names)
        + (upload ? QStringLiteral(": nothing will be uploaded to ") + (one ? QStringLiteral("it") : QStringLiteral("them"))
                  : QStringLiteral(": ") + (one ? QStringLiteral("it") : QStringLiteral("they")) + QStringLiteral(" will not be checked"))
        + QStringLiteral(".\nDo you want to go on without ") + (one ? QStringLiteral("it") : QStringLiteral("them"))
        + QLatin1Char('?');
}

QString TfFendrel::StopCheckConsequence(int from, bool afterUpload) const
{
    QStringList unchecked;
    QStringList bad;
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!InCheck(channel))
            continue;
        const StoreCheck::State state = Outcomes[size_t(channel)].state;
        // The programmer being checked and those after it count as unchecked whatever their state,
        // because this check has not finished with them. Earlier ones count only if they ended
        // unchecked. With `from` at 2, channel 0 good and channel 1 bad, channels 2 and 3 are
        // listed as unchecked, channel 1 as bad, and channel 0 is not mentioned.
        if (channel >= from || state == StoreCheck::State::Unchecked)
            unchecked << MachineName(channel);
        else if (state == StoreCheck::State::Bad)
            bad << MachineName(channel);
    }
    QString consequence = afterUpload ? QStringLiteral("the new projects in ") + programmerNames(unchecked)
            + QStringLiteral(" stay unchecked: please click 'Upload and Verify' again before using them.")
                                      : programmerNames(unchecked) + QStringLiteral(" stay unchecked.");
    // A difference already found stays true when the check is stopped, so it is told before the
    // operator decides.
    if (!bad.isEmpty())
        consequence += QStringLiteral("\nThe check already found ") + programmerNames(bad)
            + QStringLiteral(" not as the collection.");
    return consequence;
}

bool TfFendrel::InReport(int channel, CheckStage /*stage*/) const
{
    // The outcome plays no part here, so a programmer that was left out or set aside during the
    // operation still gets its row in the report.
    return Script->StatusPanels[channel]->Enabled() && Chosen(channel) && RowSelected(channel);
}

bool TfFendrel::EveryProgrammerGood(CheckStage stage) const
{
    // Looks for a programmer that spoils the result; with none in the report the answer is true.
    // Those left out do not spoil it: PassedResult and LeftOutNote tell of them instead.
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!InReport(channel, stage))
            continue;
        const StoreCheck& check = Outcomes[size_t(channel)];
        // After an upload a programmer is done once it is finished too.
        if (check.state != StoreCheck::State::LeftOut
            && (check.state != StoreCheck::State::Good || (stage == CheckStage::AfterUpload && !check.finished)))
            return false;
    }
    return true;
}

// Goes by the outcomes alone, not by InReport. Each paragraph brings its own leading blank line so
// that the note can be appended to a report, and an empty note means that nobody was left out,
// which PassedResult relies on.
QString TfFendrel::LeftOutNote() const
{
    QString note;
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        // The size is tested first because Outcomes starts out empty, and reading a channel beyond
        // its end would be undefined. The other methods here index it without this test, so they
        // need an operation to have been begun.
        if (size_t(channel) >= Outcomes.size() || Outcomes[size_t(channel)].state != StoreCheck::State::LeftOut)
            continue;
        switch (Outcomes[size_t(channel)].leftOutWhy) {
        case StoreCheck::LeftOutWhy::Silent:
            note += QStringLiteral("\n\nProgrammer ") + MachineName(channel)
                + QStringLiteral(" did not answer and was left out: nothing was done to it.");
            break;
        case StoreCheck::LeftOutWhy::TypeUntold:
            note += QStringLiteral("\n\nProgrammer ") + MachineName(channel)
                + QStringLiteral(" did not tell its type and was left out: nothing was done to it.");
            break;
        // The type is named because it is the reason: this programmer answered, but what was
        // uploaded does not suit its type.
        case StoreCheck::LeftOutWhy::OtherType:
            note += QStringLiteral("\n\nProgrammer ") + MachineName(channel) + QStringLiteral(" is a ") + TypeName(channel)
                + QStringLiteral(", which cannot take what was uploaded, and was left out: nothing was done to it.");
            break;
        }
    }
    return note;
}

// Tells only whether somebody was left out, not whether the others are good. EveryProgrammerGood
// has to settle that first, or a failed operation could be headed PASS.
QString TfFendrel::PassedResult() const
{
    // The operator chose to go on without some: not every programmer chosen
    // holds what the operation was for.
    return LeftOutNote().isEmpty() ? QStringLiteral("PASS") : QStringLiteral("INCOMPLETE");
}

void TfFendrel::ShowFinishedProgrammers()
{
    QStringList finished;
    for (int channel = 0; channel < Script->iNumQVR; ++channel)
        if (InReport(channel, CheckStage::AfterUpload) && Outcomes[size_t(channel)].finished)
            finished << MachineName(channel);
    // The label is shared with other status lines, so it is cleared when nobody is finished yet
    // and no earlier text stays beside the wait.
    if (finished.isEmpty()) {
        labCurrentProj->clear();
        return;
    }
    const bool one = finished.size() == 1;
    QString names = programmerNames(finished);
    // programmerNames starts in lower case, but here it opens the sentence after the tab.
    names[0] = names[0].toUpper();
    labCurrentProj->setText(QStringLiteral("Finished:\t") + names + (one ? QStringLiteral(" holds") : QStringLiteral(" hold"))
                            + QStringLiteral(" the new projects, checked: ") + (one ? QStringLiteral("it") : QStringLiteral("they"))
                            + QStringLiteral(" may be taken off the line and used."));
}

// One pass over the channels builds two texts side by side: `rows`, with a line for each
// programmer, and `advice`, with paragraphs that each start with two line breaks. They are joined
// only at the end, so that the operator sees the whole result before the instructions. Outcomes
// must be filled for the operation.
QString TfFendrel::CheckReport(CheckStage stage) const
{
    const bool upload = stage == CheckStage::AfterUpload;
    QString rows;
    QString advice;
    QStringList unread;
    // Decides the heading after an upload: one programmer that was left out or not uploaded is
    // enough to make it an upload error instead of a verify error.
    bool notUploaded = false;
    for (int channel = 0; channel < Script->iNumQVR; ++channel) {
        if (!InReport(channel, stage))
            continue;
        const StoreCheck& check = Outcomes[size_t(channel)];
        const QString name = MachineName(channel);
        switch (check.state) {
        case StoreCheck::State::Good:
            // A programmer whose start-up project could not be stored counts as good in its row,
            // because its projects read back right; the paragraph below tells of the failed step.
            // The "not finished" branch is thus for other causes, and a programmer gets only one
            // of the two paragraphs.
            if (!upload || check.finished || check.startupFailed) {
                rows += name + QStringLiteral(":\tchecked and good\n");
            } else {
                rows += name + QStringLiteral(":\tchecked and good, not finished - ") + check.unfinished.simplified()
                    + QLatin1Char('\n');
                // After new firmware went in, what it runs is told only by
                // its version once it restarted.
                advice += QStringLiteral("\n\nProgrammer ") + name
                    + (!FirmwareUpdate ? QStringLiteral(" holds the new projects, checked, but it was not finished: it may not "
                                                        "start the right project.\n")
                       : (check.rebootUnanswered ? QStringLiteral(" did not answer when it was told to restart into the new firmware")
                                                 : QStringLiteral(" stopped answering as it restarted into the new firmware"))
                           + QStringLiteral(": it may have kept its old firmware (version ")
                           + ReportedVersion(*Script->StatusPanels[channel]) + QStringLiteral(").\n"))
                    + cableAdvice(QStringLiteral("that programmer"));
            }
            if (check.startupFailed)
                advice += QStringLiteral("\n\nFailed to store the start-up project in programmer ") + name
                    + QStringLiteral(".\nThe projects were uploaded, but the programmer may start the wrong one.\nPlease "
                                     "upload the Project Collection again.");
            break;
        case StoreCheck::State::Unchecked:
            rows += name + QStringLiteral(":\t") + uncheckedRow(check) + QLatin1Char('\n');
            // Collected instead of advised one by one, so that a single paragraph after the loop
            // names all of them.
            unread << name;
            break;
        case StoreCheck::State::Bad:
            // Page 0 is the project table. When only verifying, a difference there is told as the
            // project not being found, since the table is what names the projects; after an upload
            // the finding stands alone.
            rows += name + QStringLiteral(":\tbad - ")
                + (!upload && check.page == 0
                       ? QStringLiteral("The project selected to verify cannot be found in the attached programmer. ")
                       : QString())
                + check.finding + QLatin1Char('\n');
            // The paragraphs below speak of new projects just sent, which is not so when the
            // stores were only read. That report has its own closing sentence instead.
            if (!upload)
                break;
            // Only a page that went in again to this programmer alone with
            // good replies, and still read back different, points at its
            // flash; anything else is the line.
            if (check.flash && check.page == 0)
                advice += QStringLiteral("\n\nProgrammer ") + name + CorruptTable;
            else
                advice += QStringLiteral("\n\nProgrammer ") + name
                    + QStringLiteral(" holds the new projects, but they did not read back as they were sent: do not use it "
                                     "as it is.\n")
                    + (check.flash ? QStringLiteral("Please click 'Upload and Verify' again. If this happens again, its FLASH "
                                                    "Memory may be faulty: please contact Corvane for Technical Support.")
                                   : QStringLiteral("Please check its cable and power supply, then click 'Upload and Verify' "
                                                    "again."));
            break;
        case StoreCheck::State::NotUploaded:
            notUploaded = true;
            rows += name + QStringLiteral(":\tnot uploaded - ") + check.failure.simplified() + QLatin1Char('\n');
            // Its table took no erase: its flash, which no cable mends.
            if (check.flash && check.page == 0) {
                // Leaves the case here, so that the advice about cable and power is not added to a
                // fault they cannot cause.
                advice += QStringLiteral("\n\nProgrammer ") + name + CorruptTable;
                break;
            }
            // The order of the tests matters. A programmer that fell silent at the closing table
            // may also have its erased table on record, and tested the other way round it would be
            // told it holds no projects although the new table may have gone in. With neither
            // noted, it is unknown whether the erasing reached it, so the old projects may still
            // be there.
            advice += QStringLiteral("\n\nProgrammer ") + name
                + (check.silentAtTable ? QStringLiteral(" holds ") + newProjectsOrNone(false)
                           + QStringLiteral(": it stopped answering as that table was written.\n")
                   : check.tableErased ? QStringLiteral(" now holds no projects: the upload erased its project table first and "
                                                        "could not write it again.\n")
                                       : QStringLiteral(" holds its old projects, or none if the erasing of its project table "
                                                        "reached it.\n"))
                // A page that went in again to it alone with good replies and
                // still read back different: its flash.
                + (check.flash ? QStringLiteral("Please click 'Upload and Verify' again. If this happens again, its FLASH "
                                                "Memory may be faulty: please contact Corvane for Technical Support.")
                               : cableAdvice(QStringLiteral("that programmer")));
            break;
        case StoreCheck::State::LeftOut:
            // Another type is told by its name, without "when the upload began", because that
            // programmer did answer. The two other reasons share the rest of the sentence.
            rows += name + QStringLiteral(":\tleft out - ")
                + (check.leftOutWhy == StoreCheck::LeftOutWhy::OtherType
                       ? QStringLiteral("it is a ") + TypeName(channel) + QStringLiteral(", which cannot take what is uploaded\n")
                       : (check.leftOutWhy == StoreCheck::LeftOutWhy::TypeUntold ? QStringLiteral("it did not tell its type when the ")
                                                                                 : QStringLiteral("it did not answer when the "))
                           + (upload ? QStringLiteral("upload") : QStringLiteral("check")) + QStringLiteral(" began\n"));
            // After an upload, a programmer left out makes the whole result incomplete even if all
            // the others are good. A check wrote nothing, so its row says enough.
            if (upload) {
                notUploaded = true;
                advice += QStringLiteral("\n\nNothing was uploaded to programmer ") + name + QStringLiteral(".\n")
                    + cableAdvice(QStringLiteral("that programmer"));
            }
            break;
        }
    }
    // A check returns here with its rows and one fixed closing text; the advice and the unread
    // names gathered in the loop are for uploads and are dropped.
    if (!upload)
        return QStringLiteral("Verify Error - the programmers were read back against the collection:\n\n") + rows
            + QStringLiteral("\nNothing in their stores was changed. To put the collection into a programmer, click "
                             "'Upload and Verify'.");
    if (!unread.isEmpty())
        advice += QStringLiteral("\n\nThe new projects in ") + programmerNames(unread)
            + QStringLiteral(" could not all be read back to check them: do not use them as they are.\n")
            + cableAdvice(unread.size() == 1 ? QStringLiteral("that programmer") : QStringLiteral("those programmers"));
    // The last row ends with a line break and the advice starts with two. Dropping one of them
    // leaves exactly one blank line between the two parts; with no advice, mid(1) gives an empty
    // string.
    return (notUploaded ? QStringLiteral("Upload Error - the collection could not be uploaded into every programmer of this "
                                         "upload:\n\n")
                        : QStringLiteral("Verify Error - the new projects were read back from the programmers of this "
                                         "upload:\n\n"))
        + rows + advice.mid(1);
}
