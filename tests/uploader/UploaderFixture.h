#pragma once
// The uploader's form on a simulated bank, its registry and program folder
// in folders of the test's own, every message box recorded.
#include "Bank.h"
#include "Dialogs.h"
#include "Fendrel.h"
#include "ModalWindow.h"
#include "ProjectBuilder.h"
#include "link/QVRCommands.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

// A project as the building tool makes it: a recent tool version, the
// programmer model it was built for and a version.
inline sim::Project makeProject(const std::string& name, uint8_t programmerType, int dataPages = 1,
                                const char* toolVersion = "2.1")
{
    sim::Project project;
    project.name = name;
    project.header.assign(256, 0);
    project.header[40] = 1;
    project.header[41] = 2;
    project.header[42] = 3;
    project.header[43] = 4;
    project.header[119] = programmerType;
    for (size_t i = 0; toolVersion[i] != 0; ++i)
        project.header[239 + i] = static_cast<uint8_t>(toolVersion[i]);
    project.config.assign(138, 0);
    // The third record: no special image.
    project.dataPages.push_back(sim::PageData(256, 0xFF));
    for (int page = 1; page < dataPages; ++page)
        project.dataPages.push_back(sim::PageData(256, static_cast<uint8_t>(page)));
    return project;
}

// Frames that would change a programmer's store or its line rate.
inline int StoreChangingFrames(const sim::Bank& bank)
{
    int frames = 0;
    for (const sim::Frame& frame : bank.frames())
        if (frame.command == cmd::PAGE_WRITE || frame.command == cmd::EEPROM_WRITE
            || frame.command == cmd::CHANGE_BAUD_RATE || frame.command == cmd::RESET_ERRORS)
            ++frames;
    return frames;
}

// Whether the heading lines of a result box (those before its first empty
// line, "Heading:" and tabs, then the value) show their values in one
// column: a message box lays tabs out 80 pixels apart in its font.
inline bool ValuesInOneColumn(const QString& box)
{
    const QFontMetrics metrics(QApplication::font());
    QList<int> columns;
    for (const QString& line : box.split(QLatin1Char('\n'))) {
        if (line.isEmpty())
            break;
        columns << metrics.size(Qt::TextExpandTabs, line.left(line.lastIndexOf(QLatin1Char('\t')) + 1), 80).width();
    }
    return columns.size() > 1 && columns.count(columns.front()) == columns.size();
}

class UploaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", registry.path().toLocal8Bit());
        qputenv("CORVANE_HOME", home.path().toLocal8Bit());
        platform::SetDialogHandler([this](platform::DialogRequest& request) {
            shown.push_back(request.text);
            return (request.buttons & platform::mbYes) != 0 ? answer : platform::mbOK;
        });
    }
    void TearDown() override
    {
        form.reset();
        // The program hangs its engine and ports on the application object;
        // they go now, before a test's simulated bank. A port that closes
        // after the bank frees the pseudo-terminal's number a moment before
        // it drops its lock file, and a test elsewhere given that number
        // would find the device locked.
        application.reset();
        SetModalHandler({});
        platform::SetDialogHandler({});
        qunsetenv("CORVANE_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    // The form as the program makes it, shown once (engine, records, settings).
    TfFendrel& start(const QStringList& arguments)
    {
        form = std::make_unique<TfFendrel>(application.get(), arguments);
        form->FormShow();
        return *form;
    }

    QString writeCollection(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const QString path = home.filePath(QString::fromStdString(name));
        sim::writeFile(path.toStdString(), bytes);
        return path;
    }

    // A manager configuration naming the programmers at these addresses on
    // the port, as the manager hands it to the uploader.
    QString writeProgrammerList(const QString& port, const std::string& addresses)
    {
        const QString path = home.filePath(QStringLiteral("LINE.ZQC"));
        QByteArray text = "[General]\r\nNo of Zorq=" + QByteArray::number(qsizetype(addresses.size())) + "\r\nCOM Port="
            + port.toLatin1() + "\r\n";
        for (size_t i = 0; i < addresses.size(); ++i)
            text += "[Zorq Module " + QByteArray::number(qsizetype(i)) + "]\r\nAddress=" + QByteArray(1, addresses[i]) + "\r\n";
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            ADD_FAILURE() << "cannot write " << path.toStdString();
        return path;
    }

    // Texts of the message boxes shown since the last call.
    QStringList takeShown() { return std::exchange(shown, {}); }

    QTemporaryDir registry;
    QTemporaryDir home;
    QStringList shown;
    // What a Yes/No question is answered with.
    int answer = platform::mbYes;
    std::unique_ptr<QObject> application = std::make_unique<QObject>();
    std::unique_ptr<TfFendrel> form;
};
