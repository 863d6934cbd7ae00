// The --analyse command as the program runs it, in a program that links no widget code.
#include "analysis/AnalyseCommand.h"
#include "ui/CommandLine.h"

#include <cstdio>

int main(int argc, char** argv)
{
    const CommandLine commandLine = ParseCommandLine(ArgumentsOf(argc, argv));
    if (!commandLine.Analyse)
        return 64;
    const AnalyseArguments& a = *commandLine.Analyse;
    return RunAnalyseCommand(
        { a.Path, a.Markers, a.Period, a.Quiet, a.Scan }, argc, argv, stdout, stderr);
}
