#pragma once
// The connection-string editor of the set-up window's database page, and the
// decoding of a connection string into the parts the page shows. A
// connection string is either given literally or kept in a connection file
// ("FILE NAME=" and its path; platform/ado/ConnectionFile.h).
#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace platform {
class AdoConnection;
}

struct TDBInfo {
    QString ProviderName;
    // From the list of providers; empty when the provider is not listed.
    QString ProviderDescription;
    QString DataSource;
    QString Catalogue;
    QString UserName;
    QString Password;
    // Integrated security: the value "SSPI" exactly.
    bool SSPI = false;
};

// The parts of a connection string, or of the string a connection file
// holds.
void GetDatabaseInfo(const QString& connection, TDBInfo& info);

// A provider name without a ".N" version suffix ("MSDASQL.1" -> "MSDASQL");
// other names unchanged.
QString IgnoreVersion(const QString& provider);

// One line "name=description" for each provider this machine can open: the
// providers whose Qt SQL driver is installed.
void GetCustomProviderNames(QStringList& list);

// Edits the connection's string in the dialog; true when it was changed
// (the connection must be closed). False on Cancel or without a change.
bool EditConnectionString(platform::AdoConnection& connection);

class TConnEditForm : public QDialog {
    Q_OBJECT
public:
    explicit TConnEditForm(QWidget* parent = nullptr);

    // Shows the dialog on `given`; the string it gives back is `given`
    // unless the dialog closes with OK. A password of the string is shown
    // masked and kept as it was unless it is typed anew.
    QString Edit(const QString& given);

    QGroupBox* SourceofConnection;
    QRadioButton* UseDataLinkFile;
    QComboBox* DataLinkFile;
    QPushButton* Browse;
    QRadioButton* UseConnectionString;
    QLineEdit* ConnectionString;
    QPushButton* OkButton;
    QPushButton* CancelButton;

private:
    void FormCreate();
    void SourceButtonClick();
    void BrowseClick();
    QString result(const QString& given) const;
};
