#pragma once

#include "app/AnalyseArguments.h"
#include "app/AppNames.h"
#include "app/JournalArguments.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// One command-line option as --help shows it.
struct CommandLineOption
{
    QString Names; // "-h, --help"
    QString Argument; // the value's name, empty when the option takes none
    QString Description;
};

// Every option the program knows, in the order --help lists them.
const std::vector<CommandLineOption>& CommandLineOptions();

// What the command line asks for. When Exit is set the program prints Out on stdout and Err
// on stderr and ends with ExitCode before any window or application object exists.
struct CommandLine
{
    bool Exit = false;
    int ExitCode = 0;
    QString Out;
    QString Err;
    QString DataDir; // --data-dir, empty when not given
    // Set by --analyse: the program analyses a recording without a window and ends.
    std::optional<AnalyseArguments> Analyse;
    // Set by --index: the scan folders under it (the data folder when empty) into the journal.
    std::optional<QString> Index;
    // Set by --verify: the scan folders under it (the data folder when empty) checked against
    // their manifests, the chain and the journal.
    std::optional<QString> Verify;
    // Set by --journal: the program prints the journal's scans and ends.
    std::optional<JournalArguments> Journal;
    // Set by --validation: the program writes the agreement report and ends.
    std::optional<ValidationArguments> Validation;
    // Set by --audit: the program prints the audit trail (Since and As of its own) and ends.
    std::optional<JournalArguments> Audit;
};

// Reads the arguments after the program's name. Unknown options, a missing value, an option
// given twice (but --tube, which repeats by design) and stray arguments end with a message on
// stderr and exit status 2.
CommandLine ParseCommandLine(const QStringList& arguments);

// The arguments of main() as text, without the program's name.
QStringList ArgumentsOf(int argc, char** argv);

// "photocolorimeter <version>"
QString VersionText();
