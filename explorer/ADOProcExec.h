#pragma once
// The procedure dialog: the database's procedures with the chosen one
// selected, its input parameters, and for the selected one its type,
// direction and value, or null. The parameters live in the data module's
// stored procedure, which the dialog edits in place and the main window
// then runs.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TfTabrix;

namespace platform {
class AdoStoredProc;
struct AdoParameter;
}

class TfProcExec : public QDialog {
    Q_OBJECT
public:
    // Shows the dialog for the procedure; true when "&Execute" was
    // pressed. When the parameters cannot be listed the error is reported
    // and nothing is shown.
    static bool Execute(TfTabrix& owner, const QString& procedureName);

    TfProcExec(TfTabrix& owner, platform::AdoStoredProc& procedure);

    void cbProceduresChange();
    void lbParamsClick();
    void edValueChange();
    void chNullClick();
    void EnableNull(bool on);

    QLabel* labProcedures;
    QComboBox* cbProcedures;
    QLabel* labParams;
    QListWidget* lbParams;
    QWidget* panValues;
    QLineEdit* edDataType;
    QLineEdit* edDirection;
    QLineEdit* edValue;
    QCheckBox* chNull;
    QPushButton* btnExecute;
    QPushButton* btnClose;

private:
    // The parameter of the selected line; null when none is selected.
    platform::AdoParameter* Selected();

    platform::AdoStoredProc& sp_;
    // True while the value controls are filled from a parameter.
    bool bSetting = false;
};

// A parameter's value in the report: "<NULL>", a whole number, or its text.
QString ParamToString(const platform::AdoParameter& parameter);

// Runs the data module's procedure and gives the report's lines: the
// procedure, its return code, its output parameters (an error of the run
// becomes the first line).
QStringList ExecuteProcedureReport(platform::AdoStoredProc& procedure);
