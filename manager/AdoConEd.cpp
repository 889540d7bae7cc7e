/*
 * Lets the user change an ADO connection's string in a modal dialog with two sources, a .udl
 * connection file or a literal string. EditConnectionString reads the string, passes it through
 * Edit and writes it back only when the outcome differs. Edit fills the controls from the string,
 * runs the dialog and, on OK, has result build the new string from the checked source. The given
 * string is kept at hand throughout: it is the answer on Cancel and the source of the passwords
 * the dialog shows masked.
 */
#include "AdoConEd.h"

#include "AdoConnection.h"
#include "ConnectionFile.h"
#include "ConnectionString.h"
#include "DatabaseInfo.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

bool EditConnectionString(platform::AdoConnection& connection)
{
    TConnEditForm form;
    form.setWindowTitle(QStringLiteral("ADO Connection Properties"));
    const QString given = connection.ConnectionString();
    const QString edited = form.Edit(given);
    // Edit gives back the given string itself on Cancel, so this one comparison covers Cancel as
    // well as an OK without a change.
    if (edited == given)
        return false;
    connection.SetConnectionString(edited);
    return true;
}

TConnEditForm::TConnEditForm(QWidget* parent)
    : QDialog(parent)
{
    SourceofConnection = new QGroupBox(QStringLiteral(" Source of Connection "), this);
    SourceofConnection->setObjectName(QStringLiteral("SourceofConnection"));
    UseDataLinkFile = new QRadioButton(QStringLiteral("Use Data &Link File"), SourceofConnection);
    UseDataLinkFile->setObjectName(QStringLiteral("UseDataLinkFile"));
    DataLinkFile = new QComboBox(SourceofConnection);
    DataLinkFile->setObjectName(QStringLiteral("DataLinkFile"));
    DataLinkFile->setEditable(true);
    DataLinkFile->setInsertPolicy(QComboBox::InsertAlphabetically);
    Browse = new QPushButton(QStringLiteral("&Browse..."), SourceofConnection);
    Browse->setObjectName(QStringLiteral("Browse"));
    UseConnectionString = new QRadioButton(QStringLiteral("Use &Connection String"), SourceofConnection);
    UseConnectionString->setObjectName(QStringLiteral("UseConnectionString"));
    ConnectionString = new QLineEdit(SourceofConnection);
    ConnectionString->setObjectName(QStringLiteral("ConnectionString"));
    ConnectionString->setMinimumWidth(360);

    auto* source = new QGridLayout(SourceofConnection);
    source->addWidget(UseDataLinkFile, 0, 0, 1, 2);
    source->addWidget(DataLinkFile, 1, 0);
    source->addWidget(Browse, 1, 1);
    source->addWidget(UseConnectionString, 2, 0, 1, 2);
    source->addWidget(ConnectionString, 3, 0, 1, 2);

    auto* buttons = new QDialogButtonBox(this);
    OkButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    CancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SourceofConnection);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(UseDataLinkFile, &QRadioButton::clicked, this, &TConnEditForm::SourceButtonClick);
    connect(UseConnectionString, &QRadioButton::clicked, this, &TConnEditForm::SourceButtonClick);
    connect(Browse, &QPushButton::clicked, this, &TConnEditForm::BrowseClick);
    // Needs DataLinkFile, so it runs after the controls are built.
    FormCreate();
}

void TConnEditForm::FormCreate()
{
    // The list holds bare file names; result puts the folder back in front of a name without a
    // slash.
    const QDir folder(platform::ConnectionFileFolder());
    QStringList names = folder.entryList({QStringLiteral("*.udl")}, QDir::Files);
    names.sort(Qt::CaseInsensitive);
    DataLinkFile->addItems(names);
}

QString TConnEditForm::Edit(const QString& given)
{
    // The file source is the starting choice. The two radio buttons share a parent and exclude
    // each other, so checking UseConnectionString below clears this one.
    UseDataLinkFile->setChecked(true);
    if (platform::NamesConnectionFile(given)) {
        const QString path = platform::ConnectionFilePath(given);
        // A file in the connection file folder is shown by its name alone, one elsewhere by its
        // full path. The slash in the path is what lets result tell the two apart later.
        const bool inFolder = QFileInfo(path).path() == platform::ConnectionFileFolder();
        DataLinkFile->setEditText(inFolder ? QFileInfo(path).fileName() : path);
    } else {
        // Only the masked text reaches the control, which is why result needs the given string to
        // put the passwords back.
        ConnectionString->setText(platform::MaskPasswords(given));
        ConnectionString->setCursorPosition(0);
        ConnectionString->deselect();
        UseConnectionString->setChecked(true);
    }
    // setChecked does not raise clicked, so the controls are enabled by a direct call.
    SourceButtonClick();
    if (exec() != QDialog::Accepted)
        return given;
    return result(given);
}

QString TConnEditForm::result(const QString& given) const
{
    if (UseConnectionString->isChecked())
        return platform::RestoreMaskedPasswords(ConnectionString->text(), given);
    const QString file = DataLinkFile->currentText();
    // No file chosen gives an empty string, not a prefix without a path.
    if (file.isEmpty())
        return {};
    if (file.contains(QLatin1Char('/')))
        return QLatin1String(platform::ConnectionFilePrefix) + file;
    // A bare name is taken to lie in the connection file folder: "main.udl" becomes the prefix,
    // the folder, a slash and "main.udl".
    return QLatin1String(platform::ConnectionFilePrefix) + platform::ConnectionFileFolder() + QLatin1Char('/') + file;
}

void TConnEditForm::SourceButtonClick()
{
    const bool useFile = UseDataLinkFile->isChecked();
    DataLinkFile->setEnabled(useFile);
    Browse->setEnabled(useFile);
    ConnectionString->setEnabled(!useFile);
    if (useFile)
        DataLinkFile->setFocus();
    else
        ConnectionString->setFocus();
    // With nothing selected, the next key typed adds to the string instead of replacing it.
    ConnectionString->deselect();
}

void TConnEditForm::BrowseClick()
{
    // A bare name has "." as its path, which would open the file dialog in the working directory;
    // the connection file folder is used instead.
    const QString start = QFileInfo(DataLinkFile->currentText()).path();
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), start.isEmpty() || start == QLatin1String(".")
                                                            ? platform::ConnectionFileFolder() : start,
                                                        QStringLiteral("Connection files (*.udl)"));
    // Cancelling the file dialog gives an empty name and leaves the earlier entry in place.
    if (!chosen.isEmpty())
        DataLinkFile->setEditText(chosen);
}
