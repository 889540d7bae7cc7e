#pragma once
// The connection-string editor of the set-up window's database page. A
// connection string is either given literally or kept in a connection file
// ("FILE NAME=" and its path; platform/ado/ConnectionFile.h); its fields are
// taken apart by platform/ado/DatabaseInfo.h.
#include <QDialog>
#include <QString>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace platform {
class AdoConnection;
}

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
