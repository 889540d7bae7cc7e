// qdevlib: makes a device library from plain text, for test data and the
// demo: one LIBRARY line and a DEVICE line per device (DeviceLibraryBuilder.h).
// The header and every record get their checksums and the file is
// scrambled, exactly as the device list undoes it.
#include "DeviceLibraryBuilder.h"
#include "ProjectBuilder.h"
#include "files/UtilsVCL.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: qdevlib plain.txt out.lib\n";
        return 2;
    }
    std::ifstream plain(argv[1]);
    if (!plain) {
        std::cerr << "qdevlib: cannot read " << argv[1] << '\n';
        return 1;
    }
    try {
        sim::writeFile(argv[2], sim::deviceLibraryFile(sim::readDeviceLibrary(plain), ScrambleKey));
    } catch (const std::exception& error) {
        std::cerr << "qdevlib: " << argv[1] << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}
