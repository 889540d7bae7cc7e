// Walks Fendrel's wizard against a simulated bank of three programmers,
// through an upload to all of them, and saves a picture of each page, for a
// look by eye:
//
//   fendrelshots FOLDER
//
// The pictures are FOLDER/fendrel-1-welcome.png and onwards. Run under
// Xvfb for the desktop's own style; the offscreen platform will do.
#include "Bank.h"
#include "Dialogs.h"
#include "Fendrel.h"
#include "ProjectBuilder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Builds one project from zero-filled buffers, so a header byte not set below reads as zero. Each
// data page is filled with its own page number, which makes neighbouring pages differ.
sim::Project project(const std::string& name, uint8_t version, int dataPages)
{
    sim::Project made{.name = name, .config = sim::PageData(138, 0), .header = sim::PageData(256, 0)};
    made.header[40] = 1;
    made.header[42] = version;
    const uint8_t built[] = {'P', 14, 3, 0xE9, 0x07, 9, 30, 0};
    std::copy(std::begin(built), std::end(built), made.header.begin() + 131);
    const std::string author = "Line engineering";
    // The 16 characters fill header bytes 54 to 69; the zero fill behind them ends the text.
    std::copy(author.begin(), author.end(), made.header.begin() + 54);
    made.header[119] = ptQVR;
    made.header[239] = '2';
    made.header[240] = '.';
    made.header[241] = '1';
    for (int page = 0; page < dataPages; ++page)
        made.dataPages.push_back(sim::PageData(256, static_cast<uint8_t>(page)));
    return made;
}

}  // namespace

int main(int argc, char** argv)
{
    // Declared ahead of the application and the form, so the folder is removed after both are
    // gone. The two variables must be set before QApplication starts, or the user's own settings
    // could be read or changed.
    QTemporaryDir home;
    qputenv("CORVANE_HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("settings")).toLocal8Bit());
    QApplication application(argc, argv);
    // Checked after QApplication is built because Qt takes its own options, such as -platform
    // offscreen, out of argc and argv. What remains is the program name and the folder.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fendrelshots FOLDER\n");
        return 2;
    }
    const QDir out(QFile::decodeName(argv[1]));
    sim::Bank bank;
    for (char address : {'1', '2', '5'})
        bank.addProgrammer(address);

    const QString collection = home.filePath(QStringLiteral("LINE.QVC"));
    sim::writeFile(collection.toStdString(),
                   sim::collectionFile({project("Blinky", 1, 6), project("Sensor", 2, 40), project("Bootcheck", 3, 3)}));
    const QString config = home.filePath(QStringLiteral("LINE.ZQC"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    // The count must agree with the module sections written next, and their addresses 1, 2 and 5
    // with the programmers added to the bank above.
    file.write("[General]\r\nNo of Zorq=3\r\nCOM Port=" + QByteArray::fromStdString(bank.portPath()) + "\r\n");
    for (const char* module : {"[Zorq Module 0]\r\nAddress=1\r\n", "[Zorq Module 1]\r\nAddress=2\r\n",
                               "[Zorq Module 2]\r\nAddress=5\r\n"})
        file.write(module);
    // Closing flushes the list to disk before the form is given its path.
    file.close();

    QObject owner;
    TfFendrel form(&owner, {config, collection});
    form.show();
    // Pending events are handled first so that the grab shows the page as laid out after the last
    // click. A picture that cannot be saved is reported and the walk goes on, with the exit code
    // still 0.
    const auto save = [&](const char* name) {
        QApplication::processEvents();
        if (!form.grab().save(out.filePath(QStringLiteral("fendrel-%1.png").arg(QLatin1String(name)))))
            std::fprintf(stderr, "fendrelshots: cannot save %s\n", name);
    };
    save("1-welcome");
    form.btnNextClick();
    save("2-connect");
    form.btnNextClick();
    save("3-comms");
    form.btnNextClick();
    // The path is taken from the field's tool tip, not from its visible text.
    form.OpenCollection(form.edCollection->toolTip());
    save("4-collection");
    form.btnNextClick();
    save("5-projects");
    form.btnNextClick();
    save("6-programmers");
    form.btnNextClick();
    save("7-upload");
    // The upload's report box is answered at once and printed.
    platform::SetDialogHandler([](platform::DialogRequest& request) {
        std::fprintf(stderr, "%s\n\n", qPrintable(request.text));
        return int(platform::mbOK);
    });
    form.btnBothClick();
    save("8-finish");
    return 0;
}
