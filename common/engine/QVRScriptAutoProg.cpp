// Auto-programming: the programmer is told which project to use and runs its
// own programming sequence (TARGETAUTOPROG, GOIMMEDIATEPROG) or enters the
// host-driven programming mode (GOAUTOINIT); the project may follow from the
// target's signature. Also the base and programming projects the load
// commands fall back on.
#include "engine/QVRScript.h"

#include "engine/MessageTexts.h"
#include "engine/ProgrammerStates.h"
#include "engine/ScriptArguments.h"
#include "files/CommaText.h"
#include "link/LinkSettingsGuard.h"
#include "files/UtilsVCL.h"

namespace {

// Inclusive limit: autoProgLine rejects only pages above it, so 0x8000 itself is still sent, as
// the bytes 0x80 0x00.
constexpr uint16_t MaxProjectPage = 0x8000;
// The programmer needs a while to enter its programming mode.
constexpr uint32_t AutoInitMinTimeoutMs = 1000;

}  // namespace

// Second half of a start, called once the command has been acknowledged. GO_AUTO_INIT passes
// without a status check; any other command must also show its run in the programmer's status. On
// false, line.message already holds the reason, so callers return without setting their own.
bool TQVRScript::programmerRunStarted(ScriptLine& line, uint8_t command)
{
    if (command == cmd::GO_AUTO_INIT)
        return true;
    // The acknowledgement is this start's only once the line is found in
    // step behind it; the status asked for that shows the run.
    if (!spoiltLines_.RepliesCurrent(line.QVR)) {
        line.message = QStringLiteral("The programmer's acknowledgement of the start could not be confirmed.");
        return false;
    }
    // A nonzero error status counts as a run too: a run that has already stopped on an error is no
    // longer busy, yet it did start. Only a programmer that is neither busy nor in error is
    // treated as not started.
    const bool shownUnderWay = programmer_state::isBusy(line.tile.GetSystemStatus()) || line.tile.GetSystemErrorStatus() != 0;
    if (!shownUnderWay) {
        // It took the start and rests: its run is not shown, and the
        // start is asked again.
        cycleState_[line.QVR].lineInDoubt = true;
        line.message = QStringLiteral("The programmer took the start of its run but shows %1.").arg(shownState(line.QVR));
        return false;
    }
    return true;
}

// Starts from a project already in the programmer. The page counts from 1 and is sent high byte
// first, so page 258 goes out as 0x01 0x02. The argument is only the text recorded in the autoprog
// field, either the page number as typed or the project name.
bool TQVRScript::startAutoProgPage(ScriptLine& line, uint8_t command, uint16_t page, const QByteArray& argument)
{
    const uint8_t data[] = {static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page & 0xFF)};
    uint8_t error = 0;
    if (!Coms->WaitForAck(command, line.address, data, error)) {
        line.message = QStringLiteral("Failed to start Target Autoprogramming!");
        return false;
    }
    if (!programmerRunStarted(line, command))
        return false;
    line.message = QStringLiteral("Started Target Autoprogramming.");
    line.tile.BeenInKISPMode = true;
    if (command != cmd::GO_AUTO_INIT)
        UpdateAutoProgField(line.QVR, QString::fromLatin1(argument));
    return true;
}

// Counterpart of startAutoProgPage for a project read from a file: the whole configuration block
// is sent instead of a page number. The autoprog field is updated unconditionally because
// autoProgLine routes GO_AUTO_INIT to goAutoInitConfig.
bool TQVRScript::startAutoProgConfig(ScriptLine& line, uint8_t command, const QString& fileName,
                                     const ProjectConfig& config)
{
    uint8_t error = 0;
    if (!Coms->WaitForAck(command, line.address, config.Block(), error)) {
        line.message = QStringLiteral("Failed to Start Target AutoProg");
        return false;
    }
    if (!programmerRunStarted(line, command))
        return false;
    line.message = QStringLiteral("Started Auto-Programming.");
    line.tile.BeenInKISPMode = true;
    UpdateAutoProgField(line.QVR, fileName);
    return true;
}

// Sends the configuration and judges the outcome by the first reply byte. Signature and JTAG ID
// are zeroed first, so a failed attempt does not leave the previous target's values on the tile.
bool TQVRScript::goAutoInitConfig(ScriptLine& line, ProjectConfig& config)
{
    TZorq& tile = line.tile;
    std::array<uint8_t, PageBufferSize>& reply = PageBuffer[line.QVR];
    tile.Signature = 0;
    tile.JTAGReadID = 0;
    // The page buffer is a member that outlives this call; without clearing it, an old byte could
    // pass for the Ack tested below.
    reply.fill(0);
    // Must come before config.Block() is sent, or the overrides would not reach the programmer.
    if (const QByteArray overrideText = trimmedField(line.text, 3, "#"); !overrideText.isEmpty())
        OverrideConfig(line.QVR, config, overrideText);
    uint8_t error = 0;
    bool answered = false;
    {
        LinkSettingsGuard restore(*Coms);
        // Only raises the timeout: 300 becomes 1000, while 5000 stays. The braces limit the guard,
        // and so the longer wait, to this one exchange.
        if (Coms->Timeout < AutoInitMinTimeoutMs)
            Coms->Timeout = AutoInitMinTimeoutMs;
        answered = Coms->WaitForData(cmd::GO_AUTO_INIT, line.address, config.Block(), reply, -1, error);
    }
    if (!answered) {
        line.message = QStringLiteral("Failed to Go Auto Init");
        if (error == TQVRComs::ErrTimeout)
            line.message += timeoutAdvice(Coms->Timeout);
        return false;
    }
    // Getting a reply is not yet success: the programmer may answer with something other than Ack,
    // which means the mode was not entered.
    if (reply[0] != TQVRComs::Ack) {
        line.message = QStringLiteral("Failed to put into Programming Mode");
        return false;
    }
    line.message = QStringLiteral("In KISP MODE");
    tile.BeenInKISPMode = true;
    reply[0] = 0;
    return true;
}

// Tries the argument in a fixed order: a page number, an existing project file after '#', a
// database field after '@', then a project name after '$'. The first form that fits decides. The
// keyword must be one findKeyword knows, since its result is dereferenced directly.
bool TQVRScript::autoProgLine(ScriptLine& line)
{
    const auto command = static_cast<uint8_t>(findKeyword(line.keyword)->code);
    if (command == cmd::GO_AUTO_INIT) {
        WriteLine(QStringLiteral("Console QDS - GO_AUTO_INIT START"), line.QVR, true);
    } else {
        WriteLine(QStringLiteral("Console QDS - TARGET_AUTOPROG START"), line.QVR, true);
        // Alternates between 1 and 2 on successive starts; any other value, such as 0, goes to 1
        // first.
        line.tile.LogStage = line.tile.LogStage == 1 ? 2 : 1;
    }
    const QByteArray argument = trimmedField(line.text, 2, " ");
    if (argument.isEmpty()) {
        line.message = QStringLiteral("No Project Page Address has been passed, for e.g enter AutoProg 2, "
                                      "to autoprogram project at page 1.");
        return false;
    }
    // A zero from pageArgument means the text is not a usable page number, so the other forms are
    // tried next.
    if (const uint16_t page = pageArgument(argument)) {
        if (page > MaxProjectPage) {
            line.message = QStringLiteral("Invalid Project Page Address has been passed.  Greater than size of Flash");
            return false;
        }
        TriggerScriptUsingChangeEvent(this, line.QVR, QStringLiteral("Project at address ") + QString::fromLatin1(argument));
        return startAutoProgPage(line, command, page, argument);
    }

    if (const QString fileName = existingProjectFile(trimmedField(line.text, 2, "#")); !fileName.isEmpty()) {
        ProjectConfig config;
        if (!loadConfigRecord(line, fileName, trimmedField(line.text, 3, "#"), config))
            return false;
        // The tile takes the device settings before either start is sent, so they stay changed
        // even if that start fails.
        takeDeviceSettings(line.tile, config);
        return command == cmd::GO_AUTO_INIT ? goAutoInitConfig(line, config)
                                            : startAutoProgConfig(line, command, fileName, config);
    }

    QByteArray name;
    // The name comes from the database here. A failed lookup and a blank value are reported
    // separately, and neither reaches the project search.
    if (line.text.contains('@')) {
        const QString field = QString::fromLatin1(trimmedField(line.text, 2, "@"));
        QString value;
        if (!GetWriteData(line.QVR, value, field)) {
            line.message = QStringLiteral("Failed to find Field ") + field + QStringLiteral(" in DB");
            return false;
        }
        if (value.isEmpty()) {
            line.message = QStringLiteral("Autoprog field is BLANK!, failed to get data from db");
            return false;
        }
        name = value.toLatin1();
    } else {
        name = trimmedField(line.text, 2, "$");
    }
    const QString projectName = QString::fromLatin1(name);
    TriggerScriptUsingChangeEvent(this, line.QVR, projectName);
    // The search below works on the programmer's project list, so the list has to be read first.
    if (!readProjectListIfUnread(line))
        return false;
    // Turns the listed header page into the 1-based page to send, with 0 left to mean not found:
    // header page 4 gives 5, and a missing entry gives -1 + 1 = 0.
    const auto page = static_cast<uint16_t>(listedHeaderPage(line.QVR, name).value_or(-1) + 1);
    if (page == 0) {
        WriteLine(QStringLiteral("Console QDS - Error,  Project ") + projectName + QStringLiteral("  not found in programmer"),
                  line.QVR, false);
        line.message = QStringLiteral("The Project '") + projectName
            + QStringLiteral("' cannot be found in the Programmer On-Board Memory Store.");
        return false;
    }
    return startAutoProgPage(line, command, page, name);
}

// Looks up the tile's current signature, in FormatSignature's text form, in the comma-separated
// list given as the line's second word. The signature must have been read beforehand; both callers
// treat an empty result as no match.
QByteArray TQVRScript::projectForSignature(const ScriptLine& line) const
{
    const QList<QByteArray> projects = ReadCommaText(trimmedField(line.text, 2, " "));
    return CommaTextValue(projects, FormatSignature(line.tile.Signature).toLatin1());
}

// Builds a new script line and runs it through ProcessLine. For a project Demo it becomes
// "TargetAutoProg $Demo", whose '$' leads autoProgLine to the search by name. Message and
// stayOnLine are passed on, so the inner line's outcome becomes this line's.
bool TQVRScript::autoProgBySignatureLine(ScriptLine& line)
{
    const QByteArray project = projectForSignature(line);
    if (project.isEmpty()) {
        line.message = QStringLiteral("Invalid Signature read for project");
        return false;
    }
    const QByteArray start = line.keyword == "TARGETAUTOPROGBYSIG" ? "TargetAutoProg $" : "GoImmediateProg $";
    return ProcessLine(line.QVR, start + project, line.message, line.stayOnLine);
}

bool TQVRScript::setProgProjectBySignatureLine(ScriptLine& line)
{
    const QByteArray project = projectForSignature(line);
    if (project.isEmpty()) {
        line.message = QStringLiteral("Invalid Signature read for project");
        return false;
    }
    // The base project's file with the signature's project.
    const QString file = gGetWord(line.tile.BaseProject, 1, QStringLiteral("#")).trimmed();
    line.tile.ProgrammingProject = file + QLatin1Char('#') + QString::fromLatin1(project);
    line.message = QStringLiteral("Set base project to ") + QString::fromLatin1(project);
    return true;
}

// Stores the file name, followed by " #" and the project if a third field is given. SETBASEPROJECT
// writes the base project, any other keyword the programming project. The '#' must stay as
// separator, because setProgProjectBySignatureLine splits the base project there.
bool TQVRScript::setProjectLine(ScriptLine& line)
{
    const QByteArray project = trimmedField(line.text, 3, "#");
    QString value = GetFileName(QString::fromLatin1(trimmedField(line.text, 2, "#")));
    if (!project.isEmpty())
        value += QStringLiteral(" #") + QString::fromLatin1(project);
    (line.keyword == "SETBASEPROJECT" ? line.tile.BaseProject : line.tile.ProgrammingProject) = value;
    return true;
}
