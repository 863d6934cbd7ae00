// Writes one value into a settings file: ini_write_child <path> <section> <key> <value>.
// Exit 0 when written; 1, with the error on standard output, when refused.
#include "ini/IniFile.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    try {
        IniFile(QString::fromLocal8Bit(argv[1]))
            .WriteString(
                QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]));
    } catch (const IniWriteError& e) {
        std::fputs(e.what(), stdout);
        return 1;
    }
    return 0;
}
