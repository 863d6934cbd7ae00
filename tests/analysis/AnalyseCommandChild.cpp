// The --analyse command as the program runs it, in a program that links no widget code.
#include "analysis/AnalyseCommand.h"
#include "app/CommandLine.h"

#include <cstdio>

int main(int argc, char** argv)
{
    const CommandLine commandLine = ParseCommandLine(ArgumentsOf(argc, argv));
    if (!commandLine.Analyse)
        return 64;
    return RunAnalyseCommand(*commandLine.Analyse, argc, argv, stdout, stderr);
}
