/*
 * Builds and shows the about box: a picture beside the product name and a version text, with an OK
 * button below. The constructor leaves the version label empty; Display fills it and then runs the
 * dialog, so the box is complete only when opened through Display.
 */
#include "About.h"

#include "launch/FileVersionText.h"
#include "ModalWindow.h"
#include "ZorqPictures.h"
#include "record/ZorqState.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfAbout::TfAbout(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fAbout"));
    setWindowTitle(QStringLiteral("About.."));
    auto* picture = new QLabel(this);
    picture->setPixmap(QPixmap::fromImage(BuiltInStatePicture(2 * (psProgramming - 1), false)));
    auto* product = new QLabel(QStringLiteral("Corvane Mirelo\nProduction programming manager"), this);
    labVer = new QLabel(this);
    labVer->setObjectName(QStringLiteral("labVer"));
    auto* text = new QVBoxLayout;
    text->addWidget(product);
    text->addWidget(labVer);
    text->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addLayout(text);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    // The OK button has the accept role, so a click on it reaches the dialog as the button box's
    // accepted signal.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
}

void TfAbout::Display(QWidget* parent)
{
    TfAbout about(parent);
    // The path is that of the running program, so the version is read from its own file.
    about.labVer->setText(GetFileVersionText(QCoreApplication::applicationFilePath()));
    ShowModal(about);
}
