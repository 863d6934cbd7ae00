/*
 * Turns a scan, its tubes, readings and sample results into named column values, and writes such
 * values to the journal's SQL tables. Start values and end values are built separately, so a live
 * scan can insert its row first and complete it later, while WholeScanRows joins both halves for a
 * scan already finished. Where a scan has several tubes, its description is first recast for the
 * tube's own row, and the end values are then computed from that recast copy. The builders only
 * collect untyped values and leave unknown ones null. UpsertRow is where they meet the schema: it
 * checks names, picks insert or update, and binds each value by its column's type.
 */
#include "journal/JournalRows.h"

#include "journal/JournalConnection.h"
#include "journal/JournalSchema.h"
#include "method/MethodResult.h"
#include "report/ScanReport.h"
#include "scan/Lighting.h"
#include "scan/ScanIni.h"
#include "scan/ScanResult.h"
#include "scan/ScanStep.h"
#include "scan/StandardMatch.h"
#include "scan/Verdict.h"

#include <QDir>
#include <QFileInfo>

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

// Empty and missing text both end up as NULL, so a reader of the journal cannot tell a field left
// blank from one never given.
QVariant TextOrNull(const QString& text)
{
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

// Text, Uuid and Timestamp share the default branch because all three are bound as strings in both
// dialects.
QVariant NullOf(JournalType type)
{
    switch (type) {
    case JournalType::Integer:
        return QVariant(QMetaType(QMetaType::Int));
    case JournalType::BigInt:
        return QVariant(QMetaType(QMetaType::LongLong));
    case JournalType::Real:
        return QVariant(QMetaType(QMetaType::Double));
    case JournalType::Boolean:
        return QVariant(QMetaType(QMetaType::Bool));
    default:
        return QVariant(QMetaType(QMetaType::QString));
    }
}

// The value as the column's type binds it: SQLite keeps booleans as integers, PostgreSQL takes
// no integer for a boolean, and a null keeps its type so neither guesses.
QVariant Typed(JournalType type, const QVariant& value, JournalDialect dialect)
{
    if (value.isNull())
        return NullOf(type);
    switch (type) {
    case JournalType::Integer:
        return QVariant(value.toInt());
    case JournalType::BigInt:
        return QVariant(value.toLongLong());
    case JournalType::Real:
        return QVariant(value.toDouble());
    case JournalType::Boolean:
        return dialect == JournalDialect::Postgres ? QVariant(value.toBool())
                                                   : QVariant(value.toBool() ? 1 : 0);
    // A value arrives here either as text already made by JournalTimestamp or as a date-time read
    // back from a server. The latter is moved to local time first, so both are bound in the same
    // text form.
    case JournalType::Timestamp:
        // PostgreSQL hands a timestamptz back as a date-time; the journal writes the text
        if (value.metaType().id() == QMetaType::QDateTime)
            return QVariant(JournalTimestamp(value.toDateTime().toLocalTime()));
        return QVariant(value.toString());
    default:
        return QVariant(value.toString());
    }
}

// The ms argument is evaluated even when known is false, so a caller reading it through an
// optional or from the last reading must guard that expression itself.
QVariant MsOrNull(bool known, int64_t ms)
{
    return known ? QVariant(qlonglong(ms)) : QVariant();
}

// A value as readings.csv writes it, so a scan journalled live and one indexed from its folder
// hold the same figures.
double AsWritten(double value, int decimals)
{
    // Going through text makes the rounding identical to that of a printed figure: 12.3456 with 2
    // decimals becomes "12.35" and then 12.35.
    return QString::number(value, 'f', decimals).toDouble();
}

// The match is exact and case-sensitive. The pointer refers into the given vector, so it is valid
// only as long as that vector is.
const JournalColumn* FindColumn(const std::vector<JournalColumn>& columns, const QString& name)
{
    for (const JournalColumn& column : columns)
        if (name == QLatin1String(column.Name))
            return &column;
    return nullptr;
}

// Tube n's readings: tube 1's are the scan's, tube n's tubes[n - 2]; none where it read none.
const std::vector<ScanReading>& ReadingsOfTube(int tube, const std::vector<ScanReading>& readings,
    const std::vector<std::vector<ScanReading>>& tubes)
{
    // The function returns a reference, so the empty result must outlive the call; a local vector
    // would leave the caller with a dangling one.
    static const std::vector<ScanReading> none;
    if (tube <= 1)
        return readings;
    // Tube 2 is at index 0. With two further tubes, tube 3 reads index 1 and tube 4 gets the empty
    // vector.
    return size_t(tube - 2) < tubes.size() ? tubes[size_t(tube - 2)] : none;
}

} // namespace

QString JournalTimestamp(const QDateTime& local)
{
    const int offset = local.offsetFromUtc();
    // The sign is dropped here and printed separately, so the two-digit fields never receive a
    // negative number. An offset of -12600 s gives 210 minutes, printed as "-03:30".
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
        + QStringLiteral("%1%2:%3")
              .arg(QLatin1Char(offset < 0 ? '-' : '+'))
              .arg(minutes / 60, 2, 10, QLatin1Char('0'))
              .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// A verdict that kVerdictCodes does not list gives an empty string, so a new verdict needs its
// entry there before the journal can tell it apart.
QString VerdictCode(NormVerdict verdict)
{
    for (const VerdictCodeName& c : kVerdictCodes)
        if (c.Verdict == verdict)
            return QString::fromLatin1(c.Code);
    return {};
}

// A version 5 UUID is computed from its namespace and name alone, with nothing random in it. The
// wording "tube %1" is therefore part of the key: changing it would give further tubes new ids,
// and indexing an old scan again would add rows beside the existing ones.
QUuid TubeRowId(const QUuid& scan, int tube)
{
    return tube <= 1 ? scan : QUuid::createUuidV5(scan, QStringLiteral("tube %1").arg(tube));
}

// Pass the scan's own description, not one this function has already returned. For tube 2 and up a
// second pass would derive an id from the derived id, and the row would no longer be found.
ScanDescription TubeRowDescription(const ScanDescription& scan, int tube)
{
    ScanDescription d = scan;
    d.Id = TubeRowId(scan.Id, tube);
    // A tube beyond the list, or one whose code or batch is only spaces, keeps the scan's passport
    // values.
    if (tube >= 2 && size_t(tube - 2) < scan.Tubes.size()) {
        const ExtraTube& given = scan.Tubes[size_t(tube - 2)];
        if (!given.Id.trimmed().isEmpty())
            d.Passport.Id = given.Id.trimmed();
        if (!given.Batch.trimmed().isEmpty())
            d.Passport.Batch = given.Batch.trimmed();
    }
    // The tube's own end point by eye is its row's.
    d.Visual.clear();
    // The lookup goes to the untouched scan, since d.Visual has just been cleared. The match is
    // stored as the copy's first entry, which is why ScanEndValues asks for tube 1 whichever tube
    // the row is for.
    if (const std::optional<VisualMatch> own = VisualMatchOf(scan, tube))
        d.Visual.push_back(own);
    return d;
}

QByteArray TubeProtocolSha256(const QString& scanDir, int tube)
{
    if (scanDir.isEmpty())
        return {};
    const ProtocolDigest digest = DigestProtocol(tube <= 1 ? scanDir : TubeDir(scanDir, tube));
    // Any state other than Read gives an empty digest, which ScanEndValues turns into NULL.
    return digest.Is == ProtocolDigest::State::Read ? digest.Sha256Hex : QByteArray();
}

// Takes the scan's own description and recasts it for the tube itself, unlike ScanEndValues, which
// expects the recast copy. The result holds every column of the scans table marked NOT NULL (id,
// station, started_at, tube), and that is what makes UpsertRow insert the row.
JournalValues ScanStartValues(const ScanDescription& scan, const QString& station, int tube)
{
    const ScanDescription d = TubeRowDescription(scan, tube);
    const SamplePassport& p = d.Passport;
    const ReagentLead lead = LeadOf(d);
    // Optional figures become NULL instead of a misleading zero, and tenths become decimals: a
    // temperature of 205 tenths is stored as 20.5. The tube_of value uses scan.Id because d.Id is
    // already the tube's own row id.
    return {
        { QStringLiteral("id"), IdText(d.Id) },
        { QStringLiteral("station"), station },
        { QStringLiteral("scan_folder"), TextOrNull(d.ScanDir) },
        { QStringLiteral("started_at"), JournalTimestamp(d.Start) },
        { QStringLiteral("period_s"), d.PeriodSeconds },
        { QStringLiteral("note"), d.Note },
        { QStringLiteral("sample_id"), TextOrNull(p.Id) },
        { QStringLiteral("batch"), TextOrNull(p.Batch) },
        { QStringLiteral("operator"), TextOrNull(p.Operator) },
        { QStringLiteral("temperature"),
            p.TemperatureTenths ? QVariant(*p.TemperatureTenths / 10.0) : QVariant() },
        { QStringLiteral("laboratory"), TextOrNull(p.Laboratory) },
        { QStringLiteral("method"), TextOrNull(p.Method) },
        { QStringLiteral("norm_min"), d.NormMinutes > 0 ? QVariant(d.NormMinutes) : QVariant() },
        { QStringLiteral("camera"), TextOrNull(CameraText(d)) },
        { QStringLiteral("demo"), d.Demo },
        { QStringLiteral("analysis_of"), TextOrNull(IdText(d.AnalysisOf)) },
        { QStringLiteral("tube"), std::max(tube, 1) },
        { QStringLiteral("tube_of"), TextOrNull(tube > 1 ? IdText(scan.Id) : QString()) },
        { QStringLiteral("controls"), TextOrNull(d.Controls) },
        { QStringLiteral("os_user"), TextOrNull(d.OsUser) },
        { QStringLiteral("standard_decides"),
            d.Standard.Enabled ? QVariant(d.Standard.Decides) : QVariant() },
        { QStringLiteral("product"), TextOrNull(p.Product) },
        { QStringLiteral("grade"), TextOrNull(p.Grade) },
        { QStringLiteral("protocol_number"), TextOrNull(p.ProtocolNumber) },
        { QStringLiteral("sample_received"), TextOrNull(p.SampleReceived) },
        { QStringLiteral("permanganate"), TextOrNull(p.Permanganate) },
        { QStringLiteral("standard_solution"), TextOrNull(p.StandardSolution) },
        { QStringLiteral("instrument"), TextOrNull(d.Instrument) },
        { QStringLiteral("instrument_valid_until"),
            TextOrNull(d.InstrumentValidUntil.isValid()
                    ? d.InstrumentValidUntil.toString(Qt::ISODate)
                    : QString()) },
        { QStringLiteral("parallels"), d.Parallels > 1 ? QVariant(d.Parallels) : QVariant() },
        { QStringLiteral("reagent_added_at"),
            d.ReagentStamp ? QVariant(JournalTimestamp(*d.ReagentStamp)) : QVariant() },
        { QStringLiteral("reagent_lead_s"),
            lead.Source != LeadSource::None ? QVariant(lead.Tenths / 10.0) : QVariant() },
        { QStringLiteral("thermometer"),
            d.Thermometer ? QVariant(ThermometerIniText(*d.Thermometer)) : QVariant() },
    };
}

// When the controls were not held, the list of changes is ignored and an empty text goes on, so
// the column becomes NULL.
JournalValues ScanEndValues(const ScanDescription& d, ScanEnd how, int64_t elapsedMs,
    const std::vector<ScanReading>& readings, const QByteArray& protocolSha256,
    const std::vector<ControlChange>& controlChanges)
{
    return ScanEndValues(d, ScanEndWord(how), elapsedMs, readings, protocolSha256,
        d.ControlsHeld ? ControlChangesText(controlChanges) : QString());
}

// The description must already be the tube's own, as TubeRowDescription returns it, because the id
// and the match by eye are taken from it unchanged. Station, start time and tube are absent from
// the result, so UpsertRow treats it as an update of a row that already exists.
JournalValues ScanEndValues(const ScanDescription& d, const QString& endWord, int64_t elapsedMs,
    const std::vector<ScanReading>& readings, const QByteArray& protocolSha256,
    const QString& controlsChanged, bool referencesKnown)
{
    // the end point scan.ini and the report give: the standard's match where it decides
    const LangeTime lange = EndPointOf(readings, d.Standard);
    const NormVerdict verdict
        = JudgeVerdict(VerdictBasisOf(readings, lange, d.NormMinutes, d.Demo, true, d.Standard));
    // Without readings or known references both lighting columns are NULL. With them, the largest
    // difference is stored even if the limit was never passed, and only the time of change stays
    // NULL.
    const bool lit = referencesKnown && !readings.empty();
    const LightingChange light
        = lit ? FindLightingChange(readings, d.LightingLimit) : LightingChange {};
    const StandardMatch match
        = d.Standard.Enabled ? FindStandardMatch(readings, d.Standard.Threshold) : StandardMatch {};
    const TemperatureSummary t
        = d.Thermometer ? SummariseTemperatures(readings, *d.Thermometer) : TemperatureSummary {};
    // With no temperatures counted, the minimum, maximum and mean are NULL, so they cannot be
    // mistaken for 0 degrees.
    const auto celsius
        = [&](double v) { return t.Count > 0 ? QVariant(AsWritten(v, 2)) : QVariant(); };
    const std::optional<VisualMatch> eye = VisualMatchOf(d, 1);
    // The id must stay the first entry, because WholeScanRows drops the first element when it
    // joins these values to the start's. Interpolated times are held in tenths of a second and
    // stored in milliseconds: 1234 tenths become 123400.
    JournalValues values {
        { QStringLiteral("id"), IdText(d.Id) },
        { QStringLiteral("ended_by"), TextOrNull(endWord) },
        { QStringLiteral("elapsed_ms"), qlonglong(elapsedMs) },
        { QStringLiteral("readings"), int(readings.size()) },
        { QStringLiteral("last_reading_ms"),
            MsOrNull(!readings.empty(), readings.empty() ? 0 : readings.back().ElapsedMs) },
        { QStringLiteral("lange_ms"), MsOrNull(lange.Found, lange.ReadingMs) },
        { QStringLiteral("lange_interpolated_ms"), MsOrNull(lange.Found, lange.Tenths * 100) },
        { QStringLiteral("verdict"), VerdictCode(verdict) },
        { QStringLiteral("protocol_sha256"), TextOrNull(QString::fromLatin1(protocolSha256)) },
        { QStringLiteral("controls_changed"), TextOrNull(controlsChanged.trimmed()) },
        { QStringLiteral("lighting_changed_ms"), MsOrNull(light.Changed, light.ChangedMs) },
        { QStringLiteral("lighting_delta_e"),
            lit ? QVariant(AsWritten(light.MaxDeltaE, 2)) : QVariant() },
        { QStringLiteral("standard_match_ms"), MsOrNull(match.Found, match.ReadingMs) },
        { QStringLiteral("standard_match_interpolated_ms"),
            MsOrNull(match.Found, match.Tenths * 100) },
        { QStringLiteral("standard_min_delta_e"),
            match.Closest ? QVariant(match.Closest->DeltaE) : QVariant() },
        { QStringLiteral("standard_min_at_ms"),
            MsOrNull(match.Closest.has_value(), match.Closest ? match.Closest->Ms : 0) },
        { QStringLiteral("temperature_min"), celsius(t.Min) },
        { QStringLiteral("temperature_max"), celsius(t.Max) },
        { QStringLiteral("temperature_mean"), celsius(t.Mean) },
        { QStringLiteral("visual_match_ms"),
            MsOrNull(eye.has_value(), eye ? eye->Tenths * 100 : 0) },
    };
    // The column is added only when the corrected rule was chosen; otherwise it is not named at
    // all and an update leaves it untouched. With an end point found, the rule that decided at
    // that reading is recorded. With none found, a single fallback during the scan is enough for
    // raw_fallback.
    if (const CorrectedRule rule = CorrectedRuleOf(readings, d.Standard); rule.Chosen)
        values.push_back({ QStringLiteral("end_point_rule"),
            lange.Found ? (rule.DecidedAt(lange.Index) ? QStringLiteral("corrected")
                                                       : QStringLiteral("raw_fallback"))
                        : (rule.FellBackAt ? QStringLiteral("raw_fallback")
                                           : QStringLiteral("corrected")) });
    return values;
}

std::vector<JournalRow> ScanEndRows(const ScanDescription& d, ScanEnd how, int64_t elapsedMs,
    const std::vector<ScanReading>& readings,
    const std::vector<std::vector<ScanReading>>& tubeReadings,
    const std::vector<ControlChange>& controlChanges)
{
    std::vector<JournalRow> rows;
    // Tubes lists only the further tubes, so two entries there mean rows for tubes 1 to 3.
    for (int tube = 1; tube <= int(d.Tubes.size()) + 1; ++tube) {
        const std::vector<ScanReading>& own = ReadingsOfTube(tube, readings, tubeReadings);
        rows.push_back({ QStringLiteral("scans"),
            ScanEndValues(TubeRowDescription(d, tube), how, elapsedMs, own,
                TubeProtocolSha256(d.ScanDir, tube), controlChanges) });
    }
    // Results are computed from the scan's own description and all the tubes' readings together,
    // since one sample may span several tubes. They follow the scans rows in the list.
    const std::vector<JournalRow> results = ResultRows(d, readings, tubeReadings);
    rows.insert(rows.end(), results.begin(), results.end());
    return rows;
}

std::vector<JournalRow> WholeScanRows(const ScanDescription& d, const QString& station,
    const QString& endWord, int64_t elapsedMs, const std::vector<ScanReading>& readings,
    const QByteArray& protocolSha256, const QString& controlsChanged, bool referencesKnown,
    const std::vector<std::vector<ScanReading>>& tubeReadings)
{
    const QString report = QDir(d.ScanDir).filePath(ReportFileName(d.Start));
    // The empty-folder test matters because QDir treats an empty path as the current directory,
    // where a file of the same name could be taken for this scan's report.
    const bool reported = !d.ScanDir.isEmpty() && QFileInfo(report).isFile();
    std::vector<JournalRow> rows;
    for (int tube = 1; tube <= int(d.Tubes.size()) + 1; ++tube) {
        const std::vector<ScanReading>& own = ReadingsOfTube(tube, readings, tubeReadings);
        const QUuid id = TubeRowId(d.Id, tube);
        JournalValues values = ScanStartValues(d, station, tube);
        // Tube 1's digest comes from the caller, while a further tube's is read from its own
        // folder here.
        const JournalValues end = ScanEndValues(TubeRowDescription(d, tube), endWord, elapsedMs,
            own, tube == 1 ? protocolSha256 : TubeProtocolSha256(d.ScanDir, tube), controlsChanged,
            referencesKnown);
        // Skipping the first element avoids naming id twice in one INSERT, which PostgreSQL
        // rejects. It relies on ScanEndValues putting id first.
        values.insert(values.end(), end.begin() + 1, end.end()); // its id is the start's
        // When there is no report the column is left out, not set to NULL, so indexing the folder
        // again does not erase a path already stored. Every tube's row gets the same report.
        if (reported)
            values.emplace_back(QStringLiteral("report_file"), report);
        rows.push_back({ QStringLiteral("scans"), std::move(values) });
        // Readings are keyed by the tube's row id, so each tube numbers its own from 1 without
        // colliding with another's.
        for (size_t i = 0; i < own.size(); ++i)
            rows.push_back({ QStringLiteral("readings"), ReadingValues(id, int(i) + 1, own[i]) });
    }
    const std::vector<JournalRow> results = ResultRows(d, readings, tubeReadings);
    rows.insert(rows.end(), results.begin(), results.end());
    return rows;
}

std::vector<JournalRow> ResultRows(const ScanDescription& d,
    const std::vector<ScanReading>& readings,
    const std::vector<std::vector<ScanReading>>& tubeReadings)
{
    const MethodProfile method = MethodOf(d);
    // Times are held in tenths of a minute: 87 becomes 8.7, and a missing time becomes NULL.
    const auto minutes = [](const std::optional<int64_t>& tenths) {
        return tenths ? QVariant(*tenths / 10.0) : QVariant();
    };
    std::vector<JournalRow> rows;
    for (const SampleResult& s : ScanResults(d, readings, tubeReadings)) {
        JournalValues v = {
            { QStringLiteral("scan_id"), IdText(d.Id) },
            { QStringLiteral("sample"), s.Tubes.Sample },
            { QStringLiteral("sample_id"), TextOrNull(SampleCode(d, s)) },
            { QStringLiteral("batch"), TextOrNull(SampleBatch(d, s)) },
            { QStringLiteral("method"), TextOrNull(method.Name) },
            { QStringLiteral("product"), TextOrNull(d.Passport.Product) },
            { QStringLiteral("grade"), TextOrNull(d.Passport.Grade) },
            { QStringLiteral("parallels"), std::clamp(d.Parallels, 1, kMaxParallels) },
        };
        // Every time column is written, with NULL for the parallels a sample lacks, so rewriting a
        // result clears times left from an earlier one. The names are built from kMaxParallels, so
        // raising it also needs a matching timeN_min column in ResultColumns, or UpsertRow throws.
        for (size_t i = 0; i < size_t(kMaxParallels); ++i)
            v.emplace_back(QStringLiteral("time%1_min").arg(i + 1),
                minutes(i < s.MinutesTenths.size() ? s.MinutesTenths[i] : std::nullopt));
        // Three outcomes are kept apart: accepted, not accepted, and undecided, which is stored as
        // NULL.
        const std::optional<bool> accepted = SampleAccepted(s);
        // The divergence limit is written only if the method has one and the sample has more than
        // one tube, as a single time has nothing to diverge from. It is stored as text, not as a
        // number.
        const JournalValues rest = {
            { QStringLiteral("mean_min"), minutes(s.MeanMinutesTenths) },
            { QStringLiteral("divergence"), minutes(s.DivergenceTenths) },
            { QStringLiteral("divergence_limit"),
                method.Divergence && s.Tubes.Count > 1
                    ? QVariant(DivergenceLimitText(*method.Divergence))
                    : QVariant() },
            { QStringLiteral("status"), SampleStatusCode(s.Status) },
            { QStringLiteral("accepted"), accepted ? QVariant(*accepted) : QVariant() },
            { QStringLiteral("result_min"), minutes(s.ResultMinutesTenths) },
            { QStringLiteral("verdict"), TextOrNull(s.Verdict) },
            { QStringLiteral("reagent_lead_s"), LeadOf(d).Tenths / 10.0 },
        };
        v.insert(v.end(), rest.begin(), rest.end());
        rows.push_back({ QStringLiteral("results"), std::move(v) });
    }
    return rows;
}

// The id given is that of the tube's row, which differs from the scan's id for tube 2 and up.
// Normalised colours and Lab values are rounded to 2 decimals and the normalised hue to 3, while
// hue and delta_e go in as they are. Without a standard or a temperature those columns are NULL.
JournalValues ReadingValues(const QUuid& scan, int seq, const ScanReading& r)
{
    return {
        { QStringLiteral("scan_id"), IdText(scan) },
        { QStringLiteral("seq"), seq },
        { QStringLiteral("elapsed_ms"), qlonglong(r.ElapsedMs) },
        { QStringLiteral("sample_r"), r.Sample.R },
        { QStringLiteral("sample_g"), r.Sample.G },
        { QStringLiteral("sample_b"), r.Sample.B },
        { QStringLiteral("read_r"), r.SampleRead.R },
        { QStringLiteral("read_g"), r.SampleRead.G },
        { QStringLiteral("read_b"), r.SampleRead.B },
        { QStringLiteral("hue"), r.Hue },
        { QStringLiteral("hue360"), r.Hue360 },
        { QStringLiteral("rg_index"), r.RgIndex },
        { QStringLiteral("white_r"), r.White.R },
        { QStringLiteral("white_g"), r.White.G },
        { QStringLiteral("white_b"), r.White.B },
        { QStringLiteral("black_r"), r.Black.R },
        { QStringLiteral("black_g"), r.Black.G },
        { QStringLiteral("black_b"), r.Black.B },
        { QStringLiteral("lange"), r.LangeNow },
        { QStringLiteral("norm_r"), AsWritten(r.Normalised.R, 2) },
        { QStringLiteral("norm_g"), AsWritten(r.Normalised.G, 2) },
        { QStringLiteral("norm_b"), AsWritten(r.Normalised.B, 2) },
        { QStringLiteral("lab_l"), AsWritten(r.NormalisedLab.L, 2) },
        { QStringLiteral("lab_a"), AsWritten(r.NormalisedLab.A, 2) },
        { QStringLiteral("lab_b"), AsWritten(r.NormalisedLab.B, 2) },
        { QStringLiteral("norm_hue"), AsWritten(r.NormalisedHue, 3) },
        { QStringLiteral("std_r"), r.Standard ? QVariant(int(r.Standard->R)) : QVariant() },
        { QStringLiteral("std_g"), r.Standard ? QVariant(int(r.Standard->G)) : QVariant() },
        { QStringLiteral("std_b"), r.Standard ? QVariant(int(r.Standard->B)) : QVariant() },
        { QStringLiteral("delta_e"), r.DeltaE ? QVariant(*r.DeltaE) : QVariant() },
        { QStringLiteral("temperature_c"),
            r.TemperatureC ? QVariant(*r.TemperatureC) : QVariant() },
    };
}

namespace {

// The reference points into the static table list, so it stays valid after the call. An unknown
// name throws here instead of reaching the database as part of a statement.
const JournalTable& TableNamed(const QString& table)
{
    const JournalTable* found = FindJournalTable(table);
    if (!found)
        throw JournalError(QStringLiteral("В журнале нет таблицы %1.").arg(table));
    return *found;
}

} // namespace

QStringList KeyColumns(const QString& table)
{
    QStringList keys;
    // The order is that of the table's description, and UpsertRow builds its conflict target and
    // WHERE clause in this same order.
    for (const char* name : TableNamed(table).Key)
        keys << QString::fromLatin1(name);
    return keys;
}

const std::vector<JournalColumn>& ColumnsOf(const QString& table)
{
    return TableNamed(table).Columns();
}

// Columns not named in values keep what the stored row holds, so a step may write just what it
// knows. No transaction is opened here: a caller who needs several rows to appear together must
// provide one.
void UpsertRow(QSqlDatabase& db, const QString& table, const JournalValues& values,
    JournalStatements* statements)
{
    // The lookup comes first because a table name cannot be bound as a parameter and is put into
    // the statement's text below.
    const JournalTable& described = TableNamed(table);
    const std::vector<JournalColumn>& columns = described.Columns();
    const QStringList keys = KeyColumns(table);
    const JournalDialect dialect = DialectOf(db);
    QStringList names, marks, updates, where;
    std::vector<size_t> order; // the values in the order of the statement's marks
    for (size_t i = 0; i < values.size(); ++i) {
        const QString& name = values[i].first;
        // names come from the program's own column tables, never from outside
        if (!FindColumn(columns, name))
            throw JournalError(QStringLiteral("В журнале нет столбца %1.").arg(name));
        names << name;
        marks << QStringLiteral("?");
        if (!keys.contains(name))
            updates << QStringLiteral("%1 = excluded.%1").arg(name);
    }
    // a row's completion lacks columns its insert would need: it only updates the row
    bool whole = true;
    // Only the presence of the names counts, not their values: a null given for a NOT NULL column
    // still leads to an insert, which the database then refuses. For scans, the start values name
    // all the required columns and are inserted, while the end values lack station and are turned
    // into an update.
    for (const JournalColumn& column : columns)
        whole = whole && (!column.NotNull || names.contains(QLatin1String(column.Name)));
    QString statement;
    if (whole) {
        statement = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (%4) ")
                        .arg(table, names.join(u", "), marks.join(u", "), keys.join(u", "));
        // With only key columns given there is nothing to set, and a row of an insert-only table
        // must not change, so in both cases an existing row is left as it is and no error is
        // raised.
        statement += updates.isEmpty() || described.InsertOnly
            ? QStringLiteral("DO NOTHING")
            : QStringLiteral("DO UPDATE SET ") + updates.join(u", ");
        for (size_t i = 0; i < values.size(); ++i)
            order.push_back(i);
    } else if (described.InsertOnly) {
        // An incomplete row could only be an update, which an insert-only table does not allow.
        throw JournalError(
            QStringLiteral("Строка таблицы %1 не изменяется, только добавляется.").arg(table));
    } else {
        QStringList sets;
        for (size_t i = 0; i < values.size(); ++i)
            if (!keys.contains(values[i].first)) {
                sets << values[i].first + QStringLiteral(" = ?");
                // Marks are filled by position, so this list must grow in step with the
                // statement's text: first the SET values, then the keys. Given id, ended_by and
                // elapsed_ms, the order becomes 1, 2, 0.
                order.push_back(i);
            }
        for (const QString& key : keys) {
            where << key + QStringLiteral(" = ?");
            for (size_t i = 0; i < values.size(); ++i)
                if (values[i].first == key)
                    order.push_back(i);
        }
        // A missing key leaves fewer values than marks, and a key given twice leaves more. Either
        // would shift or starve the bindings, so the row is refused before any SQL runs.
        if (sets.isEmpty() || order.size() != size_t(sets.size() + where.size()))
            throw JournalError(QStringLiteral("Строке журнала недостаёт ключа."));
        statement = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                        .arg(table, sets.join(u", "), where.join(QStringLiteral(" AND ")));
    }
    QSqlQuery local(db);
    // Indexing the map creates an empty query for a statement not met before. Without a map, the
    // local query serves this one call and is prepared anew each time.
    QSqlQuery* found = statements ? &(*statements)[statement] : &local;
    QSqlQuery& query = *found;
    if (query.lastQuery() != statement) {
        // A default-made query belongs to the application's default connection, so it is replaced
        // by one bound to db before preparing.
        query = QSqlQuery(db);
        if (!query.prepare(statement)) {
            // The reason is copied out before the erase, which destroys the very query it is read
            // from. The failed entry must go, or the next row with this statement could find its
            // text already set and skip the preparation.
            const QString why = JournalErrorText(query.lastError());
            if (statements)
                statements->erase(statement);
            throw JournalError(why);
        }
    }
    for (size_t mark = 0; mark < order.size(); ++mark) {
        const auto& [name, value] = values[order[mark]];
        // The column was found in the first loop, so the lookup cannot return null here. Every
        // mark is bound again for each row, so a reused statement carries nothing over from the
        // last one.
        query.bindValue(int(mark), Typed(FindColumn(columns, name)->Type, value, dialect));
    }
    if (!query.exec()) {
        // A failed execution leaves the prepared statement in the map, ready for the next row.
        throw JournalError(JournalErrorText(query.lastError()));
    }
}
