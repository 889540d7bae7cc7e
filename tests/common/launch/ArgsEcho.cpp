// A program for the launch tests: writes its working folder and then each
// of its arguments after the first, one a line, into the file the first
// argument names, and exits with the number of arguments it wrote.
#include <fstream>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 255;
    std::ofstream out(argv[1], std::ios::binary);
    char folder[4096] = {};
    out << (getcwd(folder, sizeof folder) ? folder : "?") << '\n';
    for (int i = 2; i < argc; ++i)
        out << argv[i] << '\n';
    return argc - 2;
}
