#pragma once
// The connection dialog: the provider, the data source, an optional
// catalog, and either integrated security or a user name and password. It
// turns a connection string (or a "FILE NAME=" reference to a connection
// file) into these fields and the fields back into a connection string;
// the properties it has no field for are kept (platform/ado/DatabaseInfo.h).
//
// Its fields hold the current connection's settings between connects: the
// main window reads the data source, the catalog and the user name after a
// connect, and stores the connection string at exit, never with a password.
#include "DatabaseInfo.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfLogin(QWidget* owner);

    // Read: rebuilt from the fields. Write: fills the fields when the text
    // differs from the dialog's connection string.
    QString ConnectionString() { return GetConnectionString(); }
    void SetConnectionString(const QString& text);
    // The connection string of the fields without any password: the form
    // that is stored.
    QString StorableConnectionString() const;
    // The string the fields were parsed from (for a connection file, the string it holds).
    QString ActualConnectionString() const { return FActualConnectionString; }
    const platform::TDBInfo& DatabaseInfo() const { return dbinfo; }
    // The selected provider entry, "name=description"; empty when none is selected.
    QString ProviderEntry() const;

    void GetDatabaseInfo(const QString& text);
    QString GetConnectionString();
    void EnableSecurity(bool on);

    QLabel* labDatabaseProvider;
    QComboBox* cbProvider;
    QLabel* labSource;
    QLineEdit* edSource;
    QLabel* labCatalog;
    QLineEdit* edCatalog;
    QRadioButton* radSSPI;
    QRadioButton* radUserName;
    QLabel* labUserName;
    QLineEdit* edUserName;
    QLabel* labPassword;
    QLineEdit* edPassword;
    QPushButton* btnBuild;
    QPushButton* btnLoad;
    QPushButton* btnSaveToUDL;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // Closing keeps what was typed, with OK and with Cancel alike.
    void done(int result) override;

private:
    // The fields as they stand, the provider from the list.
    platform::TDBInfo FieldsInfo() const;
    // The list entry of the provider the fields were read for; -1 when none.
    int ParsedEntry() const;
    void radClick();
    void btnBuildClick();
    void btnLoadClick();
    void btnSaveToUDLClick();

    QString FConnectionString;
    QString FActualConnectionString;
    platform::TDBInfo dbinfo;
};

// The data link files of the Load and Save buttons.
inline constexpr char DataLinkFilter[] = "Microsoft Data Link (*.udl)";
