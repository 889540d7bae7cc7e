#pragma once
// Fendrel's wizard form: it finds the programmers on a port and moves
// project collections into their flash store. It hosts an engine of its own
// with 32 hidden records, reads its settings from the user's registry and
// its branding from Custom.ini, and takes the manager's command line.
#include "Collection.h"
#include "CommandLine.h"
#include "Wiz97.h"
#include "engine/QVRScript.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <memory>

namespace platform {
class RegistryStore;
}

class TfFendrel : public TfWiz97 {
    Q_OBJECT
public:
    // The engine, the link and the records belong to `application`.
    TfFendrel(QObject* application, const QStringList& arguments, QWidget* parent = nullptr);
    ~TfFendrel() override;

    // --- Pages and their controls --------------------------------------------
    // The Welcome page's version line.
    QLabel* labVersion;
    // How to connect the programmers.
    TTabSheet* tsConnect;
    QLabel* imCon;
    QPlainTextEdit* meConnect;
    // The port and the programmers found on it.
    TTabSheet* tsComms;
    QComboBox* coPort;
    QPushButton* btnRefreshPorts;
    QSpinBox* spTimeout;
    QSpinBox* spRetry;
    QComboBox* coBaud;
    QGroupBox* grProgrammers;
    QTableWidget* sgProgrammers;
    QPushButton* btnDetect;
    QPushButton* btnProgrammerInfo;
    // What to do: upload a collection (chosen here) or test the flash.
    QRadioButton* radProjectCollection;
    QRadioButton* radErase;
    QLineEdit* edCollection;
    QPushButton* btnBrowse;
    QLabel* labNumProj;
    QLabel* labFileSize;
    QLineEdit* edProgType;
    QLineEdit* edFirmware;
    QLabel* labFirmwareVersion;
    QLabel* labBootLoader;
    // The projects to upload.
    TTabSheet* tsProject;
    QGroupBox* grDownloadOptions;
    QRadioButton* radAllFiles;
    QRadioButton* radIndividualProject;
    // Enabled when the collection holds a project; not shown.
    QCheckBox* chPAT;
    QWidget* panProjects;
    QTreeWidget* lvProjects;
    // The programmers to work with.
    TTabSheet* tsProgrammer;
    QRadioButton* radBroadcast;
    QRadioButton* radProg;
    QTreeWidget* lvMachines;
    QPushButton* btnPreview;
    // The transfer.
    TTabSheet* tsProgram;
    QLabel* labTransferBaudRate;
    QComboBox* coTransferBaud;
    QPushButton* btnVerify;
    QPushButton* btnBoth;
    QPushButton* btnUpload;

    // --- Wizard state ---------------------------------------------------------
    TProgTypes AttachedType = ptNotKnown;
    int FlashSize = 0;
    UploaderCollection Collection;
    QString CollectionFileName;
    QString ProgrammerListFile;
    bool AllProjectsAllowed = true;
    bool FirmwareUpdate = false;
    bool DownloadMode = false;
    bool Busy = false;
    int StartupProject = 0;
    bool DontCheckProgType = false;
    bool WarnVersionAgain = true;
    bool CancelRequested = false;
    TQVRScript* Script = nullptr;
    FendrelCommandLine CommandLine;

    // Start-up: the first show makes the engine and its records and loads
    // the settings; every show applies Custom.ini.
    void FormShow();
    // Saves the settings; false while a transfer runs (closing is refused).
    bool FormCloseQuery() const { return !Busy; }
    void FormClose();
    void LoadSettings();
    void LoadCustomIni();
    void LoadProgrammerList(const QString& fileName);
    void SetProgrammerType(TProgTypes type);

    // Collections.
    bool OpenCollection(const QString& path);
    void btnBrowseClick();
    // The first sheet's choices: Next needs a collection for an upload;
    // Browse serves only the upload.
    void tsFirstShow();
    // The collection field: the full path as its hint, shortened as its text.
    void ShowCollectionPath(const QString& path);

    // Show handlers: Next is free on the connection page, and needs a
    // programmer on the port page.
    void tsConnectShow();
    void tsCommsShow();

    // Programmers.
    void btnDetectClick();
    void ListProgrammers();
    void FillProgrammerGrid();
    void btnRefreshPortsClick();
    void CommsChange(QWidget* changed);

    // Column widths of a list, kept in the registry under its name.
    void LoadColumnWidths(QTreeWidget* list);
    void SaveColumnWidths(QTreeWidget* list);

    // Cancel: asks a running transfer to stop, else closes the wizard.
    void btnCancelClick();

    // What no handler caught: a port the system refuses sends the operator
    // back to the port choice; anything else is shown.
    void ApplicationEvents1Exception(const std::exception& error);
    // A control's handler, run so that an exception reaches
    // ApplicationEvents1Exception instead of the event loop.
    template <typename Handler>
    auto guarded(Handler handler)
    {
        return [this, handler](auto&&...) {
            try {
                handler();
            } catch (const std::exception& error) {
                ApplicationEvents1Exception(error);
            }
        };
    }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildPages();
    // The machine's ports, with `selected` chosen when it is present.
    void fillPortList(const QString& selected);
    void addProjectRow(const CollectionProject& project, int index);
    QString programFolder() const;

    QObject* application_;
    std::unique_ptr<platform::RegistryStore> settings_;
    std::vector<std::unique_ptr<TZorq>> tiles_;
    QString welcomeHeader_;
    QString welcomeText_;
};
