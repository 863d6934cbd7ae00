/*
 * Measures how far the instrument's end points agree with the eye's over the scans a journal
 * lists. The command reads the listing, filters it into pairs in seconds, and returns 1 with a
 * sentence on err if no pair is left. It then builds a PDF and a CSV from the same pairs, writes
 * both, and only after that prints the bias, the limits and the conclusion. The same choice drives
 * the filter and the scope text, so the report's heading describes the scans it was made from.
 */
#include "journal/Validation.h"

#include "app/AppNames.h"
#include "ini/IniFile.h"
#include "journal/JournalSchema.h"
#include "platform/Console.h"
#include "platform/DurableFile.h"
#include "report/AgreementReport.h"
#include "settings/JournalPlace.h"
#include "settings/SettingsFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace {

// Reads "1,5" and "1.5" both as 1.5. Empty text, text that is no number and a negative value give
// nullopt, which stands for a criterion not set.
std::optional<double> Minutes(const QString& text)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && v >= 0 ? std::optional(v) : std::nullopt;
}

} // namespace

std::vector<AgreementPair> AgreementPairsOf(
    const std::vector<JournalScan>& scans, const ValidationChoice& choice)
{
    // Each column's index is looked up once, at the first call, and then serves every scan's
    // Values.
    static const int eyeColumn = ScanColumn("visual_match_ms");
    static const int ofColumn = ScanColumn("tube_of");
    static const int demoColumn = ScanColumn("demo");
    static const int parallelsColumn = ScanColumn("parallels");
    std::vector<AgreementPair> pairs;
    for (const JournalScan& s : scans) {
        const QVariant& eye = s.Values[size_t(eyeColumn)];
        // a rehearsal on the demo camera is no measurement to validate by
        if (eye.isNull() || !s.LangeInterpolatedMs || s.Values[size_t(demoColumn)].toBool())
            continue;
        // Both bounds are inclusive. A scan without a valid start date passes while no bound is
        // set and drops out as soon as either one is.
        const QDate day = s.StartedAt.date();
        if ((choice.Since.isValid() && (!day.isValid() || day < choice.Since))
            || (choice.Until.isValid() && (!day.isValid() || day > choice.Until)))
            continue;
        if (!choice.Method.trimmed().isEmpty()
            && s.Method.trimmed().compare(choice.Method.trimmed(), Qt::CaseInsensitive) != 0)
            continue;
        // Scans that carry the same tube_of value share a group; a scan with none is grouped under
        // its own Id.
        const QString of = s.Values[size_t(ofColumn)].toString();
        const QString scan = of.isEmpty() ? s.Id : of;
        // the sample's code first, as a lab reads it; the scan keeps apart one code's scans; a
        // scan of parallels has its tubes in order, so many a sample
        QString group = s.SampleId.isEmpty() ? scan : s.SampleId + u' ' + scan;
        // With 2 parallels, tubes 1 and 2 give (Tube - 1) / 2 + 1 = 1 and tubes 3 and 4 give 2, so
        // the suffixes are #1 and #2. The formula counts tubes from 1. A null column reads as 0
        // and adds no suffix.
        const int parallels = s.Values[size_t(parallelsColumn)].toInt();
        if (parallels >= 2)
            group += QStringLiteral(" #%1").arg((s.Tube - 1) / parallels + 1);
        // Both end points are kept in milliseconds; the pair holds seconds, the instrument first
        // and the eye second.
        pairs.push_back(
            { s.Id, group, double(*s.LangeInterpolatedMs) / 1000, eye.toDouble() / 1000 });
    }
    return pairs;
}

AgreementCriteria ReadAgreementCriteria(const QString& iniPath)
{
    IniFile ini(iniPath);
    const QString section = QStringLiteral("Validation");
    return { Minutes(ini.ReadString(section, QStringLiteral("MaxBias"), QString())),
        Minutes(ini.ReadString(section, QStringLiteral("MaxLimits"), QString())) };
}

QString ValidationScope(const ValidationChoice& c)
{
    const auto day = [](const QDate& d) { return d.toString(QStringLiteral("dd.MM.yyyy")); };
    QString scope = c.Since.isValid() && c.Until.isValid()
        ? QStringLiteral("с %1 по %2").arg(day(c.Since), day(c.Until))
        : c.Since.isValid() ? QStringLiteral("с %1").arg(day(c.Since))
        : c.Until.isValid() ? QStringLiteral("по %1").arg(day(c.Until))
                            : QStringLiteral("все сканирования");
    // A method of blanks only counts as none, as it does in the filter of AgreementPairsOf.
    scope += c.Method.trimmed().isEmpty()
        ? QStringLiteral(", любая методика")
        : QStringLiteral(", методика «%1»").arg(c.Method.trimmed());
    return scope;
}

int RunValidationCommand(const ValidationChoice& choice, const QString& output,
    const QString& dataDir, FILE* out, FILE* err)
{
    const JournalSettings settings = ReadJournalSettings(dataDir, ProgramIniPath(dataDir));
    JournalListing listing;
    try {
        listing = ListJournal(settings, {}, ServerFallback::Refuse);
    } catch (const JournalError& error) {
        WriteConsole(err, CommandMessage(error.Text()));
        return 1;
    }
    const std::vector<AgreementPair> pairs = AgreementPairsOf(listing.Scans, choice);
    // Checked before anything is written, so an empty choice leaves an earlier report at the same
    // path as it was.
    if (pairs.empty()) {
        WriteConsole(err,
            CommandMessage(QStringLiteral("в журнале нет сканирований с обеими конечными "
                                          "точками (прибора и глаза): %1.")
                               .arg(ValidationScope(choice))));
        return 1;
    }
    AgreementReportInput input;
    input.Scope = ValidationScope(choice);
    input.Pairs = pairs;
    input.Criteria = ReadAgreementCriteria(ProgramIniPath(dataDir));
    const QFileInfo pdf(output);
    // Only the last suffix is replaced: "a.b.pdf" gets "a.b.csv" in the same folder.
    const QString csv = pdf.dir().filePath(pdf.completeBaseName() + QStringLiteral(".csv"));
    // Both contents are built before the first write. The PDF goes first, so when the CSV fails
    // the new PDF is already in place though the command returns 1.
    for (const auto& [path, bytes] : { std::pair { output, AgreementReportPdf(input) },
             std::pair { csv, AgreementPairsCsv(pairs) } })
        try {
            DurableFile::Replace(path, bytes);
        } catch (const FileFailure& failure) {
            WriteConsole(err,
                CommandMessage(QStringLiteral("отчёт о согласии не записан в «%1»: %2.")
                                   .arg(QDir::toNativeSeparators(path), failure.Cause())));
            return 1;
        }
    const AgreementFigures f = AgreementOf(pairs);
    const QLocale ru(QLocale::Russian);
    QString text = QStringLiteral("Пар: %1; смещение (прибор − глаз): %2 с")
                       .arg(f.Pairs)
                       .arg(ru.toString(f.Bias, 'f', 1));
    // LimitHigh is read on the strength of LimitLow, so the two must be set or unset together.
    if (f.LimitLow)
        text += QStringLiteral("; границы согласия: %1 … %2 с")
                    .arg(ru.toString(*f.LimitLow, 'f', 1), ru.toString(*f.LimitHigh, 'f', 1));
    const QString conclusion = AgreementConclusion(f, input.Criteria);
    if (!conclusion.isEmpty())
        text += QStringLiteral("; заключение: ") + conclusion;
    WriteConsole(out, text + u'\n');
    return 0;
}
