// What the main window starts outside itself: the uploader, which gets the
// serial line while the manager waits for it; the database explorer, which
// runs on its own; and the help.
#include "ZorqMain.h"

#include "ConnectionString.h"
#include "Dialogs.h"
#include "DocumentViewer.h"
#include "EventLoop.h"
#include "PathResolver.h"
#include "Process.h"
#include "RegistryStore.h"
#include "ZorqTile.h"
#include "files/UtilsVCL.h"
#include "launch/ExecuteAndWait.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>

#include <memory>

namespace {

// The name the uploader listens under while it runs: a second start brings
// it forward instead.
const QString FendrelInstance = QStringLiteral("TfFendrel");
// The explorer reads the whole connection string from here; its command
// line only ever holds the string with its passwords masked.
const char* const ExplorerConnectionVariable = "TABRIX_CONNECTION";
constexpr uint32_t PortSettleMs = 100;

QString firstExisting(const QStringList& candidates)
{
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return candidate;
    return QString();
}

// Shown while the manager's window is hidden for the uploader, which takes
// a while to show its own: the operator sees that something is under way.
// The wait for the uploader draws it whenever it is exposed.
std::unique_ptr<QLabel> uploaderStartingNotice()
{
    auto notice = std::make_unique<QLabel>(QStringLiteral("Starting Fendrel... Please wait."));
    notice->setObjectName(QStringLiteral("labUploaderStarting"));
    notice->setWindowTitle(QStringLiteral("Mirelo"));
    notice->setAlignment(Qt::AlignCenter);
    notice->setMargin(24);
    notice->show();
    return notice;
}

// The folder above a folder.
QString parentOf(const QString& folder)
{
    return QDir::cleanPath(folder + QStringLiteral("/.."));
}

}  // namespace

QString TfZorq::FendrelProgram() const
{
    QString installDir = platform::RegistryStore(QStringLiteral("Software\\Corvane\\Tools"))
                             .ReadString(QString(), QStringLiteral("InstallDir"), QString());
    while (installDir.endsWith(QLatin1Char('/')) || installDir.endsWith(QLatin1Char('\\')))
        installDir.chop(1);
    const QString programFolder = QCoreApplication::applicationDirPath();
    QStringList places;
    if (!installDir.isEmpty())
        places << installDir + QStringLiteral("/Fendrel/Fendrel");
    // An installation keeps each program in a folder of its name, side by
    // side; a build keeps them in the folders of their sources.
    places << parentOf(ExeFolder) + QStringLiteral("/Fendrel/Fendrel") << ExeFolder + QStringLiteral("Fendrel")
           << programFolder + QStringLiteral("/Fendrel") << parentOf(programFolder) + QStringLiteral("/uploader/Fendrel");
    return firstExisting(places);
}

QString TfZorq::TabrixProgram() const
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString found = firstExisting({ExeFolder + QStringLiteral("Tabrix"), programFolder + QStringLiteral("/Tabrix"),
                                         parentOf(programFolder) + QStringLiteral("/explorer/Tabrix")});
    // The last place is taken even when it holds nothing: the start then fails.
    return found.isEmpty() ? parentOf(ExeFolder) + QStringLiteral("/DB/Tabrix") : found;
}

void TfZorq::actReblowUpdate()
{
    actReblow->setEnabled(PortOpen && SupervisorMode && !QVRScript->AutoProgram() && !InMainPass);
}

QString TfZorq::GetDefaultCollection(int ch) const
{
    QFile file(FindScriptFile(ch));
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return QString();
    QList<QByteArray> lines = SplitLines(file.readAll());
    EncodeDecode(lines);
    const QByteArray text = JoinLines(lines);
    QString message;
    if (!ValidateScript(text, message))
        return QString();
    // The keyword exactly as the script writer's tool spells it.
    const qsizetype at = text.indexOf("SetBaseProject");
    if (at < 0)
        return QString();
    return QString::fromLatin1(gGetWord(text.mid(at, 100), 2, "#"));
}

void TfZorq::actReblowExecute()
{
    actReblow->setEnabled(false);
    const QString collection = GetDefaultCollection(0);
    if (!FindScriptFile(0).isEmpty())
        platform::MessageDlg(
            QStringLiteral("Operation: Upload Programming Projects which are referenced in the Script File\n\n"
                           "The Script File which you have selected requires that new Programming Project(s) contained in the "
                           "specified Project Collection are uploaded to the programmer.\n\n"
                           "Press <OK> to launch Fendrel and then follow the on-screen instructions to upload the specified "
                           "Project Collection."),
            platform::DialogType::Information, platform::mbOK);
    // The collection as the file system names it, where it exists.
    const QString found = collection.isEmpty() ? QString() : platform::ResolveExisting(QVRScript->ScriptPath, collection);
    const QString collectionFile = found.isEmpty() ? QDir(QVRScript->ScriptPath).path() + QLatin1Char('/') + collection : found;
    QStringList args{DataPath + UseData + QStringLiteral(".ZQC"), collectionFile};
    args << QVRScript->GetArgString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    RunFendrel(args);
    actReblowUpdate();
}

void TfZorq::RunFendrel(const QStringList& args)
{
    PollingEnabled = false;
    timerMain->stop();
    // A database that opens meanwhile must not start the passes on a line
    // the uploader has.
    if (databaseRetry_)
        databaseRetry_->stop();
    // Both ports are the uploader's until it ends.
    QVRScript->Coms->SetOpen(false);
    QVRScript->ScannerPort->SetOpen(false);
    platform::Sleep(PortSettleMs);
    // Polling and the programmer port come back however the run ends.
    const auto resume = [this] {
        PollingEnabled = true;
        timerMain->start();
        OpenComPort();
        keepTryingDatabase();
    };
    try {
        const QString program = FendrelProgram();
        if (program.isEmpty()) {
            platform::MessageDlg(QStringLiteral("Error - could not find Fendrel! "), platform::DialogType::Error, platform::mbOK);
        } else {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            hide();
            repaint();
            const auto comeBack = qScopeGuard([this] {
                QApplication::restoreOverrideCursor();
                show();
            });
            const auto notice = uploaderStartingNotice();
            const LaunchResult result = ExecuteAndWait(FendrelInstance, program, args);
            if (result == LaunchResult::Ended) {
                // Scripts and stored-project lists are read again: the
                // programmers may hold other projects now.
                for (int ch = 0; ch < ChannelCount; ++ch) {
                    QVRScript->ScriptLines[ch].clear();
                    Tiles[ch]->Record().SetVersionHint(QString());
                }
            } else if (result == LaunchResult::NotStarted) {
                platform::MessageDlg(QStringLiteral("Failed to Launch Fendrel"), platform::DialogType::Error, platform::mbOK);
            }
        }
    } catch (...) {
        resume();
        throw;
    }
    resume();
}

void TfZorq::tbExplorerClick()
{
    const QString connection = QVRScript->ConnectionString;
    if (!platform::StartDetached(TabrixProgram(), {platform::MaskPasswords(connection)},
                                 {QLatin1String(ExplorerConnectionVariable) + QLatin1Char('=') + connection}))
        platform::MessageDlg(QStringLiteral("Failed to Launch Tabrix"), platform::DialogType::Error, platform::mbOK);
}

void TfZorq::Contents1Click()
{
    const QString readme = firstExisting({ExeFolder + QStringLiteral("README.md"),
                                          QCoreApplication::applicationDirPath() + QStringLiteral("/README.md")});
    if (readme.isEmpty() || !platform::OpenDocument(readme))
        platform::MessageDlg(QStringLiteral("No help is installed for Mirelo.\nThe README that comes with the program describes it."),
                             platform::DialogType::Information, platform::mbOK);
}
