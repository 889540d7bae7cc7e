// makedemo: the files a demonstration of Mirelo against qvrsim needs, in
// one folder: a project collection, the flash image of the host-driven
// cycle, a new SQLite results database and a production configuration on
// the simulator's port whose odd channels run the demo script and whose
// even ones the host-driven demo script (and whose barcodes come from the
// multiplexer at the address given), and the incremental serial number
// INC1 that the host-driven script writes into each board (in the registry
// store of the settings folder the environment names), and the two demo
// scripts, scrambled as the manager reads them.
#include "ProjectBuilder.h"
#include "engine/ResultsSchema.h"
#include "files/HexFile.h"
#include "files/UtilsVCL.h"
#include "RegistryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <iostream>
#include <utility>

namespace {

// A small project as the project-building tool makes it for the simulated
// programmers: a device, its memory sizes and write options, and a header
// with its version, build date, author, programmer model and tool version.
sim::Project demoProject(const std::string& name, uint8_t version, int dataPages)
{
    sim::PageData config(138, 0);
    config[52] = 5;
    config[84] = 0x80;
    config[85] = 32;
    config[109] = 4;
    sim::PageData header(256, 0);
    const uint8_t versionBytes[] = {1, 0, version, 0};
    std::copy(std::begin(versionBytes), std::end(versionBytes), header.begin() + 40);
    // Build date: "P", day, month, year low byte first, hour, minute, second.
    const uint8_t built[] = {'P', 14, 3, 0xE9, 0x07, 9, 30, 0};
    std::copy(std::begin(built), std::end(built), header.begin() + 131);
    const std::string author = "Line engineering";
    std::copy(author.begin(), author.end(), header.begin() + 54);
    header[119] = 12;  // the simulator's programmers report this model
    const std::string tool = "2.1";
    std::copy(tool.begin(), tool.end(), header.begin() + 239);
    sim::Project project{.name = name, .config = config, .header = header};
    for (int page = 0; page < dataPages; ++page)
        project.dataPages.push_back(sim::PageData(256, static_cast<uint8_t>(page)));
    return project;
}

// One production cycle per board: load the project, wait for the board,
// take the cycle's row, let the programmer auto-program it, record the pass
// and wait for the operator to take the board off. Its collection is the
// one "Upload Project" hands to Fendrel.
const QList<QByteArray> DemoScript = {
    ";QSFHeader|Demo production cycle",
    "SetBaseProject #DEMO.QVC#BLINKY#",
    "ResetQVR",
    "Wait STATE=WAITING",
    "LoadConfig #DEMO.QVC#BLINKY#",
    "TargetSense",
    "Wait STATE=CONNECTED",
    "GetUniqueId",
    "TargetAutoProg 2",
    "Wait STATE=AUTO_PROG_FINISH",
    "SetDB @STATUS=PASS",
    "GoWaitDisconnect",
    "Wait STATE=WAITDISCONNECTION",
};

// The host-driven cycle of the other channels: the host drives the target
// itself: the board's barcode (kept in the cycle's row), programming mode,
// signature, erase, the flash from a HEX file and its verify, a value into
// the EEPROM and its read-back check, the next serial number into the EEPROM
// and, read back, into the cycle's row (the results database's column
// Serial_Number, which the plant adds).
const QList<QByteArray> HostDrivenDemoScript = {
    ";QSFHeader|Demo host-driven cycle",
    "SetBaseProject #DEMO.QVC#BLINKY#",
    "ResetQVR",
    "Wait STATE=WAITING",
    "TargetSense",
    "Wait STATE=CONNECTED",
    "ScanBarcode",
    "GetUniqueId",
    "PutInKISPMode",
    "KISPSignatureRead",
    "TargetErase",
    "Wait State=KELDISP_MODE",
    "KISPFlashWrite 0 0x800 HEXFILE #APP.HEX#",
    "QDSFlashVerify 0 0x800 FILE #APP.HEX#",
    "KISPEepromWrite 0x10 4 DWORD 0x12345678",
    "KISPEepromRead 0x10 4 DWORD =0x12345678",
    "KISPEepromWrite 0x20 4 DWORD #INC1#",
    "KISPEepromRead 0x20 4 DWORD @ProgStatus.Serial_Number |serial number|",
    "SetDB @STATUS=PASS",
    "GoWaitDisconnect",
    "Wait STATE=WAITDISCONNECTION",
};

QByteArray configuration(const QString& folder, const QString& port, int channels, const QByteArray& multiplexer)
{
    QByteArray text = "[General]\r\nNo of Zorq=" + QByteArray::number(channels) + "\r\nCOM Port=" + port.toLocal8Bit()
        + "\r\nAutoprogram Startup=1\r\nConfirm Shutdown=0\r\nScript Path=" + QDir(folder).filePath(QStringLiteral("Scripts")).toLocal8Bit()
        + "\r\n[DB]\r\nConnection=Provider=SQLite;Data Source=" + QDir(folder).filePath(QStringLiteral("results.db")).toLocal8Bit()
        + "\r\n";
    // One multiplexer serves every channel: the first four as the first
    // multiplexer, the others as the second.
    if (!multiplexer.isEmpty())
        text += "[Barcode]\r\nAddress1=" + multiplexer + "\r\nAddress2=" + multiplexer + "\r\n";
    for (int n = 0; n < channels; ++n) {
        text += "[Zorq Module " + QByteArray::number(n) + "]\r\nName=QVR" + QByteArray::number(n + 1) + "\r\nAddress="
            + QByteArray::number(n) + "\r\nScript File=" + (n % 2 == 0 ? "DEMO.QSF" : "KISPDEMO.QSF") + "\r\n";
    }
    return text;
}

bool write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool writeScript(const QString& path, const QList<QByteArray>& lines)
{
    QByteArray scrambled;
    QString message;
    return ScrambleScript(lines, scrambled, message) && write(path, scrambled);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);  // the SQL drivers are plug-ins
    if (argc != 4 && argc != 5) {
        std::cerr << "usage: makedemo FOLDER PORT CHANNELS [MULTIPLEXER]\n";
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    const QString port = QFile::decodeName(argv[2]);
    const int channels = QString::fromLocal8Bit(argv[3]).toInt();
    if (channels < 1 || channels > 32) {
        std::cerr << "makedemo: CHANNELS must be 1 to 32\n";
        return 2;
    }
    const QByteArray multiplexer = argc == 5 ? QByteArray(argv[4]) : QByteArray();
    if (argc == 5 && multiplexer.size() != 1) {
        std::cerr << "makedemo: MULTIPLEXER is the multiplexer's address character\n";
        return 2;
    }
    try {
        QDir().mkpath(QDir(folder).filePath(QStringLiteral("Scripts")));
        sim::writeFile(QDir(folder).filePath(QStringLiteral("Scripts/DEMO.QVC")).toStdString(),
                       sim::collectionFile({demoProject("Blinky", 1, 6), demoProject("Sensor", 2, 12),
                                            demoProject("Bootcheck", 3, 3)}));
    } catch (const std::exception& error) {
        std::cerr << "makedemo: " << error.what() << '\n';
        return 1;
    }
    // Eight flash pages for the host-driven cycle.
    std::vector<uint8_t> image(0x800);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 13 + 7);
    if (!SaveHexFile(QDir(folder).filePath(QStringLiteral("Scripts/APP.HEX")), image, 0)) {
        std::cerr << "makedemo: cannot write the flash image\n";
        return 1;
    }
    for (const auto& [name, lines] : {std::pair{"DEMO.QSF", DemoScript}, std::pair{"KISPDEMO.QSF", HostDrivenDemoScript}}) {
        const QString script = QDir(folder).filePath(QStringLiteral("Scripts/") + QLatin1String(name));
        if (!writeScript(script, lines)) {
            std::cerr << "makedemo: cannot write " << script.toStdString() << '\n';
            return 1;
        }
    }
    const QString database = QDir(folder).filePath(QStringLiteral("results.db"));
    QFile::remove(database);
    if (!CreateResultsDatabase(database)) {
        std::cerr << "makedemo: cannot create " << database.toStdString() << '\n';
        return 1;
    }
    const QString config = QDir(folder).filePath(QStringLiteral("DEMO.ZQC"));
    if (!write(config, configuration(folder, port, channels, multiplexer))) {
        std::cerr << "makedemo: cannot write " << config.toStdString() << '\n';
        return 1;
    }
    // Serial numbers from 1000 up, one for each board.
    platform::RegistryStore incremental(QStringLiteral("Software\\Corvane\\Incremental"));
    const QString serial = QStringLiteral("INC1");
    incremental.WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 1);
    incremental.WriteString(serial, QStringLiteral("Description"), QStringLiteral("Board serial number"));
    incremental.WriteString(serial, QStringLiteral("Current Value"), QStringLiteral("1000"));
    incremental.WriteString(serial, QStringLiteral("Increment"), QStringLiteral("1"));
    incremental.WriteString(serial, QStringLiteral("Max"), QStringLiteral("-1"));
    incremental.WriteString(serial, QStringLiteral("Format"), QStringLiteral("%d"));
    std::cout << config.toStdString() << '\n';
    return 0;
}
