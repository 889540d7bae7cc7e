/*
 * Builds a fixed-size panel that sets pass and fail counts against a batch size and works out the
 * percentages, the outstanding flag and the status line. The setters for size, counts and shutdown
 * drop unchanged or unusable values, store the rest and call CalcTotals, which derives the display
 * from the fields. The size edit feeds back into SetBatchSize, whose equality test ends the loop.
 * Changes of the batch id and clicks on Summary go out through two optional callbacks.
 */
#include "BatchStats.h"

#include "Dialogs.h"
#include "IntConvert.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>

namespace {

// Like the two helpers below, places the control at fixed pixels relative to its parent, which
// also owns it. The panel has no layout manager, so a new control needs its own free rectangle.
QLabel* addLabel(QWidget* parent, const char* name, const QString& text, QRect geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

QLineEdit* addEdit(QWidget* parent, const char* name, QRect geometry)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(geometry);
    return edit;
}

QPushButton* addButton(QWidget* parent, const char* name, const QString& text, QRect geometry)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    return button;
}

// A read-only figure in the button-face colour.
void makeFigure(QLineEdit* edit)
{
    // Changing a copy of the edit's own palette leaves its other colours as they were.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    edit->setPalette(palette);
}

// "count (percent %)", the percentage with one decimal.
QString figure(int count, long double percent)
{
    char text[64];
    // The L in the format must go with a long double argument. A count of 3 and 37.5 percent give
    // "3 (37.5 %)".
    std::snprintf(text, sizeof text, "%d (%3.1Lf %%)", count, percent);
    return QString::fromLatin1(text);
}

}  // namespace

TBatchStats::TBatchStats(QWidget* parent)
    : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    // The layout is for a small face: every label is 13 pixels high and
    // reaches to its edit, so its text fits whatever face the system has.
    QFont small = font();
    small.setPixelSize(11);
    // Set before the children are made; they inherit the font from the panel.
    setFont(small);
    resize(185, 245);

    addLabel(this, "labStats", QStringLiteral("Batch Statistics"), QRect(60, 16, 106, 13));
    // Across the panel: "QVR network is Shutdown" is wider than the figures.
    labStatus = addLabel(this, "labStatus", QStringLiteral("Now Programming"), QRect(4, 36, 177, 17));
    labStatus->setAlignment(Qt::AlignCenter);

    QLabel* labBatchId = addLabel(this, "labBatchId", QStringLiteral("Batch &Id"), QRect(24, 67, 70, 13));
    edBatch = addEdit(this, "edBatch", QRect(96, 64, 72, 21));
    edBatch->setMaxLength(32);
    labBatchId->setBuddy(edBatch);
    QLabel* labBatch = addLabel(this, "labBatch", QStringLiteral("Batch &Size"), QRect(24, 96, 70, 13));
    edBatchSize = addEdit(this, "edBatchSize", QRect(96, 93, 72, 21));
    labBatch->setBuddy(edBatchSize);

    // Disabled, so the three figures cannot be edited. Across the panel:
    // a figure such as "1000 (100.0 %)" is wider than the other edits.
    auto* panDisabled = new QFrame(this);
    panDisabled->setObjectName(QStringLiteral("panDisabled"));
    panDisabled->setGeometry(4, 119, 177, 87);
    panDisabled->setEnabled(false);
    // Positions from here to edFail are relative to panDisabled: edTotalTested at 72, 4 lies at
    // 76, 123 on the panel.
    addLabel(panDisabled, "labTotalTested", QStringLiteral("Total Tested"), QRect(6, 7, 64, 13));
    addLabel(panDisabled, "labPass", QStringLiteral("Pass"), QRect(6, 38, 40, 13));
    addLabel(panDisabled, "labFail", QStringLiteral("Fail"), QRect(6, 67, 33, 13));
    edTotalTested = addEdit(panDisabled, "edTotalTested", QRect(72, 4, 101, 21));
    edPass = addEdit(panDisabled, "edPass", QRect(72, 35, 101, 21));
    edFail = addEdit(panDisabled, "edFail", QRect(72, 64, 101, 21));
    for (QLineEdit* edit : {edTotalTested, edPass, edFail})
        makeFigure(edit);

    btnReset = addButton(this, "btnReset", QStringLiteral("&Reset"), QRect(96, 208, 75, 25));
    btnBatch = addButton(this, "btnBatch", QStringLiteral("&Summary"), QRect(15, 208, 75, 25));

    // textChanged also fires for text set by the program, so OnBatchChange hears of that as well
    // as of typing.
    connect(edBatch, &QLineEdit::textChanged, this, [this] { TriggerBatchChange(edBatch); });
    connect(edBatchSize, &QLineEdit::textChanged, this, &TBatchStats::edBatchSizeChange);
    connect(btnReset, &QPushButton::clicked, this, &TBatchStats::btnResetClick);
    connect(btnBatch, &QPushButton::clicked, this, [this] { TriggerBatchSummary(btnBatch); });
    // The starting fields are a size of 500, no counts and a network that is shut down, so a new
    // panel shows "QVR network is Shutdown" until SetShutdown(false).
    CalcTotals();
}

void TBatchStats::SetBatchSize(int value)
{
    // Keeping the size at 1 or more is what lets CalcTotals divide by it.
    if (value == batchSize_ || value < 1)
        return;
    batchSize_ = value;
    CalcTotals();
}

// Recomputes at once. A caller that changes both counts passes through a state with the new passes
// and the old fails, and Outstanding follows that state too.
void TBatchStats::SetPassed(int value)
{
    if (value == passed_ || value < 0)
        return;
    passed_ = value;
    CalcTotals();
}

void TBatchStats::SetFailed(int value)
{
    if (value == failed_ || value < 0)
        return;
    failed_ = value;
    CalcTotals();
}

void TBatchStats::SetShutdown(bool value)
{
    if (value == shutdown_)
        return;
    shutdown_ = value;
    CalcTotals();
}

// Sets both counts directly, not through their setters, so the figures are recomputed once and
// never from half-cleared counts.
void TBatchStats::ResetCount()
{
    passed_ = 0;
    failed_ = 0;
    batchStart_ = QDateTime::currentDateTime();
    // last() needs a list that is not empty; an empty one has nothing to drop.
    if (!batchRuns_.isEmpty())
        batchRuns_ = {batchRuns_.last()};
    CalcTotals();
}

void TBatchStats::CalcTotals()
{
    // Rewriting the size raises its change event, which reads the same
    // number back and stops in SetBatchSize.
    edBatchSize->setText(QString::number(batchSize_));
    const int total = passed_ + failed_;
    // The total is measured against the batch size, passes and fails against the total. With a
    // size of 500, 30 passed and 10 failed give "40 (8.0 %)", "30 (75.0 %)" and "10 (25.0 %)". The
    // cast precedes the division, which would otherwise drop the fraction.
    edTotalTested->setText(figure(total, static_cast<long double>(total) / batchSize_ * 100));
    // Without a run there is no total to divide by, so the texts are fixed.
    if (total == 0) {
        edPass->setText(QStringLiteral("0 (0.0 %)"));
        edFail->setText(QStringLiteral("0 (0.0 %)"));
    } else {
        edPass->setText(figure(passed_, static_cast<long double>(passed_) / total * 100));
        edFail->setText(figure(failed_, static_cast<long double>(failed_) / total * 100));
    }
    // A figure too long for its edit shows its count, not its end.
    for (QLineEdit* edit : {edTotalTested, edPass, edFail})
        edit->setCursorPosition(0);
    btnReset->setEnabled(total > 0);
    // Reaching the size completes the batch: of 500, a total of 499 is outstanding and 500 is not.
    outstanding_ = total < batchSize_;

    QString status = QStringLiteral("Now Programming");
    QColor colour = Qt::darkGreen;
    // A shutdown takes precedence, so a completed batch on a network that is down shows the
    // shutdown.
    if (shutdown_) {
        status = QStringLiteral("QVR network is Shutdown");
        colour = Qt::red;
    } else if (!outstanding_) {
        status = QStringLiteral("Batch Completed");
        colour = Qt::red;
    }
    labStatus->setText(status);
    QPalette palette = labStatus->palette();
    palette.setColor(QPalette::WindowText, colour);
    labStatus->setPalette(palette);
}

void TBatchStats::btnResetClick()
{
    if (platform::MessageDlg(QStringLiteral("Clear Batch Count?"), platform::DialogType::Confirmation,
                             platform::mbYes | platform::mbNo)
        != platform::mbYes)
        return;
    ResetCount();
}

// Runs on each change of the text, so a size typed digit by digit counts at every step: on the way
// to 250, 2 and 25 become the batch size too. A 0 is a whole number but is refused by
// SetBatchSize, and the text stays as typed.
void TBatchStats::edBatchSizeChange()
{
    // Anything but a whole number is dropped without a word.
    if (const auto size = platform::TryStrToInt(edBatchSize->text().toLatin1()))
        SetBatchSize(*size);
}

void TBatchStats::TriggerBatchChange(QObject* Sender)
{
    // Calling an empty std::function throws, so an unset callback is passed over, here and in
    // TriggerBatchSummary.
    if (OnBatchChange)
        OnBatchChange(Sender);
}

void TBatchStats::TriggerBatchSummary(QObject* Sender)
{
    if (OnBatchSummary)
        OnBatchSummary(Sender);
}
