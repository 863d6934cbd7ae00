#include "journal/JournalCommand.h"

#include "app/AppNames.h"
#include "journal/JournalConnection.h"
#include "journal/JournalExport.h"
#include "journal/JournalQuery.h"
#include "journal/JournalSchema.h"
#include "platform/Console.h"
#include "settings/JournalPlace.h"
#include "settings/SettingsFiles.h"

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
    const bool csv = arguments.As == JournalArguments::Format::Csv;
    QString text = csv ? JournalCsvHeader() : QString();
    for (size_t i = 0; i < listing.Scans.size(); ++i) {
        text += csv ? JournalCsvRow(listing.Scans[i]) : JournalJsonLine(listing.Scans[i]);
        if ((i + 1) % kRowsPerWrite == 0) {
            WriteConsole(out, text);
            text.clear();
        }
    }
    if (!text.isEmpty())
        WriteConsole(out, text);
    return 0;
}
