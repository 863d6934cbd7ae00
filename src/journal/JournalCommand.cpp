/*
 * Lists the scans once, then takes one of two routes: with an output path the whole content is
 * built and put in place as a file, otherwise text goes to out in pieces. Exceptions from the
 * journal and from the file are caught here and turned into a message on err and status 1.
 */
#include "journal/JournalCommand.h"

#include "app/AppNames.h"
#include "journal/JournalConnection.h"
#include "journal/JournalExport.h"
#include "journal/JournalQuery.h"
#include "journal/JournalSchema.h"
#include "platform/Console.h"
#include "platform/DurableFile.h"
#include "settings/JournalPlace.h"
#include "settings/SettingsFiles.h"

#include <QDir>

namespace {

// Written in pieces, so a large journal never stands whole in memory twice.
constexpr size_t kRowsPerWrite = 500;

} // namespace

int RunJournalCommand(
    const JournalArguments& arguments, const QString& dataDir, FILE* out, FILE* err)
{
    const JournalSettings settings = ReadJournalSettings(dataDir, ProgramIniPath(dataDir));
    JournalFilter filter;
    filter.From = arguments.Since;
    JournalListing listing;
    try {
        // A script must not take the station's file for the lab's server.
        listing = ListJournal(settings, filter, ServerFallback::Refuse);
    } catch (const JournalError& error) {
        WriteConsole(err, CommandMessage(error.Text()));
        return 1;
    }
    if (!arguments.Output.isEmpty()) {
        try {
            std::vector<JournalResult> results;
            // Only a workbook needs the results, so other formats skip this second read.
            // listing.FromServer sends it to the same source the scans came from.
            if (arguments.As == JournalArguments::Format::Xlsx)
                results = ReadJournalResults(settings, listing.FromServer, listing.Scans);
            // The content is complete before Replace is called, so a journal error leaves an
            // existing output file untouched.
            DurableFile::Replace(
                arguments.Output, JournalFile(listing.Scans, arguments.As, results));
        } catch (const JournalError& error) {
            WriteConsole(err, CommandMessage(error.Text()));
            return 1;
        } catch (const FileFailure& failure) {
            WriteConsole(err,
                CommandMessage(
                    QStringLiteral("журнал не записан в «%1»: %2.")
                        .arg(QDir::toNativeSeparators(arguments.Output), failure.Cause())));
            return 1;
        }
        return 0;
    }
    using F = JournalArguments::Format;
    const F format = arguments.As;
    // The heading waits in text for the first piece, so an empty journal still prints it in either
    // CSV form.
    QString text = format == F::Csv ? JournalCsvHeader()
        : format == F::SheetCsv     ? JournalSheetCsvHeader()
                                    : QString();
    for (size_t i = 0; i < listing.Scans.size(); ++i) {
        const JournalScan& scan = listing.Scans[i];
        text += format == F::Csv    ? JournalCsvRow(scan)
            : format == F::SheetCsv ? JournalSheetCsvRow(scan)
                                    : JournalJsonLine(scan);
        // With 1200 scans this writes after 500 and 1000, and the last 200 go out after the loop.
        if ((i + 1) % kRowsPerWrite == 0) {
            WriteConsole(out, text);
            text.clear();
        }
    }
    if (!text.isEmpty())
        WriteConsole(out, text);
    return 0;
}
