// The wizard's pages and controls.
#include "Fendrel.h"

#include "RegistryStore.h"
#include "launch/FileVersionText.h"

#include <QCoreApplication>

#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace {

template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

TTabSheet* sheet(const char* name, const QString& caption, const QString& hint)
{
    auto* page = new TTabSheet(QLatin1String(name));
    page->Caption = caption;
    page->Hint = hint;
    return page;
}

const QStringList Rates{QStringLiteral("230400"), QStringLiteral("115200"), QStringLiteral("76800"),
                        QStringLiteral("57600"), QStringLiteral("38400")};

}  // namespace

TfFendrel::TfFendrel(QObject* application, const QStringList& arguments, QWidget* parent)
    : TfWiz97(parent)
    , CommandLine(FendrelCommandLine::Parse(arguments))
    , application_(application)
{
    setObjectName(QStringLiteral("fFendrel"));
    buildPages();
    labVersion = named(new QLabel(GetFileVersionText(QCoreApplication::applicationFilePath())), "labVersion");
    panWelcome->layout()->addWidget(labVersion);
    // What FormCreate does once the controls exist.
    resize(511, 380);
    labWelcomeHeader->setText(QStringLiteral("Welcome to the Corvane Programmer Project Fendrel"));
    labWelcome->setText(QStringLiteral("This utility uploads a Project Collection to an Corvane Programmer. "));
    sgProgrammers->setHorizontalHeaderLabels(
        {QStringLiteral("Address"), QStringLiteral("Type"), QStringLiteral("Firmware Version"), QStringLiteral("Serial No")});
    sgProgrammers->setColumnWidth(1, 100);
    sgProgrammers->setColumnWidth(2, 100);
    btnRefreshPortsClick();
    DownloadMode = CommandLine.download;
    btnVerify->setVisible(true);
    btnBoth->setVisible(true);

    connect(btnBrowse, &QPushButton::clicked, this, guarded([this] { btnBrowseClick(); }));
    connect(btnDetect, &QPushButton::clicked, this, guarded([this] { btnDetectClick(); }));
    connect(btnRefreshPorts, &QPushButton::clicked, this, guarded([this] { btnRefreshPortsClick(); }));
    connect(coPort, &QComboBox::textActivated, this, guarded([this] { CommsChange(coPort); }));
    connect(coBaud, &QComboBox::textActivated, this, guarded([this] { CommsChange(coBaud); }));
    connect(spTimeout, &QSpinBox::valueChanged, this, guarded([this] { CommsChange(spTimeout); }));
    connect(spRetry, &QSpinBox::valueChanged, this, guarded([this] { CommsChange(spRetry); }));
    connect(radProjectCollection, &QRadioButton::clicked, this, guarded([this] { tsFirstShow(); }));
    connect(radErase, &QRadioButton::clicked, this, guarded([this] { tsFirstShow(); }));
    tsConnect->OnShow = guarded([this] { tsConnectShow(); });
    tsComms->OnShow = guarded([this] { tsCommsShow(); });
    tsFirst->OnShow = guarded([this] { tsFirstShow(); });
    connect(btnCancel, &QPushButton::clicked, this, guarded([this] { btnCancelClick(); }));
}

TfFendrel::~TfFendrel() = default;

void TfFendrel::buildPages()
{
    // How to connect the programmers.
    tsConnect = sheet("tsConnect", QStringLiteral("Connect Programmer(s) to spare PC COM port"),
                      QStringLiteral("Select spare PC COM port and connect programmer to COM port via serial cable."));
    imCon = named(new QLabel, "imCon");
    meConnect = named(new QPlainTextEdit, "meConnect");
    meConnect->setReadOnly(true);
    meConnect->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    meConnect->setPlainText(
        QStringList{QStringLiteral("For all programmers using RS232 communications mode:"),
                    QStringLiteral("- Locate a spare PC COM port on your PC"),
                    QStringLiteral("- Connect the PC serial cable supplied with the programmer "),
                    QStringLiteral("between the COM port on your PC and the 9-way COM port on "),
                    QStringLiteral("the programmer."), QString(), QStringLiteral("For the QVR3-TAV2 programmer:"),
                    QStringLiteral("- Select either RS232 or RS485 operation on the programmer "),
                    QStringLiteral("DIP Switches"),
                    QStringLiteral("- Select the required Node address from 0-15 using the DIP "),
                    QStringLiteral("switches"),
                    QStringLiteral("- If you are using RS485 operation, connect an RS485 cable "),
                    QStringLiteral("between the programmer and the RS485 Convertor and then "),
                    QStringLiteral("an RS232 serial cable from the Convertor to a spare PC COM "), QStringLiteral("port.")}
            .join(QLatin1Char('\n')));
    {
        auto* layout = new QHBoxLayout(tsConnect);
        layout->addWidget(imCon, 0, Qt::AlignTop);
        layout->addWidget(meConnect, 1);
    }

    // The port and the programmers found on it.
    tsComms = sheet("tsComms", QStringLiteral("Detect Programmer(s)"),
                    QStringLiteral("Select the PC COM port to which the programmer(s) is connected and then click "
                                   "<Detect Programmer(s)>"));
    coPort = named(new QComboBox, "coPort");
    btnRefreshPorts = named(new QPushButton(QStringLiteral("Refresh Port List")), "btnRefreshPorts");
    spTimeout = named(new QSpinBox, "spTimeout");
    spTimeout->setRange(100, 10000000);
    spRetry = named(new QSpinBox, "spRetry");
    spRetry->setRange(1, 5);
    coBaud = named(new QComboBox, "coBaud");
    coBaud->addItems(Rates);
    coBaud->setEnabled(false);
    grProgrammers = named(new QGroupBox(QStringLiteral("Attached Programmers")), "grProgrammers");
    sgProgrammers = named(new QTableWidget(1, 4), "sgProgrammers");
    sgProgrammers->verticalHeader()->hide();
    sgProgrammers->horizontalHeader()->setStretchLastSection(true);  // the last column takes the rest
    sgProgrammers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgProgrammers->setSelectionBehavior(QAbstractItemView::SelectRows);
    btnDetect = named(new QPushButton(QStringLiteral("&Detect Programmer(s)")), "btnDetect");
    btnDetect->setToolTip(QStringLiteral("Scan for attached programmers"));
    btnProgrammerInfo = named(new QPushButton(QStringLiteral("&Programmer Info...")), "btnProgrammerInfo");
    btnProgrammerInfo->setToolTip(QStringLiteral("Display setup information about selected programmer"));
    btnProgrammerInfo->setEnabled(false);
    {
        auto* layout = new QVBoxLayout(tsComms);
        auto* options = new QGroupBox(QStringLiteral("Communication Options"));
        auto* form = new QGridLayout(options);
        form->addWidget(new QLabel(QStringLiteral("Use Port")), 0, 0);
        form->addWidget(coPort, 0, 1);
        form->addWidget(btnRefreshPorts, 0, 2);
        form->addWidget(new QLabel(QStringLiteral("Timeout (ms)")), 1, 0);
        form->addWidget(spTimeout, 1, 1);
        form->addWidget(new QLabel(QStringLiteral("Attempts")), 1, 2);
        form->addWidget(spRetry, 1, 3);
        form->addWidget(new QLabel(QStringLiteral("Baud Rate")), 0, 3);
        form->addWidget(coBaud, 0, 4);
        layout->addWidget(options);
        auto* group = new QVBoxLayout(grProgrammers);
        group->addWidget(sgProgrammers);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(btnDetect);
        buttons->addWidget(btnProgrammerInfo);
        buttons->addStretch();
        group->addLayout(buttons);
        layout->addWidget(grProgrammers, 1);
    }

    // What to do: upload a collection, or test the programmer's flash.
    tsFirst->Caption = QStringLiteral("Select a Project Collection to upload or erase");
    tsFirst->Hint = QStringLiteral(
        "Browse for an Corvane project collection file (*.qvc), click Browse button or Erase FLASH memory store");
    radProjectCollection = named(new QRadioButton(QStringLiteral("&Upload Project Collection")), "radProjectCollection");
    radProjectCollection->setChecked(true);
    radErase = named(new QRadioButton(QStringLiteral("&Test Programmer Internal Memory")), "radErase");
    radErase->setToolTip(QStringLiteral("Performs diagnostic test of the internal Programmer FLASH Memory"));
    edCollection = named(new QLineEdit, "edCollection");
    edCollection->setReadOnly(true);
    btnBrowse = named(new QPushButton(QStringLiteral("&Browse...")), "btnBrowse");
    labNumProj = named(new QLabel, "labNumProj");
    labFileSize = named(new QLabel, "labFileSize");
    edProgType = named(new QLineEdit, "edProgType");
    edProgType->setReadOnly(true);
    edFirmware = named(new QLineEdit, "edFirmware");
    edFirmware->setReadOnly(true);
    labFirmwareVersion = named(new QLabel(QStringLiteral("Boot Loader Project Firmware Version")), "labFirmwareVersion");
    labBootLoader = named(new QLabel, "labBootLoader");
    labBootLoader->setWordWrap(true);
    edFirmware->hide();
    labFirmwareVersion->hide();
    labBootLoader->hide();
    {
        auto* layout = new QVBoxLayout(tsFirst);
        layout->addWidget(radProjectCollection);
        auto* file = new QHBoxLayout;
        file->addSpacing(20);
        file->addWidget(edCollection, 1);
        file->addWidget(btnBrowse);
        layout->addLayout(file);
        layout->addWidget(labNumProj);
        layout->addWidget(labFileSize);
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("Programmer Type"), edProgType);
        form->addRow(labFirmwareVersion, edFirmware);
        layout->addLayout(form);
        layout->addWidget(labBootLoader);
        layout->addWidget(radErase);
        layout->addStretch();
    }

    // The projects to upload.
    tsProject = sheet("tsProject", QStringLiteral("Select Project(s) to upload to programmer(s)"),
                      QStringLiteral("Highlight the Project(s) in list below which you want to upload to the attached "
                                     "programmer(s)."));
    grDownloadOptions = named(new QGroupBox(QStringLiteral("Upload Options")), "grDownloadOptions");
    radAllFiles = named(new QRadioButton(QStringLiteral("All project files")), "radAllFiles");
    radAllFiles->setChecked(true);
    radIndividualProject = named(new QRadioButton(QStringLiteral("Select project file from list")), "radIndividualProject");
    chPAT = named(new QCheckBox, "chPAT");
    chPAT->hide();
    panProjects = named(new QWidget, "panProjects");
    panProjects->setEnabled(false);
    lvProjects = named(new QTreeWidget, "lvProjects");
    lvProjects->setHeaderLabels({QStringLiteral("No"), QStringLiteral("Project Name"), QStringLiteral("Version"),
                                 QStringLiteral("Date"), QStringLiteral("Author")});
    lvProjects->setRootIsDecorated(false);
    lvProjects->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvProjects->setSelectionMode(QAbstractItemView::SingleSelection);
    lvProjects->setColumnWidth(1, 100);
    lvProjects->setColumnWidth(2, 55);
    lvProjects->setColumnWidth(3, 120);
    {
        auto* options = new QHBoxLayout(grDownloadOptions);
        options->addWidget(radAllFiles);
        options->addWidget(radIndividualProject);
        options->addWidget(chPAT);
        auto* list = new QVBoxLayout(panProjects);
        list->setContentsMargins(0, 0, 0, 0);
        list->addWidget(lvProjects);
        auto* layout = new QVBoxLayout(tsProject);
        layout->addWidget(grDownloadOptions);
        layout->addWidget(new QLabel(QStringLiteral("Select project(s) to upload to programmer")));
        layout->addWidget(panProjects, 1);
    }

    // The programmers to work with; offered only where it matters.
    tsProgrammer = sheet("tsProgrammer", QStringLiteral("Select which programmer(s) to upload data to"),
                         QStringLiteral("You can upload to all programmers or a selection of programmers"));
    tsProgrammer->setEnabled(false);
    radBroadcast = named(new QRadioButton(QStringLiteral("Upload to all attached programmers")), "radBroadcast");
    radBroadcast->setChecked(true);
    radProg = named(new QRadioButton(QStringLiteral("Upload to selected programmer(s) from the list below")), "radProg");
    lvMachines = named(new QTreeWidget, "lvMachines");
    lvMachines->setHeaderLabels({QStringLiteral("Address"), QStringLiteral("Type"), QStringLiteral("Firmware Version"),
                                 QStringLiteral("Serial Number"), QStringLiteral("Status")});
    lvMachines->setRootIsDecorated(false);
    lvMachines->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvMachines->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (const auto& [column, width] : {std::pair{0, 60}, {1, 80}, {2, 100}, {3, 80}, {4, 80}})
        lvMachines->setColumnWidth(column, width);
    btnPreview = named(new QPushButton(QStringLiteral("&Preview Selected programmer ...")), "btnPreview");
    {
        auto* group = new QGroupBox(QStringLiteral("Select which programmer(s) to upload data to:"));
        auto* choices = new QVBoxLayout(group);
        choices->addWidget(radBroadcast);
        choices->addWidget(radProg);
        auto* layout = new QVBoxLayout(tsProgrammer);
        layout->addWidget(group);
        layout->addWidget(lvMachines, 1);
        layout->addWidget(btnPreview, 0, Qt::AlignLeft);
    }

    // The transfer.
    tsProgram = sheet("tsProgram", QStringLiteral("Upload Project(s) to programmer"),
                      QStringLiteral("Select <Upload> to upload your selected project(s) to the attached programmer(s)"));
    labTransferBaudRate = named(new QLabel(QStringLiteral("&Transfer Baud Rate")), "labTransferBaudRate");
    coTransferBaud = named(new QComboBox, "coTransferBaud");
    coTransferBaud->addItems(Rates);
    labTransferBaudRate->setBuddy(coTransferBaud);
    labTransferBaudRate->hide();
    coTransferBaud->hide();
    btnVerify = named(new QPushButton(QStringLiteral("&Verify only")), "btnVerify");
    btnBoth = named(new QPushButton(QStringLiteral("Up&load and Verify")), "btnBoth");
    btnUpload = named(new QPushButton(QStringLiteral("&Upload")), "btnUpload");
    btnVerify->hide();
    btnBoth->hide();
    btnUpload->hide();
    {
        auto* layout = new QVBoxLayout(tsProgram);
        auto* rate = new QHBoxLayout;
        rate->addWidget(labTransferBaudRate);
        rate->addWidget(coTransferBaud);
        rate->addStretch();
        layout->addLayout(rate);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(btnVerify);
        buttons->addWidget(btnBoth);
        buttons->addWidget(btnUpload);
        buttons->addStretch();
        layout->addLayout(buttons);
        layout->addStretch();
    }

    pcWizardSheets->InsertPage(0, tsConnect);
    pcWizardSheets->InsertPage(1, tsComms);
    for (TTabSheet* page : {tsProject, tsProgrammer, tsProgram})
        pcWizardSheets->AddPage(page);
}

void TfFendrel::tsConnectShow()
{
    btnNext->setEnabled(true);
}

void TfFendrel::tsCommsShow()
{
    btnNext->setEnabled(Script && Script->iNumQVR > 0);
}

void TfFendrel::btnCancelClick()
{
    if (Busy)
        CancelRequested = true;
    else
        close();
}

void TfFendrel::showEvent(QShowEvent* event)
{
    TfWiz97::showEvent(event);
    FormShow();
}

void TfFendrel::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}
