// Chooses the program's folder as ChooseDataDir does and prints the choice, one line each for
// Dir, Notice and Error; run as another user by the folder choice test.
#include "app/DataDir.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const DataDirPlaces places { QString::fromLocal8Bit(argv[1]),
        argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString(), QString::fromLocal8Bit(argv[2]),
        QString::fromLocal8Bit(argv[3]) };
    const DataDirChoice choice = ChooseDataDir(places);
    std::printf("%s\n%s\n%s\n", choice.Dir.toUtf8().constData(), choice.Notice.toUtf8().constData(),
        choice.Error.toUtf8().constData());
    return 0;
}
