// qsfscramble: makes a script file from a plain script, for test data and
// demo scripts. The plain lines get their checksum line appended and the
// whole text is scrambled, exactly as the script readers undo it.
#include "files/UtilsVCL.h"

#include <QFile>
#include <QSaveFile>

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: qsfscramble plain.txt out.QSF\n";
        return 2;
    }
    QFile plain(QFile::decodeName(argv[1]));
    if (!plain.open(QIODevice::ReadOnly)) {
        std::cerr << "qsfscramble: cannot read " << argv[1] << ": " << plain.errorString().toStdString() << '\n';
        return 1;
    }
    QByteArray scrambled;
    QString message;
    if (!ScrambleScript(SplitLines(plain.readAll()), scrambled, message)) {
        std::cerr << "qsfscramble: " << argv[1] << ": " << message.toStdString() << '\n';
        return 1;
    }
    QSaveFile out(QFile::decodeName(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(scrambled) != scrambled.size() || !out.commit()) {
        std::cerr << "qsfscramble: cannot write " << argv[2] << ": " << out.errorString().toStdString() << '\n';
        return 1;
    }
    return 0;
}
