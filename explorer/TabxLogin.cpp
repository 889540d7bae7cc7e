/*
 * Edits a connection string as separate fields in a login dialog. GetDatabaseInfo parses a string
 * into dbinfo and fills the widgets from it; FieldsInfo goes the other way, and
 * BuildConnectionString makes a string of its result. What no widget shows is carried over from
 * dbinfo, so dbinfo has to stay the parse of the last string loaded. Closing the dialog runs the
 * fields through both directions once more, which leaves the stored strings and dbinfo in step
 * with what was typed.
 */
#include "TabxLogin.h"

#include "ConnectionFile.h"
#include "ConnectionString.h"
#include "Dialogs.h"
#include "FilePrompts.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Hands the widget back with its own type, so that it can be made, named and assigned in one
// expression.
template <typename T>
T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The list entry of a provider name, ignoring case; -1 when there is none.
int EntryOf(const QComboBox& list, const QString& name)
{
    // An entry's data is the whole "name=description" text, so only the part before the first '='
    // is compared: "abc" finds "ABC=Some text".
    for (int i = 0; i < list.count(); ++i) {
        if (list.itemData(i).toString().section(QLatin1Char('='), 0, 0).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

}  // namespace

TfLogin::TfLogin(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("fLogin"));
    setWindowTitle(QStringLiteral("Login"));
    setFixedSize(466, 323);

    labDatabaseProvider = Named(new QLabel(QStringLiteral("Database &Provider"), this), "labDatabaseProvider");
    cbProvider = Named(new QComboBox(this), "cbProvider");
    labSource = Named(new QLabel(QStringLiteral("&Data Source"), this), "labSource");
    edSource = Named(new QLineEdit(this), "edSource");
    labCatalog = Named(new QLabel(QStringLiteral("&Catalog (Database Name)"), this), "labCatalog");
    edCatalog = Named(new QLineEdit(this), "edCatalog");
    radSSPI = Named(new QRadioButton(QStringLiteral("Use Windows NT Integrated Security"), this), "radSSPI");
    radUserName = Named(new QRadioButton(QStringLiteral("Use a specific user name and password"), this), "radUserName");
    labUserName = Named(new QLabel(QStringLiteral("&User Name"), this), "labUserName");
    edUserName = Named(new QLineEdit(this), "edUserName");
    labPassword = Named(new QLabel(QStringLiteral("&Password"), this), "labPassword");
    edPassword = Named(new QLineEdit(this), "edPassword");
    edPassword->setEchoMode(QLineEdit::Password);
    btnBuild = Named(new QPushButton(QStringLiteral("&Build..."), this), "btnBuild");
    btnLoad = Named(new QPushButton(QStringLiteral("&Load from UDL..."), this), "btnLoad");
    btnSaveToUDL = Named(new QPushButton(QStringLiteral("&Save to UDL..."), this), "btnSaveToUDL");
    btnOK = Named(new QPushButton(QStringLiteral("&OK"), this), "btnOK");
    btnOK->setDefault(true);
    btnCancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
    labDatabaseProvider->setBuddy(cbProvider);
    labSource->setBuddy(edSource);
    labCatalog->setBuddy(edCatalog);
    labUserName->setBuddy(edUserName);
    labPassword->setBuddy(edPassword);

    auto* grid = new QGridLayout(this);
    grid->addWidget(labDatabaseProvider, 0, 0, 1, 3);
    grid->addWidget(cbProvider, 1, 0, 1, 3);
    grid->addWidget(labSource, 2, 0, 1, 3);
    grid->addWidget(edSource, 3, 0, 1, 3);
    grid->addWidget(labCatalog, 4, 0, 1, 3);
    grid->addWidget(edCatalog, 5, 0, 1, 3);
    grid->addWidget(radSSPI, 6, 0, 1, 3);
    grid->addWidget(radUserName, 7, 0, 1, 3);
    grid->addWidget(labUserName, 8, 0);
    grid->addWidget(edUserName, 8, 1, 1, 2);
    grid->addWidget(labPassword, 9, 0);
    grid->addWidget(edPassword, 9, 1, 1, 2);
    auto* files = new QHBoxLayout;
    files->addWidget(btnBuild);
    files->addWidget(btnLoad);
    files->addWidget(btnSaveToUDL);
    grid->addLayout(files, 10, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 11, 0, 1, 3);
    grid->setRowStretch(10, 1);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Switching toggles both buttons, so radClick runs twice. It reads the state of radUserName
    // instead of a signal's argument, so the last run leaves the right setting.
    connect(radSSPI, &QRadioButton::toggled, this, &TfLogin::radClick);
    connect(radUserName, &QRadioButton::toggled, this, &TfLogin::radClick);
    connect(btnBuild, &QPushButton::clicked, this, &TfLogin::btnBuildClick);
    connect(btnLoad, &QPushButton::clicked, this, &TfLogin::btnLoadClick);
    connect(btnSaveToUDL, &QPushButton::clicked, this, &TfLogin::btnSaveToUDLClick);

    // FormCreate: the providers this machine can open; the list draws only
    // their descriptions.
    QStringList providers;
    platform::GetCustomProviderNames(providers);
    for (const QString& entry : providers)
        cbProvider->addItem(entry.section(QLatin1Char('='), 1), entry);
    // Adding to an empty combo box selects its first entry; this undoes it, so that no provider
    // counts as chosen before a string is loaded or the user picks one.
    cbProvider->setCurrentIndex(-1);
    // The handlers are connected by now, so this also runs radClick.
    radUserName->setChecked(true);
    // The catalog stays hidden until GetDatabaseInfo loads a string that names one.
    labCatalog->setVisible(false);
    edCatalog->setVisible(false);
}

// A string equal to the current one is not parsed again, which leaves anything typed into the
// fields since then in place.
void TfLogin::SetConnectionString(const QString& text)
{
    if (text != FConnectionString)
        GetDatabaseInfo(text);
}

void TfLogin::GetDatabaseInfo(const QString& text)
{
    FConnectionString = text;
    FActualConnectionString = platform::ActualConnectionString(text);
    platform::GetDatabaseInfo(FActualConnectionString, dbinfo);

    // ParsedEntry reads dbinfo, so the parse above has to come first. For a provider not in the
    // list it gives -1, which clears the choice and makes FieldsInfo fall back on the parsed name.
    cbProvider->setCurrentIndex(ParsedEntry());

    edSource->setText(dbinfo.DataSource);
    edCatalog->setText(dbinfo.Catalogue);
    labCatalog->setVisible(!dbinfo.Catalogue.isEmpty());
    edCatalog->setVisible(!dbinfo.Catalogue.isEmpty());
    (dbinfo.SSPI ? radSSPI : radUserName)->setChecked(true);
    edUserName->setText(dbinfo.UserName);
    edPassword->setText(dbinfo.Password);
}

// Tries the provider name as parsed, then what two passes of IgnoreVersion leave of it; -1 when
// neither is in the list. FieldsInfo calls it again to tell whether the user has picked another
// provider.
int TfLogin::ParsedEntry() const
{
    const int entry = EntryOf(*cbProvider, dbinfo.ProviderName);
    return entry >= 0 ? entry : EntryOf(*cbProvider, platform::IgnoreVersion(platform::IgnoreVersion(dbinfo.ProviderName)));
}

platform::TDBInfo TfLogin::FieldsInfo() const
{
    platform::TDBInfo info;
    // A provider the list lacks stays as it was named, so that connecting
    // names it in its reason.
    info.ProviderName = cbProvider->currentIndex() < 0 ? dbinfo.ProviderName : ProviderEntry().section(QLatin1Char('='), 0, 0);
    info.DataSource = edSource->text();
    info.Catalogue = edCatalog->text();
    info.SSPI = radSSPI->isChecked();
    info.UserName = edUserName->text();
    info.Password = edPassword->text();
    // No widget shows these, so without this copy they would be lost each time the string is
    // rebuilt.
    info.OtherProperties = dbinfo.OtherProperties;
    // A field's own name means the same only to the provider it was read for.
    if (cbProvider->currentIndex() == ParsedEntry())
        info.Names = dbinfo.Names;
    // After a change of provider, Names stays as a new TDBInfo has it. An unlisted provider left
    // alone gives -1 on both sides of the test, so its names are kept.
    return info;
}

// More than a getter: it replaces FConnectionString with a string built from the fields.
// FActualConnectionString and dbinfo keep their old contents until the result is passed to
// GetDatabaseInfo, as btnBuildClick and done do.
QString TfLogin::GetConnectionString()
{
    FConnectionString = platform::BuildConnectionString(FieldsInfo());
    return FConnectionString;
}

// Unlike GetConnectionString it leaves FConnectionString alone, so saving to a file does not
// change the dialog's state.
QString TfLogin::StorableConnectionString() const
{
    return platform::BuildConnectionString(FieldsInfo(), false);
}

// The whole "name=description" entry, or an empty string when nothing is chosen; FieldsInfo cuts
// the name out of it.
QString TfLogin::ProviderEntry() const
{
    return cbProvider->currentIndex() < 0 ? QString() : cbProvider->currentData().toString();
}

void TfLogin::radClick()
{
    EnableSecurity(radUserName->isChecked());
}

// Disabled fields keep their text and FieldsInfo still reads them, so switching to integrated
// security and back loses nothing typed.
void TfLogin::EnableSecurity(bool on)
{
    for (QWidget* control : {static_cast<QWidget*>(labUserName), static_cast<QWidget*>(edUserName),
                             static_cast<QWidget*>(labPassword), static_cast<QWidget*>(edPassword)})
        control->setEnabled(on);
}

void TfLogin::btnBuildClick()
{
    // Brings FActualConnectionString up to date with the fields first, since that is the string
    // offered for editing.
    GetDatabaseInfo(GetConnectionString());
    // The whole connection string to edit, its passwords shown masked.
    QString edited = platform::MaskPasswords(FActualConnectionString);
    // The masks are resolved against the same string they were made from, so
    // FActualConnectionString must not change between the two calls. A cancelled prompt yields
    // that string unedited.
    const QString returned = platform::InputQuery(QStringLiteral("Build Connection String"), QStringLiteral("Connection string:"), edited)
        ? platform::RestoreMaskedPasswords(edited, FActualConnectionString)
        : FActualConnectionString;
    // A text equal to what the fields already give needs no loading.
    if (returned != GetConnectionString())
        GetDatabaseInfo(returned);
}

void TfLogin::btnLoadClick()
{
    const QString file = PromptOpenFile(this, QString(), QLatin1String(DataLinkFilter));
    if (file.isEmpty() || !QFileInfo::exists(file))
        return;
    // Replaces all the fields, including anything typed but not saved. An empty name or a file
    // that does not exist has returned above with the fields untouched.
    GetDatabaseInfo(platform::ReadConnectionFile(file));
}

void TfLogin::btnSaveToUDLClick()
{
    const QString file = PromptSaveFile(this, QString(), QLatin1String(DataLinkFilter), QStringLiteral("udl"));
    if (file.isEmpty())
        return;
    // A failed write is told in a message, and the dialog stays open with its fields as they were.
    try {
        platform::WriteConnectionFile(file, StorableConnectionString());
    } catch (const std::exception& error) {
        platform::MessageDlg(QString::fromStdString(error.what()), platform::DialogType::Error, platform::mbOK);
    }
}

// OK, Cancel and closing the window all pass through here, so the strings follow the fields after
// a Cancel too; only the result tells the caller which it was. The update comes before
// QDialog::done, whose signals may already lead a listener to read them.
void TfLogin::done(int result)
{
    GetDatabaseInfo(GetConnectionString());
    QDialog::done(result);
}
