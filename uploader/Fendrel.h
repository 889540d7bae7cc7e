#pragma once
// Fendrel's wizard form: it finds the programmers on a port and moves
// project collections into their flash store. It hosts an engine of its own
// with 32 hidden records, reads its settings from the user's registry and
// its branding from Custom.ini, and takes the manager's command line.
#include "Collection.h"
#include "CommandLine.h"
#include "Dialogs.h"
#include "HexEdit.h"
#include "WaitCursor.h"
#include "Wiz97.h"
#include "engine/QVRScript.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QSet>
#include <QTreeWidget>
#include <array>
#include <memory>
#include <span>
#include <vector>

namespace platform {
class RegistryStore;
}

class TfFendrel : public TfWiz97 {
    Q_OBJECT
public:
    // The engine, the link and the records belong to `application`.
    TfFendrel(QObject* application, const QStringList& arguments, QWidget* parent = nullptr);
    ~TfFendrel() override;

    // --- Pages and their controls --------------------------------------------
    // The Welcome page's version line.
    QLabel* labVersion;
    // How to connect the programmers.
    TTabSheet* tsConnect;
    QLabel* imCon;
    QPlainTextEdit* meConnect;
    // The port and the programmers found on it.
    TTabSheet* tsComms;
    QComboBox* coPort;
    QPushButton* btnRefreshPorts;
    QSpinBox* spTimeout;
    QSpinBox* spRetry;
    QComboBox* coBaud;
    QGroupBox* grProgrammers;
    QTableWidget* sgProgrammers;
    QPushButton* btnDetect;
    QPushButton* btnProgrammerInfo;
    // What to do: upload a collection (chosen here) or test the flash.
    QRadioButton* radProjectCollection;
    QRadioButton* radErase;
    QLineEdit* edCollection;
    QPushButton* btnBrowse;
    QLabel* labNumProj;
    QLabel* labFileSize;
    QLineEdit* edProgType;
    QLineEdit* edFirmware;
    QLabel* labFirmwareVersion;
    QLabel* labBootLoader;
    QLabel* labProjError;
    // The projects to upload.
    TTabSheet* tsProject;
    QGroupBox* grDownloadOptions;
    QRadioButton* radAllFiles;
    QRadioButton* radIndividualProject;
    // Enabled when the collection holds a project; not shown.
    QCheckBox* chPAT;
    QWidget* panProjects;
    QTreeWidget* lvProjects;
    // The programmers to work with.
    TTabSheet* tsProgrammer;
    QWidget* panTop;
    QRadioButton* radBroadcast;
    QRadioButton* radProg;
    QWidget* panMachines;
    QTreeWidget* lvMachines;
    QLabel* labBootWarning;
    QPushButton* btnPreview;
    // What the programmer holds before an upload.
    TTabSheet* tsProgramPreview;
    QGroupBox* grPrePreview;
    QTreeWidget* lvPrePreview;
    QLabel* labStoreEmpty;
    QPushButton* btnBackup;
    QProgressBar* progBackup;
    // The transfer.
    TTabSheet* tsProgram;
    QGroupBox* grReblow;
    QLabel* labCurrentAction;
    QLabel* labCurrentProg;
    QLabel* labCurrentProj;
    QLabel* labReblowPage;
    QLabel* labReblowPercent;
    QProgressBar* progReblow;
    QLabel* labBootErase;
    QLabel* labBlowEscape;
    QLabel* labTransferBaudRate;
    QComboBox* coTransferBaud;
    QPushButton* btnVerify;
    QPushButton* btnBoth;
    // Designed, never shown.
    QPushButton* btnUpload;
    // The flash test.
    TTabSheet* tsErase;
    QGroupBox* grErase;
    QLabel* labErase;
    QProgressBar* animate;
    QWidget* panErase;
    THexEdit* heEraseFlashFrom;
    THexEdit* heEraseFlashTo;
    THexEdit* heFill;
    QPushButton* btnErase;
    // What the programmer holds after an upload.
    TTabSheet* tsPreview;
    QGroupBox* grPreview;
    QTreeWidget* lvPreview;

    // --- Wizard state ---------------------------------------------------------
    TProgTypes AttachedType = ptNotKnown;
    // The model the attached programmer reported when the collection was
    // last held against it.
    TProgTypes ProgrammerModel = ptNotKnown;
    // The model each programmer reported when it last told its version, by
    // channel (ptNotKnown: it never did).
    std::array<TProgTypes, TQVRScript::MaxChannels> ReportedType{};
    int FlashSize = 0;
    UploaderCollection Collection;
    QString CollectionFileName;
    QString ProgrammerListFile;
    bool AllProjectsAllowed = true;
    bool FirmwareUpdate = false;
    bool DownloadMode = false;
    // An upload, a check, a backup or the flash test runs: Cancel and the
    // window's close request ask it to stop instead of closing the wizard.
    bool Busy = false;
    int StartupProject = 0;
    bool DontCheckProgType = false;
    bool WarnVersionAgain = true;
    bool CancelRequested = false;
    // An upload or verify has passed: Next follows it on the upload page.
    bool UploadedOK = false;
    // Pages of the store read last: the allocation table and every project's.
    int StoredPages = 0;
    // Projects of the store read last.
    int StoredProjects = 0;
    // The one project chosen, as a store of its own; empty for all projects.
    SingleProjectImage SingleImage;
    // False while an operation runs: Next and the pages do nothing.
    bool WizardEnabled = true;
    // How long the programmers take to restart into new firmware, and to
    // reboot before the flash test.
    uint32_t FirmwareRestartMs = 10000;
    uint32_t RebootMs = 2000;
    TQVRScript* Script = nullptr;
    FendrelCommandLine CommandLine;

    // Start-up: the first show makes the engine and its records and loads
    // the settings; every show applies Custom.ini.
    void FormShow();
    // Saves the settings; false while an operation runs (closing is refused).
    bool FormCloseQuery() const { return !Busy; }
    void FormClose();
    void LoadSettings();
    // "/SHOWMIN": the programmers and the collection checked, straight to
    // the upload page; any check that fails leaves the wizard on Welcome.
    void GoStraightToUpload();
    void LoadCustomIni();
    void LoadProgrammerList(const QString& fileName);
    void SetProgrammerType(TProgTypes type);

    // Collections.
    bool OpenCollection(const QString& path);
    void btnBrowseClick();
    // The first sheet's choices: Next needs a collection for an upload;
    // Browse serves only the upload.
    void tsFirstShow();
    // A collection refused: its reason in red on the page and in a box.
    void RefuseCollection(const QString& reason);
    // The box of a collection that cannot be opened or does not suit.
    static QString OpenCollectionFailed(const QString& collection, const QString& reason);
    // The collection field: the full path as its hint, shortened as its text.
    void ShowCollectionPath(const QString& path);
    // At start: the collection of the command line (`named`) or of the last
    // run, read whole; one that cannot be read is refused with its reason
    // and not offered.
    void OfferCollection(const QString& path, bool named);
    // A collection was read and checked whole, and the image of the one
    // project chosen is built: an upload or a verify may start.
    bool CollectionReady() const;
    static QString NoCollectionMessage();

    // Show handlers: Next is free on the connection page, and needs a
    // programmer on the port page.
    void tsConnectShow();
    void tsCommsShow();

    // Programmers.
    void btnDetectClick();
    void btnProgrammerInfoClick();
    void ListProgrammers();
    void FillProgrammerGrid();
    // The name every message gives a programmer: its type, node and
    // address ("QVR-2 @address:2"), as its version reply set it; one that
    // never told its version is named as of an unknown type, since in a
    // bank of several types no other programmer's type is its own.
    QString MachineName(int channel) const;
    // The display name of the type the programmer reported.
    QString TypeName(int channel) const;
    // The programmer's version asked for once (up to the link's tries, and
    // at its power-on rate too): its type, name and version in its record.
    bool ReadProgrammerType(int channel, TProgTypes& type);
    void btnRefreshPortsClick();
    void CommsChange(QWidget* changed);

    // The page flow.
    void btnNextClick() override;
    void btnBackClick() override;
    void tsProgramShow();
    void UpdateProjectPageNext();
    void radAllFilesClick();
    void radBroadcastClick();
    // Resets every programmer and lists it with its status.
    void RefreshProgrammerStatus();
    void PrepareFlashTestPage();
    void PrepareUploadPage();
    void BuildSingleProjectImage();
    void FreeSingleImage();
    // The allocation table and the pages of the projects that go.
    int CountTransferPages() const;
    // The projects that go: all, or the one chosen in the list.
    QList<int> TransferredProjects() const;
    void SetWizardEnabled(bool enabled);
    // "/SELECTED": the single-project choice and the rows it names.
    void SelectProjectsOfCommandLine();

    // The collection against the attached programmer.
    bool CheckCollectionForProgrammer(int channel);
    // Whether project `index` may go into a programmer of the model: built
    // for it or a model that shares its firmware; a firmware update only
    // into the very type its header names.
    bool ProjectSuits(int index, TProgTypes attached) const;
    // A project uploaded alone goes by its own type, not the collection's
    // first: false when it does not suit the attached programmer (told).
    bool SingleProjectSuits();
    // What goes may go into a programmer of the type: the collection by its
    // first project's type, a project alone by its own.
    bool UploadSuits(TProgTypes type) const;
    // Another programmer of the bank than `channel` reported a type that
    // project `index` suits.
    bool AnotherProgrammerTakes(int index, int channel) const;
    // Before an upload, each programmer's type is asked and held against
    // what goes: one of another type, or one that does not tell its type,
    // is left out with the operator's word (1), else nothing is done (2).
    int CheckProgrammerTypes();
    void PreviewSingleProgrammer();

    // The transfer.
    static constexpr int PagePayloadSize = PageRecord::DataSize + 2;
    using PagePayload = std::array<uint8_t, PagePayloadSize>;
    // How a page exchange ended: done, failed after its attempts, refused
    // by a programmer that answered cleanly (its flash did not take the
    // page), never read back in all its readings, a programmer that stays
    // silent while others answer, no programmer of the transfer answers,
    // or Esc was pressed; or (a page write) it goes again to the
    // programmers that have not taken it yet.
    enum class PageOutcome { Done, Failed, Refused, Unread, Silent, LineLost, Stopped, Again, NotTaken };
    // What a programmer answered to a page written to its own address: the
    // page taken (ACK), refused (NAK), or no clean answer; a page to all
    // at once gets no answer.
    enum class WriteReply { ToAll, Taken, Refused, Unclear };
    // What became of one programmer chosen for an upload or a check.
    struct StoreCheck {
        // Unchecked: not (all) read back; Good or Bad: read back; LeftOut:
        // it did not answer as the operation began and the operator went
        // on without it; NotUploaded: its pages did not all go in.
        enum class State { Unchecked, Good, Bad, LeftOut, NotUploaded };
        State state = State::Unchecked;
        // Bad: the first page that differs.
        QString finding;
        int page = -1;
        // Bad: the page went in again to it alone with good replies and
        // afterwards still read back different, which only its flash explains.
        bool flash = false;
        // Pages never read back, the page from which on none was (-1: no
        // such page; 0: none at all), and why.
        QList<int> unread;
        int unreadFrom = -1;
        QString unreadReason;
        // NotUploaded: what its writing ended with.
        QString failure;
        // Its erased project table was read back, so no table in it names
        // a page the upload writes.
        bool tableErased = false;
        // NotUploaded: it fell silent as its new project table was written,
        // after every project page went in: it holds that table or the
        // erased one.
        bool silentAtTable = false;
        // It stopped answering: it is waited for once the others are done.
        bool silent = false;
        // Good, but its start-up project could not be stored.
        bool startupFailed = false;
        // Good, and told its start-up project, its EEPROM project table
        // cleared and reset; what could not be done to it though it answers.
        bool finished = false;
        QString unfinished;
        // LeftOut: it did not answer, it did not tell its type, or it
        // reported a type that what goes does not suit.
        enum class LeftOutWhy { Silent, TypeUntold, OtherType };
        LeftOutWhy leftOutWhy = LeftOutWhy::Silent;
        // A firmware update: it did not answer when told to restart into
        // its new firmware.
        bool rebootUnanswered = false;
        // Pages read back as they were sent since they were last written to
        // it in this operation: the closing project table goes to it only
        // once every project page is among them, and the check after the
        // upload reads only the others.
        QSet<int> readBack;
    };
    // What became of each programmer, by channel, in the operation under way.
    std::vector<StoreCheck> Outcomes;
    // The programmer caught up alone once it answers again (-1: none).
    int AloneChannel = -1;
    // No programmer answers on the line: nobody is waited for.
    bool LineDead = false;
    // Outcomes for a new operation: every programmer still to do.
    void BeginOperation();
    // All programmers, its row selected, or the one caught up alone.
    bool Chosen(int channel) const;
    // Out of the operation under way: left out, failed or silent.
    bool SetAside(int channel) const;
    // Enabled, chosen, and not set aside.
    bool Involved(int channel) const;
    bool AnyInvolved() const;
    // The programmer leaves the operation under way: the others go on.
    void SetAsideProgrammer(int channel, StoreCheck::State state, const QString& why, bool silent);
    // The pages may go to all programmers at once: they were chosen all,
    // and no programmer set aside may still hold a project table naming
    // pages the upload writes; the closing table (`table`) only while none
    // is set aside, so none that comes back later holds a table naming
    // pages it never got.
    bool BroadcastSafe(bool table) const;
    // Nothing goes on the line without a collection read and checked whole,
    // nor a project alone that does not suit the programmers: true when
    // there is none, or it does not suit (told).
    bool RefusedWithoutCollection();
    void btnVerifyClick();
    void btnBothClick();
    int VerifyProjects();
    int UploadAndVerify();
    // One pass over the programmers: 1 done (what became of each is in
    // Outcomes), 2 failed (told), 3 stopped.
    int TransferProjects(bool upload, bool verify, bool fromUploadAndVerify);
    // Before a pass: every programmer of it answers; the operator may go on
    // without those that do not, before anything is written (1), else 2.
    int CheckProgrammersBeforePass(bool upload, bool verify, bool fromUploadAndVerify);
    int UploadPass();
    // The pages to all at once (`only` -1) or to one programmer.
    int UploadPagesTo(int only);
    int CheckPass(bool afterUpload);
    // Once the others are done, each programmer that stopped answering is
    // asked as long as the state wait allows; one that answers again is
    // caught up alone (its whole upload, or its check) and finished.
    int AwaitSilentProgrammers();
    // Asks the programmer until it answers (1), the state wait is over and
    // it missed the link's attempts of askings here (2), or the operator
    // stops (3).
    int WaitForProgrammer(int channel);
    // A programmer that restarted from its power-on state listens at 38400
    // baud again while the line runs faster: it is asked there, and one that
    // answers is told the line's rate again. True when it answers at it.
    bool BackAtTheLinesRate(int channel);
    // A programmer read back good: told its start-up project, its EEPROM
    // project table cleared, reset. One that stops answering meanwhile is
    // waited for and finished once it answers; one that answers but does
    // not take a step is told (its outcome says which).
    void FinishProgrammer(int channel);
    // While a silent programmer is waited for: the page names those that
    // are finished, which the operator may take and use.
    void ShowFinishedProgrammers();
    // The status lines and the progress bar as a pass starts on programmers.
    void StartPassOn(const QString& action, const QString& programmers, int maximum);
    // The programmers a check reads: involved, and their rows selected.
    bool InCheck(int channel) const;
    // The erased table read back from every programmer of the upload (or
    // from channel `only`); one whose table is not read back erased is set
    // aside. Stopped or LineLost end the upload.
    PageOutcome ConfirmErasedTable(int only, const PagePayload& erased);
    // After a page write, what the programmer's status says of the page
    // (Done, Failed or Refused), the page read back when the status leaves
    // it in doubt, or Silent or LineLost when it does not answer.
    PageOutcome TookPage(int channel, const PagePayload& payload, WriteReply reply);
    // The page written to one programmer, or to all at once, and what its
    // programmer answered.
    WriteReply SendPage(char address, const PagePayload& payload);
    // The page of the payload read back from the programmer: Done when it
    // holds the payload's data.
    PageOutcome ReadBack(int channel, const PagePayload& payload);
    // The sendings of one page, over every call for it: whether the first
    // has gone, and for each programmer whether it has still to take the page, how
    // many reached it and how many in a row it stayed silent after while
    // another answered.
    struct PageSendings {
        // Whether the first sending has gone.
        bool started = false;
        std::array<bool, TQVRScript::MaxChannels> pending{};
        std::array<int, TQVRScript::MaxChannels> sentTo{};
        std::array<int, TQVRScript::MaxChannels> silentInRow{};
        // The page is the closing project table.
        bool closingTable = false;
    };
    // Every project page read back from each programmer the closing table
    // is to go to (all, or channel `only`), each page that does not read
    // back as sent written again to that programmer alone: only then does
    // the table go. One whose pages do not all go in is set aside without
    // it, holding no projects. Stopped or LineLost end the upload.
    PageOutcome ConfirmPagesBeforeTable(int only, const std::vector<int>& offsets);
    // One sending of the page: the first to `address`, each later one to
    // every programmer that has not taken it, alone; each is asked after
    // its sending. Again until every one holds the page (Done); a
    // programmer silent on the link's attempts of sendings in a row while
    // others answer, or whose page did not go in on the link's attempts
    // squared, is set aside with the reason, and the others go on.
    // LineLost (told in `lineLost`) and Stopped end the upload.
    PageOutcome WritePage(char address, const PagePayload& payload, PageSendings& sendings, QString& lineLost);
    // Reads the page back from the programmer: a reading that brings no
    // page is read again, up to the link's attempts squared (a reading
    // writes nothing); with `rewrite`, a page that reads back different
    // goes in again to that programmer alone, up to the link's attempts.
    // What it found is noted in `found`.
    PageOutcome CheckPage(int channel, int page, const PagePayload& expected, bool rewrite, StoreCheck& found);
    // After the programmer gave no reply: Failed when it answers its status
    // now, Silent when it does not while another programmer of the transfer
    // does, LineLost when none does; Esc ends the asking (Stopped). A reply
    // the line spoilt is an answer too.
    PageOutcome AskAfterNoReply(int channel);
    // It gives a reply, even one the line spoilt.
    bool Answers(int channel);
    // Its last exchange, which ended in `error`, brought not a byte back. A
    // reply the line cut short ends in the same time-out, but it is a reply.
    bool GaveNoReply(int channel, uint8_t error) const;
    // One exchange tried once, with nothing after a spoilt reply: no pause
    // and no clearing of the programmer's comms error, which the link's
    // exchanges add. True when `expected` data bytes came back whole.
    bool ExchangeOnce(char address, uint8_t command, std::span<const uint8_t> data, std::span<uint8_t> reply,
                      int expected, uint8_t& error);
    // The programmer's status into its record, asked once; a comms error it
    // reports is cleared at once, with one exchange. False with the link's
    // error in the record when no whole reply came.
    bool AskStatus(int channel);
    // After the programmer gave no reply to any asking: Silent when another
    // programmer of the transfer answers, Failed when none does but it
    // answers itself when asked once more, LineLost when it does not;
    // Silent for the one caught up alone.
    PageOutcome SilentAlone(int channel);
    // The page at `offset` of the source (-1: an erased allocation table).
    void FillPage(PagePayload& payload, int offset) const;
    bool ClearAllocationTable(int channel);
    // The programmer answers (asked up to the link's attempts) and shows no
    // system error.
    bool CheckProgrammerStatus(int channel);
    bool AllSupportFastTransfer() const;
    void UpdateTransferBaudChoice();
    bool RaiseTransferBaud();
    void RestoreTransferBaud();
    // After a transfer stops short: whom it leaves without projects or
    // unchecked, and what to do next. `address` is where the pages went.
    QString UploadTargets(char address) const;
    // What the stores hold after the table was erased: no projects, or,
    // once the closing table was sent (`tableSent`), the new projects or none.
    QString StoresLeft(char address, bool tableSent) const;
    // After a line on which no programmer answers any longer.
    QString FailedUploadAdvice(char address, bool tableSent) const;
    // What stopping the upload leaves, which the Esc question asks with,
    // and the page's note after Yes.
    QString StopUploadConsequence(char address, bool tableSent) const;
    QString StoppedUploadNote(char address, bool tableSent) const;
    // What stopping the check leaves unchecked; `from` is the channel being
    // checked. The Esc question asks with it, the page says it after Yes.
    QString StopCheckConsequence(int from, bool afterUpload) const;
    // The new projects are in the programmer, but could not be read back.
    QString UncheckedAdvice(int channel) const;
    // The question before a pass when some programmers do not answer: go
    // on without them?
    QString GoOnWithoutQuestion(const QList<int>& silent, bool upload) const;
    // The same for programmers that cannot take the upload: each one's
    // reason, then whether the upload goes on with `others` without them.
    QString GoOnWithoutQuestion(const QStringList& reasons, const QList<int>& without, const QString& others,
                                bool upload) const;
    // Which stores a report tells of: those an upload left (each read back,
    // or not uploaded), or the stores as they are (Verify only).
    enum class CheckStage { AfterUpload, VerifyOnly };
    // The programmers a report lists: those chosen, and (after an upload)
    // those left out.
    bool InReport(int channel, CheckStage stage) const;
    // What became of each programmer, and what to do.
    QString CheckReport(CheckStage stage) const;
    // The programmers left out that a passed operation's report names.
    QString LeftOutNote() const;
    // The result a passed operation's report heads with: PASS, or, with a
    // programmer left out, what it did not do.
    QString PassedResult() const;
    // Every programmer the report lists was read back good (and, after an
    // upload, told its start-up project), but those left out.
    bool EveryProgrammerGood(CheckStage stage) const;
    // Set when an upload or its check is stopped part way: what the stores
    // now hold.
    QString StoppedNote;
    // Every message box of the wizard.
    int ShowResult(const QString& text, platform::DialogType kind, int buttons = platform::mbOK);
    // Esc: a running operation is asked to stop; the wizard never closes.
    void FormKeyDown();

    // The stored projects and their backup.
    static QTreeWidget* MakeStoreList(const char* name);
    bool ReadProgrammerProjects(int channel, QTreeWidget* list, int& count);
    bool ReadCollectionPage(int channel, char address, int page, std::array<uint8_t, PageRecord::Size>& record);
    void BackupToDisk(int channel, QProgressBar* bar);
    // 1 written, 2 failed, 3 stopped.
    int WriteBackupFile(int channel, const QString& file, QProgressBar* bar);
    void btnBackupClick();
    void ShowProgrammerPreview(int channel, const QString& name);
    void btnPreviewClick();

    // The flash test on the first programmer.
    void btnEraseClick();

    // A column no narrower than its heading, or than its contents.
    static void FitHeadings(QHeaderView* header);
    static void FitColumnToContents(QTreeWidget* list, int column, int atLeast = 0);
    // The build date's column in the project lists.
    static constexpr int DateColumn = 3;
    // Column widths of a list, kept in the registry under its name.
    void LoadColumnWidths(QTreeWidget* list);
    void SaveColumnWidths(QTreeWidget* list);

    // Cancel: asks a running operation to stop, else closes the wizard.
    void btnCancelClick();

    // What no handler caught: a port the system refuses sends the operator
    // back to the port choice; anything else is shown.
    void ApplicationEvents1Exception(const std::exception& error);
    // A control's handler, run so that an exception reaches
    // ApplicationEvents1Exception instead of the event loop.
    template <typename Handler>
    auto guarded(Handler handler)
    {
        return [this, handler](auto&&...) {
            try {
                handler();
            } catch (const std::exception& error) {
                ApplicationEvents1Exception(error);
            }
        };
    }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildPages();
    bool nextFromComms();
    bool nextFromFirst();
    bool nextFromProject();
    bool nextFromProgrammer();
    bool nextFromProgram();
    bool RowSelected(int channel) const;
    QString CommunicationFailure(int channel) const;
    bool ConfirmFirmwareUpdate();
    int CheckFirmwareUpdate();
    QString TransferReport(const QString& operation, const QString& heading, int typeWidth) const;
    // The version a report shows: "not read" for a programmer that never told it.
    static QString ReportedVersion(const TZorq& tile);
    QString ReportHead(const QString& operation, const QString& result, const QString& pathTail) const;
    // One script line on the channel; `message` (when given) gets what it said.
    bool RunLine(int channel, const QByteArray& line, QString* message = nullptr);
    // Waits by the tick count with the event loop running.
    void WaitByTicks(uint32_t ms);
    // The machine's ports, with `selected` chosen when it is present.
    void fillPortList(const QString& selected);
    void addProjectRow(const CollectionProject& project, int index);
    QString programFolder() const;

    QObject* application_;
    std::unique_ptr<platform::RegistryStore> settings_;
    std::vector<std::unique_ptr<TZorq>> tiles_;
    std::unique_ptr<WaitCursor> waitCursor_;
    QString welcomeHeader_;
    QString welcomeText_;
};
