// The programmer state record on its own, as the engine and the uploader
// use it without a window.
#include "record/ZorqState.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <set>

namespace {

// A record as the first status poll leaves it: no link or system error.
void pollStatus(TZorq& zorq, int comms, int systemError, int state)
{
    // The state has to come last. A new record holds -1 for both errors, and a state writes the
    // status line only once both are 0.
    zorq.SetCommsErrorStatus(comms);
    zorq.SetSystemErrorStatus(systemError);
    zorq.SetSystemStatus(state);
}

TEST(ZorqAddress, NodeGivesItsAddressCharacterOrIsRefused)
{
    struct Case {
        int node;
        char address;  // 0: refused
    };
    // Nodes 0 to 9 give their digit. From 10 on the character is node + 55, so 10 gives 65, "A",
    // and 71 gives 126, "~". The rows stand on both sides of each refused range. Node 100000 would
    // wrap to 0xD7, an ordinary character that belongs to node 160, so the range has to be checked
    // before narrowing to a char.
    const Case cases[] = {
        {0, '0'}, {9, '9'}, {10, 'A'}, {11, 'B'}, {31, 'V'}, {35, 'Z'}, {71, '~'},
        {105, '\xA0'}, {200, '\xFF'},
        // The decimal text of a negative node starts with "-".
        {-1, 0}, {-10, 0},
        // DEL and the Latin-1 control block.
        {72, 0}, {104, 0},
        // Past 0xFF the character would wrap: 201 to NUL, 203 to the start
        // of data, 204 to the end of data, 260 to the broadcast ";".
        {201, 0}, {203, 0}, {204, 0}, {260, 0}, {100000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TZorq::AddressCharOf(c.node), c.address) << "node " << c.node;
        TZorq zorq;
        // Node 5 is set first so that a refusal has an earlier node to preserve.
        ASSERT_TRUE(zorq.SetAddressNode(5));
        EXPECT_EQ(zorq.SetAddressNode(c.node), c.address != 0) << "node " << c.node;
        // A refused node leaves the record on the node it had.
        EXPECT_EQ(zorq.AddressNode(), c.address ? c.node : 5) << "node " << c.node;
        EXPECT_EQ(zorq.AddressChar(), c.address ? c.address : '5') << "node " << c.node;
    }
}

TEST(ZorqAddress, NoNodeGivesBroadcastFramingOrControlBytesAndNoneShareOne)
{
    std::set<unsigned char> seen;
    // Runs well past both ends of the accepted range, so that wrapped values would turn up as
    // repeats.
    for (int node = -300; node <= 600; ++node) {
        // Where char is signed, 0xA0 and above would be negative and fail the range check below,
        // hence the unsigned type.
        const auto address = static_cast<unsigned char>(TZorq::AddressCharOf(node));
        if (address == 0)
            continue;
        EXPECT_TRUE(address >= 0x20 && address != 0x7F && !(address >= 0x80 && address < 0xA0)) << node;
        EXPECT_NE(address, ';') << node;
        // insert reports false when the character is already in the set, meaning two nodes would
        // answer to the same address.
        EXPECT_TRUE(seen.insert(address).second) << "node " << node << " repeats an address";
    }
}

TEST(ZorqAddress, CharacterIsZeroUntilANodeIsSet)
{
    TZorq zorq;
    // The character, not the node number, tells whether an address was set: AddressNode is 0 both
    // for a new record and for node 0, whose character is "0".
    EXPECT_EQ(zorq.AddressChar(), 0);
    EXPECT_EQ(zorq.AddressNode(), 0);
}

TEST(ZorqPlayState, DerivedFromTheProgrammerCodes)
{
    struct Case {
        int comms, systemError, state;
        TProgramState expected;
    };
    // The rows bracket each boundary. System errors up to 39 count as the programmer's and from 40
    // as the phone's; states change picture between 1 and 2, 4 and 5, and 36 and 37. A code of -1
    // counts as an error, as only 0 means none.
    const Case cases[] = {
        {25, 0, 1, psCommsError},
        {-1, 0, 1, psCommsError},
        {0, -1, 1, psZorqError},
        {0, 10, 1, psZorqError},
        {0, 39, 1, psZorqError},
        {0, 40, 1, psPhoneError},
        {0, 64, 1, psPhoneError},
        {0, 0, 0, psStopped},
        {0, 0, 1, psStopped},
        {0, 0, 2, psWaiting},
        {0, 0, 4, psWaiting},
        {0, 0, 5, psProgramming},
        {0, 0, 36, psProgramming},
        {0, 0, 37, psSuccess},
        {0, 0, 39, psSuccess},
    };
    for (const auto& c : cases) {
        TZorq zorq;
        pollStatus(zorq, c.comms, c.systemError, c.state);
        EXPECT_EQ(zorq.GetProgramState(), c.expected) << c.comms << "/" << c.systemError << "/" << c.state;
    }
}

TEST(ZorqPlayState, StatesWithoutAPictureKeepTheLastOne)
{
    // 38 lies between the two success states 37 and 39, yet has no picture of its own.
    for (int state : {38, 40, 48, 44, -5}) {
        TZorq zorq;
        // Starting from state 5 gives a picture that can be recognised as kept afterwards.
        pollStatus(zorq, 0, 0, 5);
        zorq.SetSystemStatus(state);
        EXPECT_EQ(zorq.GetProgramState(), psProgramming) << state;
        // The status line is still rewritten.
        QString caption, hint;
        // The expected caption is taken from the same static lookup, which fills both strings by
        // reference, so this compares the record with the lookup and not with a fixed text.
        TZorq::GetSystemMessage(state, caption, hint);
        EXPECT_EQ(zorq.GetCurrentStatusCaption(), caption) << state;
    }
}

TEST(ZorqOverride, ForcesPictureAndStatusLineUntilCleared)
{
    // A null status means the override changes only the picture; a null hint is simply not
    // compared.
    struct Case {
        TOverrideError value;
        TProgramState picture;
        const char* status;  // nullptr: left as it was
        const char* hint;
    };
    const Case cases[] = {
        {oeScriptError, psPhoneError, nullptr, nullptr},
        {oeDBWait, psDBWait, nullptr, nullptr},
        {oeBarcode, psBarcode, "Now Waiting for Barcode", ""},
        {oeWaitDisconnect, psSuccess, "Waiting to Disconnect", "Waiting for Target to Disconnect"},
        {oeTargetSense, psWaiting, "Waiting to Connect", "Waiting for Manual Connect"},
    };
    for (const auto& c : cases) {
        TZorq zorq;
        // State 5 leaves the programming picture and its caption behind, so a forced picture
        // stands out and an untouched caption can be named.
        pollStatus(zorq, 0, 0, 5);
        zorq.SetOverrideError(c.value);
        EXPECT_EQ(zorq.GetOverrideError(), c.value);
        EXPECT_EQ(zorq.GetProgramState(), c.picture) << c.value;
        // The long text is the caption of state 5, expected for the overrides that write no status
        // line of their own.
        const QString status = c.status ? QString::fromLatin1(c.status) : QStringLiteral("Applying power to Programmer Line Drivers / Target System");
        EXPECT_EQ(zorq.GetCurrentStatusCaption(), status) << c.value;
        if (c.hint) {
            EXPECT_EQ(zorq.CurrentStatusHint(), QString::fromLatin1(c.hint)) << c.value;
        }

        // Errors under an override are stored, but neither captions nor
        // picture change; a new state still rewrites the status line.
        zorq.SetSystemErrorStatus(41);
        // Both errors are set while the override stands, and the checks below separate what is
        // stored from what is shown.
        zorq.SetCommsErrorStatus(25);
        EXPECT_EQ(zorq.GetSystemErrorStatus(), 41);
        EXPECT_EQ(zorq.GetCommsErrorStatus(), 25);
        EXPECT_EQ(zorq.GetProgramState(), c.picture) << c.value;
        EXPECT_FALSE(zorq.CurrentStatusRed());
        EXPECT_TRUE(zorq.GetCurrentErrorMessage().isEmpty()) << c.value;
        // Both codes go back to 0 because a state does not write the status line while either is
        // set. State 23 differs from the 5 held so far, so it counts as new.
        zorq.SetCommsErrorStatus(0);
        zorq.SetSystemErrorStatus(0);
        zorq.SetSystemStatus(23);
        EXPECT_EQ(zorq.GetCurrentStatusCaption(), "Programming flash memory") << c.value;
        EXPECT_EQ(zorq.GetProgramState(), c.picture) << c.value;

        // Cleared, the programmer's codes decide again.
        zorq.SetSystemErrorStatus(41);
        // Error 41 was stored silently under the override. Clearing the override works out picture
        // and captions afresh from the stored codes: 41 is at least 40, hence the phone error.
        zorq.SetOverrideError(oeNone);
        EXPECT_EQ(zorq.GetProgramState(), psPhoneError) << c.value;
        EXPECT_EQ(zorq.GetCurrentStatusCaption(), "Error (41)") << c.value;
        EXPECT_EQ(zorq.GetCurrentErrorMessage(), "Incorrect target signature") << c.value;
    }
}

TEST(ZorqOverride, ValueOutsideTheEnumerationIsOnlyStored)
{
    TZorq zorq;
    pollStatus(zorq, 0, 0, 5);
    // 7 matches no known override, so picture and caption still come from state 5.
    zorq.SetOverrideError(static_cast<TOverrideError>(7));
    EXPECT_EQ(zorq.GetOverrideError(), 7);
    EXPECT_EQ(zorq.GetProgramState(), psProgramming);
    EXPECT_EQ(zorq.GetCurrentStatusCaption(), "Applying power to Programmer Line Drivers / Target System");
}

TEST(ZorqCaptions, ErrorCodesAndStatesGiveTheirLines)
{
    struct Case {
        int comms, systemError, state;
        const char* status;
        const char* hint;
        bool red;
        const char* error;
    };
    // With an error set, the status line shows only its number and the explanation goes to the
    // error line, with the hint empty. Without one, the state supplies caption and hint, and a
    // state without a text, such as 44, shows its number. The wording differs from TQVRComs in
    // places: comms error 11 is "Not known" here and "Unknown" there.
    const Case cases[] = {
        {25, 0, 1, "Error (25)", "", true,
         "Communication Timeout\r\nThere is a communications problem between the PC and the programmer. "
         "Check cables, power supply and communications node address"},
        {11, 0, 1, "Error (11)", "", true, "Not known"},
        {-1, 0, 1, "Error (-1)", "", true, "Not known"},
        {0, 39, 1, "Error (39)", "", true, "Error code 39"},
        {0, 40, 1, "Error (40)", "", true, "Entering programming mode - FAIL"},
        {0, 0, 0, "Programmer is Dormant", "O/P voltage and SPI I/O are off", false, ""},
        {0, 0, 2, "Target Sense Phase 1 power up", "Target Sense Phase 1 power up", false, ""},
        {0, 0, 44, "System Status code - 44", "", false, ""},
        {0, 0, 49, "System Status code - 49", "", false, ""},
        {0, 0, 48, "Vpp Calibration", "Vpp Calibration", false, ""},
    };
    for (const auto& c : cases) {
        TZorq zorq;
        pollStatus(zorq, c.comms, c.systemError, c.state);
        EXPECT_EQ(zorq.GetCurrentStatusCaption(), QString::fromLatin1(c.status));
        EXPECT_EQ(zorq.CurrentStatusHint(), QString::fromLatin1(c.hint)) << c.status;
        EXPECT_EQ(zorq.CurrentStatusRed(), c.red) << c.status;
        EXPECT_EQ(zorq.GetCurrentErrorMessage(), QString::fromLatin1(c.error)) << c.status;
    }
}

TEST(ZorqCaptions, NewTileShowsNothingUntilPolled)
{
    TZorq zorq;
    EXPECT_EQ(zorq.GetProgramState(), psNone);
    // -1 marks a code that was never polled. Since it is not 0 it also holds back the status line,
    // which is why the state set below leaves the caption empty.
    EXPECT_EQ(zorq.GetCommsErrorStatus(), -1);
    EXPECT_EQ(zorq.GetSystemErrorStatus(), -1);
    EXPECT_EQ(zorq.GetSystemStatus(), -1);
    EXPECT_TRUE(zorq.GetCurrentStatusCaption().isEmpty());
    // Both error codes must be 0 before a state writes the status line.
    zorq.SetSystemStatus(1);
    EXPECT_TRUE(zorq.GetCurrentStatusCaption().isEmpty());
}

TEST(ZorqCaptions, WaitsForDisconnectKeepErrorLineAndColour)
{
    // The two states in which the failure look outlives the error itself.
    const struct {
        int state;
        const char* caption;
    } waits[] = {{37, "Waiting to Disconnect"}, {39, "Waiting for target to Disconnect"}};
    for (const auto& wait : waits) {
        SCOPED_TRACE(wait.state);
        TZorq zorq;
        pollStatus(zorq, 0, 0, 5);
        // Error 45 turns the line red and fills the error line, the look that has to survive.
        zorq.SetSystemErrorStatus(45);
        ASSERT_TRUE(zorq.CurrentStatusRed());
        // Leaving the error for a wait for the disconnect keeps the failure look.
        zorq.SetSystemStatus(wait.state);
        // The order matters: the wait state is already stored when the error is cleared, so
        // refreshing the captions finds it and leaves colour and error line alone. The caption
        // itself does change to that of the wait.
        zorq.SetSystemErrorStatus(0);
        EXPECT_EQ(zorq.GetCurrentStatusCaption(), wait.caption);
        EXPECT_TRUE(zorq.CurrentStatusRed());
        EXPECT_EQ(zorq.GetCurrentErrorMessage(), "Post Fuse bit programming verify failure");
        // Any other state turns the line black and clears the error line.
        zorq.SetSystemStatus(1);
        // State 1 is no wait for a disconnect, so the old failure disappears although no error
        // code changed.
        EXPECT_FALSE(zorq.CurrentStatusRed());
        EXPECT_TRUE(zorq.GetCurrentErrorMessage().isEmpty());
    }
}

TEST(ZorqCaptions, UnchangedStateRewritesTheLineOnlyAfterSetCaptions)
{
    TZorq zorq;
    pollStatus(zorq, 0, 0, 1);
    // A text written from outside stays until something makes the record rewrite its line; setting
    // state 1 again is not enough, as it is the state already held.
    zorq.SetCurrentStatusCaption(QStringLiteral("written by the engine"));
    zorq.SetSystemStatus(1);
    EXPECT_EQ(zorq.GetCurrentStatusCaption(), "written by the engine");

    // Setting and clearing an override is used here just to have the captions rebuilt from the
    // stored codes, which replaces the engine's text.
    zorq.SetOverrideError(oeDBWait);
    zorq.SetOverrideError(oeNone);  // SetCaptions
    EXPECT_EQ(zorq.GetCurrentStatusCaption(), "Programmer is Waiting");

    // An error caption leaves the refresh pending: errors cleared under an
    // override call no SetCaptions, yet the same state rewrites the line.
    zorq.SetSystemErrorStatus(15);
    ASSERT_EQ(zorq.GetCurrentStatusCaption(), "Error (15)");
    // The override is in place before the error is cleared, so the clearing itself leaves "Error
    // (15)" standing and the rewrite is left to the next state.
    zorq.SetOverrideError(oeDBWait);
    zorq.SetSystemErrorStatus(0);
    zorq.SetSystemStatus(1);
    EXPECT_EQ(zorq.GetCurrentStatusCaption(), "Programmer is Waiting");
}

TEST(ZorqErrorLine, TabsBecomeBlanksAndOverrideKeepsTheText)
{
    TZorq zorq;
    // One tab becomes three blanks.
    zorq.SetCurrentErrorMessage(QStringLiteral("Failed\tline 3"));
    EXPECT_EQ(zorq.GetCurrentErrorMessage(), "Failed   line 3");

    zorq.SetOverrideError(oeScriptError);
    // Under an override an empty text is ignored, so clearing calls cannot wipe the message, while
    // a text with content still replaces it. Once the override is gone, an empty text clears the
    // line.
    zorq.SetCurrentErrorMessage(QString());
    EXPECT_EQ(zorq.GetCurrentErrorMessage(), "Failed   line 3");
    zorq.SetCurrentErrorMessage(QStringLiteral("Another"));
    EXPECT_EQ(zorq.GetCurrentErrorMessage(), "Another");

    zorq.SetOverrideError(oeNone);
    zorq.SetCurrentErrorMessage(QString());
    EXPECT_TRUE(zorq.GetCurrentErrorMessage().isEmpty());
}

TEST(ZorqProgress, SentOncePerNewTextAndOnlyWhileSomeoneListens)
{
    TZorq zorq;
    zorq.SetIdent(3);
    pollStatus(zorq, 0, 0, 1);

    // The spy connects only now, after the first poll has already written "Programmer is Waiting".
    QSignalSpy spy(&zorq, &TZorq::ProgressMess);
    // Nothing was remembered without a listener, so the same text is news.
    zorq.SetCurrentStatusCaption(QStringLiteral("Programmer is Waiting"));
    zorq.SetCurrentStatusCaption(QStringLiteral("Programmer is Waiting"));
    // An unchanged override repeats the status line, which is no news.
    zorq.SetOverrideError(oeNone);
    // Error 14 changes the status line and so gives the second message; the cleared override after
    // it repeats "Error (14)" and sends nothing.
    zorq.SetSystemErrorStatus(14);
    zorq.SetOverrideError(oeNone);

    // Five calls since the spy was connected, two new texts. The first argument is the ident set
    // above, which tells the receiver which record is speaking.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toInt(), 3);
    EXPECT_EQ(spy[0][1].toString(), "Programmer is Waiting");
    EXPECT_EQ(spy[1][1].toString(), "Error (14)");
}

TEST(ZorqScriptLine, NameAndRecordId)
{
    struct Case {
        int id;
        const char* insert;
        const char* line;
    };
    // The inserted script shows only together with a record id: with id 0 the main script is named
    // even though SUB.QSF is set. With id 12 the inserted name takes precedence, and the main name
    // stands in when it is empty.
    const Case cases[] = {
        {-1, "", "MAIN.QSF"},
        {0, "SUB.QSF", "MAIN.QSF"},
        {12, "", "MAIN.QSF(Id=12)"},
        {12, "SUB.QSF", "SUB.QSF(Id=12)"},
    };
    for (const auto& c : cases) {
        TZorq zorq;
        zorq.SetScriptName(QStringLiteral("MAIN.QSF"));
        zorq.SetInsertScriptName(QString::fromLatin1(c.insert));
        zorq.SetId(c.id);
        EXPECT_EQ(zorq.ScriptLine(), QString::fromLatin1(c.line));
    }
}

TEST(ZorqVersion, BlanksAndControlCharactersAreTrimmed)
{
    TZorq zorq;
    // QString's own trimmed() would stop at the \x01, which is not white space. The blank inside
    // the text has to stay.
    zorq.SetVersionNumber(QStringLiteral(" \tVersion 3.07D\r\n\x01"));
    EXPECT_EQ(zorq.GetVersionNumber(), "Version 3.07D");
    zorq.SetVersionNumber(QString());
    EXPECT_TRUE(zorq.GetVersionNumber().isEmpty());
}

TEST(ZorqConnect, PressWithoutATileCyclesTheCaptionAndFiresTheEvent)
{
    TZorq zorq;
    zorq.SetIdent(7);
    QSignalSpy spy(&zorq, &TZorq::ConnectClick);
    // Called directly in place of a button press; no widget is attached to the record.
    zorq.sbtnConnectClick();
    EXPECT_EQ(zorq.ConnectCaption(), "Disconnect");
    // The button is disabled by the press itself, so a second press cannot follow at once.
    EXPECT_FALSE(zorq.ConnectEnabled());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 7);
}

TEST(ZorqPictures, RequestedForStatesOneToNineUnlessHeldBack)
{
    TZorq zorq;
    // The signal carries the picture's index, not the state: 0 for stopped, 16 for barcode and 6
    // for success.
    QSignalSpy spy(&zorq, &TZorq::PictureRequested);
    zorq.SetProgramState(psStopped);
    zorq.SetProgramState(psStopped);  // unchanged
    zorq.SetProgramState(psBarcode);
    zorq.SetProgramState(psNone);  // recorded, pictures kept
    zorq.SetProgramState(static_cast<TProgramState>(10));
    // Five calls, two pictures: the repeat, psNone and the value 10 ask for none. 10 is recorded
    // all the same.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toInt(), 0);
    EXPECT_EQ(spy[1][0].toInt(), 16);
    EXPECT_EQ(zorq.GetProgramState(), 10);
    spy.clear();

    // While updating is on, states are recorded but no picture is requested, so psProgramming is
    // never drawn.
    zorq.SetUpdating(true);
    zorq.SetProgramState(psProgramming);
    zorq.SetProgramState(psSuccess);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(zorq.GetProgramState(), psSuccess);
    // Released, the last recorded state is drawn once, even though unchanged.
    zorq.SetUpdating(false);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toInt(), 6);
    // The release has already drawn psSuccess, so setting it again counts as unchanged.
    zorq.SetProgramState(psSuccess);
    EXPECT_EQ(spy.count(), 1);
}

}  // namespace
