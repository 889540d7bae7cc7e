// makedemo: the files a demonstration of Mirelo against qvrsim needs, in
// one folder: a project collection, the flash image of the host-driven
// cycle, a new SQLite results database and a production configuration on
// the simulator's port whose odd channels run the demo script and whose
// even ones the host-driven demo script. The scrambled scripts themselves
// come from qsfscramble.
#include "ProjectBuilder.h"
#include "engine/ResultsSchema.h"
#include "files/HexFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <iostream>

namespace {

// A small project: a device, its memory sizes and its write options.
sim::Project demoProject()
{
    sim::PageData config(138, 0);
    config[52] = 5;
    config[84] = 0x80;
    config[85] = 32;
    config[109] = 4;
    return {.name = "Blinky", .config = config};
}

QByteArray configuration(const QString& folder, const QString& port, int channels)
{
    QByteArray text = "[General]\r\nNo of Zorq=" + QByteArray::number(channels) + "\r\nCOM Port=" + port.toLocal8Bit()
        + "\r\nAutoprogram Startup=1\r\nConfirm Shutdown=0\r\nScript Path=" + QDir(folder).filePath(QStringLiteral("Scripts")).toLocal8Bit()
        + "\r\n[DB]\r\nConnection=Provider=SQLite;Data Source=" + QDir(folder).filePath(QStringLiteral("results.db")).toLocal8Bit()
        + "\r\n";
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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);  // the SQL drivers are plug-ins
    if (argc != 4) {
        std::cerr << "usage: makedemo FOLDER PORT CHANNELS\n";
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    const QString port = QFile::decodeName(argv[2]);
    const int channels = QString::fromLocal8Bit(argv[3]).toInt();
    if (channels < 1 || channels > 32) {
        std::cerr << "makedemo: CHANNELS must be 1 to 32\n";
        return 2;
    }
    try {
        QDir().mkpath(QDir(folder).filePath(QStringLiteral("Scripts")));
        sim::writeFile(QDir(folder).filePath(QStringLiteral("Scripts/DEMO.QVC")).toStdString(),
                       sim::collectionFile({demoProject()}));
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
    const QString database = QDir(folder).filePath(QStringLiteral("results.db"));
    QFile::remove(database);
    if (!CreateResultsDatabase(database)) {
        std::cerr << "makedemo: cannot create " << database.toStdString() << '\n';
        return 1;
    }
    const QString config = QDir(folder).filePath(QStringLiteral("DEMO.ZQC"));
    if (!write(config, configuration(folder, port, channels))) {
        std::cerr << "makedemo: cannot write " << config.toStdString() << '\n';
        return 1;
    }
    std::cout << config.toStdString() << '\n';
    return 0;
}
