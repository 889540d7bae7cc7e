/*
 * Searches the link for programmers by asking one node address after another, then tells the
 * operator what answered. A short timer calls StartSearch, which runs searchNodes and passes the
 * count to report; report picks the message for none, one or several programmers and shows it
 * through CustomMB. Programmers found are packed into the engine's first status panels, and the
 * later steps read them from there by position, not by node. The Aborted flag has two jobs: it
 * ends the search loop, and it permits the dialog to close. SelectedAddress starts as the first
 * panel's node and follows the radio buttons.
 */
#include "dialogs/ProgSearch.h"

#include "dialogs/ProgInfo.h"

#include "EventLoop.h"
#include "ModalWindow.h"
#include "link/LinkSettingsGuard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// One node per engine channel, because node n is first asked through status panel n; a larger
// number would run past the panels.
constexpr int Nodes = TQVRScript::MaxChannels;
constexpr uint32_t PauseBetweenNodesMs = 50;
constexpr int RowHeight = 20;

// Models that share the line with others: the search goes on after them.
bool sharesTheLine(TProgTypes type)
{
    // A type left at ptNotKnown is not in this list, so a programmer that answers without being
    // identified also ends the search.
    return type == ptQVR3 || type == ptQVR3TAV2 || type == ptQVR4TAV1 || type == ptKestro || type == ptKestro3 || type == ptQVR;
}

QString signedSerial(const TZorq& tile)
{
    // The cast makes the unread marker 0xFFFFFFFF show as -1, the same value the configuration
    // page gives for an erased number.
    return QString::number(int32_t(tile.SerialNo));
}

// The heading's columns stand one tab stop apart, the type's two.
const QString Heading = QStringLiteral("Addr\tType\t\tFirmware\tSerial No");

// A plain label's tab stops are eight "x" apart.
int tabStopOf(const QFontMetrics& metrics)
{
    return 8 * metrics.horizontalAdvance(QLatin1Char('x'));
}

// The tabs that take a text which starts on a tab stop to the stop `span`
// stops further on; one when the text itself reaches that far.
QString tabsAfter(const QString& text, int span, const QFontMetrics& metrics)
{
    // With stops 48 pixels apart and a span of 2, a text 40 pixels wide has passed no stop and
    // gets two tabs, ending at stop 2. One 100 pixels wide has passed two, gets the minimum of one
    // and ends at stop 3, out of line but still separated.
    const int passed = metrics.horizontalAdvance(text) / tabStopOf(metrics);
    return QString(std::max(1, span - passed), QLatin1Char('\t'));
}

// Lines of a label and a value each, the values one under another in that
// font: each label is followed by the tabs that take it to the first tab
// stop past the widest label. (Fixed tab counts line up in one font only.)
QString alignedLines(const QList<std::pair<QString, QString>>& lines, const QFontMetrics& metrics)
{
    int span = 1;
    // The +1 keeps a gap even when a label ends exactly on a stop. With 48-pixel stops, a widest
    // label of 100 pixels gives a span of 3: it gets one tab, a 40-pixel label gets three, and
    // both values start at stop 3.
    for (const auto& [label, value] : lines)
        span = std::max(span, metrics.horizontalAdvance(label) / tabStopOf(metrics) + 1);
    QStringList text;
    for (const auto& [label, value] : lines)
        text << label + tabsAfter(label, span, metrics) + value;
    return text.join(QLatin1Char('\n'));
}

// A programmer's columns after its address, under the heading's in that font.
QString columns(const TZorq& tile, const QFontMetrics& metrics)
{
    const QString version = TQVRScript::StripVersionNumber(tile.GetVersionNumber());
    // The spans of 2 and 1 mirror the heading's two tabs after the type and one after the
    // firmware; change them together. The result must be placed on a tab stop to line up.
    return tile.ProgTypeDesc + tabsAfter(tile.ProgTypeDesc, 2, metrics) + version + tabsAfter(version, 1, metrics) + signedSerial(tile);
}

QStyle::StandardPixmap iconOf(platform::DialogType type)
{
    switch (type) {
    case platform::DialogType::Error: return QStyle::SP_MessageBoxCritical;
    case platform::DialogType::Warning: return QStyle::SP_MessageBoxWarning;
    case platform::DialogType::Confirmation: return QStyle::SP_MessageBoxQuestion;
    default: return QStyle::SP_MessageBoxInformation;
    }
}

}  // namespace

TfProgSearch::TfProgSearch(QWidget* owner, TQVRScript* script, bool autoStart, bool selectProgrammer)
    : QDialog(owner), QVRScript(script), SelectProgrammer(selectProgrammer)
{
    setObjectName(QStringLiteral("fProgSearch"));
    setWindowTitle(QStringLiteral("Programmer Search"));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    labNowSeaching = new QLabel;
    labNowSeaching->setObjectName(QStringLiteral("labNowSeaching"));
    labNowSeaching->setWordWrap(true);
    labNowSeaching->setMinimumSize(320, 48);
    layout->addWidget(labNowSeaching);
    Animate1 = new QProgressBar;
    Animate1->setObjectName(QStringLiteral("Animate1"));
    Animate1->setTextVisible(false);
    setAnimation(false);
    layout->addWidget(Animate1);
    btnAbort = new QPushButton(QStringLiteral("Abort"));
    btnAbort->setObjectName(QStringLiteral("btnAbort"));
    layout->addWidget(btnAbort, 0, Qt::AlignHCenter);
    // Pressed during a search, this runs inside the loop's ProcessMessages call. Aborted has to be
    // set before done(), which otherwise ignores the call; once the loop ends, StartSearch sets
    // the final result to Rejected.
    connect(btnAbort, &QPushButton::clicked, this, [this] {
        Aborted = true;
        done(QDialog::Accepted);
    });

    panViewInfo = new QFrame(this);
    panViewInfo->setObjectName(QStringLiteral("panViewInfo"));
    panViewInfo->setFrameShape(QFrame::NoFrame);
    panViewInfo->hide();
    grInfo = new QGroupBox(QStringLiteral("Options:"), panViewInfo);
    grInfo->setObjectName(QStringLiteral("grInfo"));
    SpeedButton3 = new QPushButton(QStringLiteral("    &View Programmer Information..."), grInfo);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    auto* options = new QHBoxLayout(grInfo);
    options->addWidget(SpeedButton3);
    grInfo->adjustSize();
    // The frame has no layout of its own, so its size is set by hand. CustomMB relies on that size
    // when it borrows the frame.
    panViewInfo->resize(grInfo->size());
    connect(SpeedButton3, &QPushButton::clicked, this, &TfProgSearch::SpeedButton3Click);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The timer fires once the event loop runs, so the constructor returns and the dialog can
    // appear before the search occupies the thread.
    Timer1->setSingleShot(true);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TfProgSearch::StartSearch);
    if (autoStart)
        Timer1->start();
}

void TfProgSearch::setAnimation(bool running)
{
    // A busy bar while the search runs, an empty one otherwise.
    Animate1->setRange(0, running ? 0 : 1);
    Animate1->setValue(0);
}

// QDialog's accept() and reject() both end up here, so this one test covers every ordinary way of
// closing. Code that must close regardless calls QDialog::done directly.
void TfProgSearch::done(int result)
{
    // Only an abort (or the end of the search, which sets it) closes the dialog.
    if (Aborted)
        QDialog::done(result);
}

void TfProgSearch::closeEvent(QCloseEvent* event)
{
    // An ignored close event leaves the window open, so the close button does not interrupt a
    // running search.
    if (!Aborted)
        event->ignore();
}

void TfProgSearch::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Sets the flag and keeps the key from QDialog, whose own handling would reject the
        // dialog. The search loop sees the flag, and StartSearch then closes.
        Aborted = true;
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfProgSearch::StartSearch()
{
    // Matters when the search is started while the timer is still waiting; a single-shot timer
    // that has fired is already stopped.
    Timer1->stop();
    const int found = searchNodes();
    // Set even after an abort, with the count reached so far.
    QVRScript->iNumQVR = found;
    // Must come before report: the radio buttons preselect the first programmer without a click,
    // so this is the address that stands if the operator changes nothing. With nothing found it is
    // node 0, from the panel's own probe.
    SelectedAddress = QVRScript->StatusPanels[0]->AddressNode();
    if (Aborted) {
        QDialog::done(QDialog::Rejected);
        return;
    }
    report(found);
    // From here on done() and closeEvent() no longer hold the dialog open.
    Aborted = true;
    hide();
    QDialog::done(QDialog::Accepted);
}

int TfProgSearch::searchNodes()
{
    TQVRComs& link = *QVRScript->Coms;
    // Created before Attempts is changed, so that it sees the link as the caller set it.
    const LinkSettingsGuard restore(link);
    // Most nodes may be empty, and each further attempt on a silent one would lengthen the search.
    link.Attempts = 1;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });

    // Every panel returns to a not-found state, so nothing of an earlier search shows through. The
    // serial number's marker reads as -1 when shown.
    for (TZorq* tile : QVRScript->StatusPanels) {
        tile->SetEnabled(true);
        tile->SetAddressNode(0);
        tile->SetVersionNumber(QStringLiteral("NK"));
        tile->ProgTypeDesc = QStringLiteral("NK");
        tile->SerialNo = 0xFFFFFFFFu;
    }
    // Also makes done() and closeEvent() hold the dialog open while the loop runs.
    Aborted = false;
    setAnimation(true);
    const auto stopAnimation = qScopeGuard([this] { setAnimation(false); });
    int found = 0;
    for (int n = 0; n < Nodes && !Aborted; ++n) {
        labNowSeaching->setText(QStringLiteral("Now searching for programmer node %1 at address '%2'\nusing port %3 at baud rate %4.")
                                    .arg(n)
                                    .arg(QChar::fromLatin1(TZorq::AddressCharOf(n)))
                                    .arg(link.PortDisplayName())
                                    .arg(link.Baud()));
        // Paints the text at once, since the pause and the query that follow block the thread.
        labNowSeaching->repaint();
        platform::Sleep(PauseBetweenNodesMs);
        // Abort and Escape take effect here.
        platform::ProcessMessages();

        // Node n is asked through panel n, but a programmer that answers is recorded in panel
        // `found`. If nodes 2 and 5 answer, panel 0 gets address 2 and panel 1 gets address 5. As
        // found never exceeds n, a probe cannot overwrite a programmer already recorded.
        QVRScript->StatusPanels[n]->SetAddressNode(n);
        if (!QVRScript->GetSystemStatus(n, false))
            continue;
        TZorq& tile = *QVRScript->StatusPanels[found];
        // The address must be set before the version and serial queries below, which use channel
        // `found` and no longer channel n.
        tile.SetAddressNode(n);
        tile.SetEnabled(true);
        TProgTypes type = ptNotKnown;
        // Fills in the type, which decides both the description and whether the loop goes on.
        QVRScript->TestVersion(found, type, true, WarnVersion);
        tile.ProgTypeDesc = QVRScript->GetProgDescription(type);
        QVRScript->GetSerialNumber(found);
        ++found;
        // A programmer that cannot share the line is the only one on it.
        if (!sharesTheLine(type))
            break;
    }
    return found;
}

void TfProgSearch::report(int found)
{
    const TQVRComs& link = *QVRScript->Coms;
    const QString port = link.PortDisplayName();
    const QString baud = QString::number(link.Baud());
    // The box shows its text in the application's font.
    const QFontMetrics metrics(QApplication::font());
    const QString operation = QStringLiteral("Operation:");
    const QString result = QStringLiteral("Result:");
    const QString comPort = QStringLiteral("Com Port:");
    const QString baudRate = QStringLiteral("Baud Rate:");
    // The search window goes away before a message box takes its place.
    hide();
    if (found == 0) {
        // Each alignedLines call measures its own group, so the values of the two groups need not
        // share a column.
        CustomMB(alignedLines({{operation, QStringLiteral("Get Programmer Information")}, {result, QStringLiteral("FAIL")}}, metrics)
                     + QStringLiteral("\n\nNo Corvane programmers were detected using:\n")
                     + alignedLines({{comPort, port}, {baudRate, baud}}, metrics) + QStringLiteral("\n\n")
                     + QStringLiteral("- Check that you have selected the correct PC COM port\n")
                     + QStringLiteral("- Check that the RS232 cable used has all 9 connectors wired pin-to-pin\n")
                     + QStringLiteral("- Check that the programmer is powered up"),
                 platform::DialogType::Error, nullptr);
        return;
    }
    const TZorq& first = *QVRScript->StatusPanels[0];
    if (found == 1) {
        // A second read failing is reported as the unread serial number (-1)
        // rather than leaving the operator with a search that never ends.
        QVRScript->GetSerialNumber(0);
        CustomMB(alignedLines({{operation, QStringLiteral("Detect attached programmer(s)")}, {result, QStringLiteral("PASS")}}, metrics)
                     + QStringLiteral("\n\nThe following programmer has been detected:\n\n")
                     + alignedLines({{comPort, port},
                                     {baudRate, baud},
                                     {first.ProgTypeDesc + QStringLiteral(" at address:"), QString::number(first.AddressNode())},
                                     {QStringLiteral("Firmware Version:"), TQVRScript::StripVersionNumber(first.GetVersionNumber())},
                                     {QStringLiteral("Serial number:"), signedSerial(first)}},
                                    metrics),
                 platform::DialogType::Information, panViewInfo);
        return;
    }
    // This heading text is shared by both forms of the list; showList adds the programmers as text
    // or as a choice.
    showList(found, alignedLines({{operation, QStringLiteral("Detect attached programmer(s)")},
                                  {result, QStringLiteral("PASS")},
                                  {comPort, port},
                                  {baudRate, baud}},
                                 metrics)
                        + QLatin1Char('\n'));
}

void TfProgSearch::showList(int found, QString text)
{
    // k is the position in the list of found programmers, not a node address.
    const auto tile = [this](int k) -> const TZorq& { return *QVRScript->StatusPanels[k]; };
    if (!SelectProgrammer) {
        // The box shows its text in the application's font.
        const QFontMetrics metrics(QApplication::font());
        text += QStringLiteral("\n%1 programmers have been detected:\n\n").arg(found) + Heading + QLatin1Char('\n');
        for (int k = 0; k < found; ++k)
            text += QString::number(tile(k).AddressNode()) + QLatin1Char('\t') + columns(tile(k), metrics) + QLatin1Char('\n');
        CustomMB(text, platform::DialogType::Information, nullptr);
        return;
    }
    text += QStringLiteral("\n%1 programmers have been detected, please select one to communicate with:").arg(found);
    // The frame is shared with the single-programmer message, whose options box would otherwise
    // lie under the rows.
    grInfo->hide();
    // One row per programmer: its radio button (captioned with its node
    // address) and its model, firmware and serial number.
    QList<QWidget*> rows;
    // The rows are made while the frame is hidden and appear together with it when CustomMB shows
    // it.
    auto* heading = new QLabel(Heading, panViewInfo);
    heading->move(0, 2);
    rows << heading;
    // A programmer's label starts at the heading's second column, so its
    // tab stops are the heading's.
    const QFontMetrics metrics = heading->fontMetrics();
    for (int k = 0; k < found; ++k) {
        const int address = tile(k).AddressNode();
        auto* label = new QLabel(columns(tile(k), metrics), panViewInfo);
        // Two pixels lower than its radio button, to level the two texts: row 0 has its button at
        // 20 and its label at 22, row 1 at 40 and 42.
        label->move(tabStopOf(metrics), RowHeight * k + 22);
        auto* radio = new QRadioButton(QString::number(address), panViewInfo);
        radio->setObjectName(QStringLiteral("rad%1").arg(k));
        radio->setProperty("Tag", address);
        radio->setGeometry(0, RowHeight * k + 20, 35, RowHeight);
        // Checking a button from code does not emit clicked, so RadClick is not called here;
        // SelectedAddress already holds the first programmer's node.
        radio->setChecked(k == 0);
        // The address is captured by value, so each button reports its own node after the loop
        // variable is gone.
        connect(radio, &QRadioButton::clicked, this, [this, address] { RadClick(address); });
        rows << label << radio;
    }
    int width = 0;
    for (QWidget* row : rows) {
        row->adjustSize();
        // The frame must reach the right edge of the widest row, wherever that row starts.
        width = std::max(width, row->x() + row->width());
    }
    // One row height for the heading and one per programmer: three programmers make 80 pixels.
    panViewInfo->resize(width, RowHeight * found + RowHeight);
    CustomMB(text, platform::DialogType::Information, panViewInfo);
    // The rows belong to this one message. Deleting them also removes them from the frame, which
    // goes on living with the dialog.
    qDeleteAll(rows);
}

// Without a panel this is a plain message box and the result is 0. With one, the box borrows the
// panel while it is open and returns the modal result.
int TfProgSearch::CustomMB(const QString& text, platform::DialogType type, QFrame* panel)
{
    if (!panel) {
        platform::MessageDlg(text, type, platform::mbOK);
        return 0;
    }
    QDialog box(this);
    box.setObjectName(QStringLiteral("MessageForm"));
    box.setWindowTitle(QApplication::applicationName());
    auto* layout = new QVBoxLayout(&box);
    auto* message = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(iconOf(type)).pixmap(32, 32));
    message->addWidget(icon, 0, Qt::AlignTop);
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("Message"));
    message->addWidget(label, 1);
    layout->addLayout(message);
    // The panel sits between the text and the button, as wide as the text.
    panel->setParent(&box);
    // The panel has no layout to report a size, so the layout would squeeze it without this
    // minimum.
    panel->setMinimumSize(panel->size());
    layout->addWidget(panel);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->setCenterButtons(true);
    connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);

    // Lets SpeedButton3Click close the box from inside. The pointer is valid only while this
    // function runs, so it is cleared before the box goes.
    MessageForm = &box;
    panel->show();
    const int result = ShowModal(box);
    panel->hide();
    // The panel has to return to the dialog before the box is destroyed, because a widget deletes
    // its children.
    panel->setParent(this);
    MessageForm = nullptr;
    repaint();
    return result;
}

void TfProgSearch::RadClick(int address)
{
    SelectedAddress = address;
}

void TfProgSearch::SpeedButton3Click()
{
    if (MessageForm) {
        MessageForm->hide();
        // Ends the box, but CustomMB stays on the stack until this handler returns, so the
        // information dialog below runs first and the panel is handed back afterwards.
        MessageForm->done(QDialog::Accepted);
    }
    // Channel 0 is right because the button appears in the single-programmer message, and that
    // programmer was recorded in the first panel.
    TfProgInfo::Display(QVRScript, 0);
}
