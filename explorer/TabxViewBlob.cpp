/*
 * Shows one field value in a modal dialog with a text, a hex and a picture page. Display drives it
 * all: it builds the dialog on its stack, hides the pages not asked for, turns the value into
 * bytes once and hands those same bytes to the loader of each requested page before the dialog
 * opens. The hex view is created only for the binary page, and LoadHex and the save button both
 * work through it, so LoadHex must not run before that creation.
 */
#include "TabxViewBlob.h"

#include "FilePrompts.h"
#include "HexView.h"
#include "ModalWindow.h"
#include "TabxShared.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>
#include <stdexcept>

namespace {

// "70000 (0x11170)": at least four hexadecimal digits.
QString DecimalAndHex(qsizetype value)
{
    // The digits are upper-cased before they go into the pattern, so the "x" of the prefix stays
    // small: 255 gives "255 (0x00FF)".
    return QStringLiteral("%1 (0x%2)").arg(value).arg(QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

}  // namespace

QByteArray TfViewBlob::GetStreamFromField(const QVariant& value)
{
    if (value.isNull())
        return {};
    // A blob is handed on untouched: the string conversion below would decode it as UTF-8 and lose
    // byte sequences that are not valid there.
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return value.toString().toUtf8();
}

TfViewBlob::TfViewBlob(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fViewBlob"));
    setWindowTitle(QStringLiteral("View Blob"));
    resize(640, 372);
    setMinimumSize(640, 372);

    auto* panPageControl = new QWidget(this);
    panPageControl->setObjectName(QStringLiteral("panPageControl"));
    pc = new QTabWidget(panPageControl);
    pc->setObjectName(QStringLiteral("pc"));
    auto* pageLayout = new QVBoxLayout(panPageControl);
    pageLayout->setContentsMargins(8, 8, 8, 8);
    pageLayout->addWidget(pc);

    tsHexView = new QWidget(pc);
    tsHexView->setObjectName(QStringLiteral("tsHexView"));
    sb = new QStatusBar(tsHexView);
    sb->setObjectName(QStringLiteral("sb"));
    sb->setSizeGripEnabled(false);
    const int widths[] = {150, 50};
    for (int i = 0; i < 2; ++i) {
        panels_[i] = new QLabel(sb);
        panels_[i]->setMinimumWidth(widths[i]);
        // The index doubles as the stretch factor: the size panel gets 0 and the position panel
        // gets 1, so the latter takes the spare width.
        sb->addWidget(panels_[i], i);
    }
    auto* panBin = new QWidget(tsHexView);
    panBin->setObjectName(QStringLiteral("panBin"));
    btnSaveToFile = new QPushButton(QStringLiteral("&Save to file..."), panBin);
    btnSaveToFile->setObjectName(QStringLiteral("btnSaveToFile"));
    auto* binLayout = new QVBoxLayout(panBin);
    binLayout->addWidget(btnSaveToFile);
    binLayout->addStretch();
    auto* hexLayout = new QGridLayout(tsHexView);
    hexLayout->setContentsMargins(0, 0, 0, 0);
    // Cell (0, 0) stays empty here; Display puts the hex view into it, and the column stretch
    // below gives that cell the spare width.
    hexLayout->addWidget(panBin, 0, 1);
    hexLayout->addWidget(sb, 1, 0, 1, 2);
    hexLayout->setColumnStretch(0, 1);

    tsText = new QWidget(pc);
    tsText->setObjectName(QStringLiteral("tsText"));
    mem = new QPlainTextEdit(tsText);
    mem->setObjectName(QStringLiteral("mem"));
    mem->setReadOnly(true);
    memCut_ = new QLabel(tsText);
    memCut_->setVisible(false);
    auto* textLayout = new QVBoxLayout(tsText);
    textLayout->addWidget(memCut_);
    textLayout->addWidget(mem);

    tsImage = new QWidget(pc);
    tsImage->setObjectName(QStringLiteral("tsImage"));
    im = new QLabel(tsImage);
    im->setObjectName(QStringLiteral("im"));
    (new QVBoxLayout(tsImage))->addWidget(im);

    pc->addTab(tsHexView, QStringLiteral("Binary View"));
    pc->addTab(tsText, QStringLiteral("Text View"));
    pc->addTab(tsImage, QStringLiteral("Image View"));
    pc->setCurrentWidget(tsText);

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panPageControl, 1);
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnSaveToFile, &QPushButton::clicked, this, &TfViewBlob::btnSaveToFileClick);
}

void TfViewBlob::Display(const QVariant& value, int options)
{
    TfViewBlob viewer;
    // Only a nonzero result of the mask counts: options 5 shows text and picture and hides the
    // binary page, since 5 & 2 is 0.
    viewer.pc->setTabVisible(viewer.pc->indexOf(viewer.tsText), options & voText);
    viewer.pc->setTabVisible(viewer.pc->indexOf(viewer.tsHexView), options & voBinary);
    viewer.pc->setTabVisible(viewer.pc->indexOf(viewer.tsImage), options & voImage);
    const QByteArray bytes = GetStreamFromField(value);
    if (options & voText)
        viewer.LoadMemo(bytes);
    if (options & voBinary) {
        viewer.he = new THexView(viewer.tsHexView);
        viewer.he->setObjectName(QStringLiteral("he"));
        // The cast relies on the constructor having given this page a QGridLayout; another layout
        // class there must be matched here.
        static_cast<QGridLayout*>(viewer.tsHexView->layout())->addWidget(viewer.he, 0, 0);
        connect(viewer.he, &THexView::SelectCell, &viewer, &TfViewBlob::heSelectCell);
        viewer.LoadHex(bytes);
    }
    if (options & voImage)
        viewer.LoadImage(bytes);
    ShowModal(viewer);
}

void TfViewBlob::LoadMemo(const QByteArray& bytes)
{
    // 8-bit text: every byte one character. A text too long to be laid out
    // at once is shown as far as it can be, and the page says so.
    mem->setPlainText(QString::fromLatin1(bytes.left(MemoBytes)));
    // A value of exactly 1000000 bytes is shown whole and keeps the notice hidden; one byte more
    // brings it up.
    memCut_->setVisible(bytes.size() > MemoBytes);
    memCut_->setText(QStringLiteral("The first %1 of %2 bytes are shown as text; the binary view shows every byte.")
                         .arg(QLocale().toString(MemoBytes), QLocale().toString(bytes.size())));
}

void TfViewBlob::LoadHex(const QByteArray& bytes)
{
    he->LoadFromBytes(bytes);
    panels_[0]->setText(QStringLiteral("Size = ") + DecimalAndHex(bytes.size()));
}

void TfViewBlob::LoadImage(const QByteArray& bytes)
{
    QImage picture;
    // A null field arrives here as no bytes, which cannot be decoded either, so it ends in the
    // same exception.
    if (!picture.loadFromData(bytes, "BMP"))
        throw std::runtime_error("The data is not a bitmap picture.");
    im->setPixmap(QPixmap::fromImage(picture));
}

void TfViewBlob::heSelectCell(int column, int row)
{
    panels_[1]->setText(DecimalAndHex(THexView::PositionOf(column, row)));
}

// The button sits on the binary page, which Display shows only when it also creates he, so he is
// set by the time the button can be clicked.
void TfViewBlob::btnSaveToFileClick()
{
    const QString file = PromptSaveFile(this, QStringLiteral("Save binary data as..."), QStringLiteral("Binary file (*.bin);;All files (*)"),
                                        QStringLiteral("bin"));
    if (file.isEmpty())
        return;
    // An exception must not leave a slot called from Qt's event loop, so a failed save is reported
    // here.
    try {
        he->SaveToFile(file);
    } catch (const std::exception& error) {
        ReportError(error);
    }
}
