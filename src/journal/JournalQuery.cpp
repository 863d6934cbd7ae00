/*
 * Reads scans, readings, results and signatures back from the station's SQLite file or the
 * PostgreSQL server. ListJournal, ReadJournalReadings and ReadJournalResults open a connection
 * through WithConnection and run the Query functions or their helpers on it. For a listing, the
 * SQL narrows the rows, ScanOfRow decodes them, ScanMatcher makes the final choice, and results
 * and signatures are added afterwards. Rows are read by position, so each select has to list its
 * columns in the order its reader expects. Failures travel as JournalError, which ListJournal may
 * turn into a notice and a fall back to the station file.
 */
#include "journal/JournalQuery.h"

#include "journal/JournalConnection.h"
#include "journal/JournalRows.h"
#include "journal/JournalSchema.h"
#include "platform/RegularFile.h"
#include "scan/ScanIni.h"
#include "scan/Tubes.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace {

// Takes its reason from the query's last error, so call it before the query runs anything else. It
// does not return, which is why callers go straight on after the check.
[[noreturn]] void Fail(const QSqlQuery& query)
{
    throw JournalError(JournalSentence(
        QStringLiteral("Журнал сканирований не прочитан"), JournalErrorText(query.lastError())));
}

// NULL and a value that does not convert both come back as nullopt, while a stored 0 stays a
// value.
std::optional<int64_t> OptionalInt(const QVariant& v)
{
    if (v.isNull())
        return std::nullopt;
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    return ok ? std::optional<int64_t>(n) : std::nullopt;
}

// Expects the query to stand on a row whose select listed ScanColumns() in order; column i of the
// row becomes Values[i].
JournalScan ScanOfRow(const QSqlQuery& query)
{
    // Looked up once, on the first row, and kept for the life of the process. Each name must exist
    // in ScanColumns(): ScanColumn gives -1 for an unknown one, and that would index far outside
    // Values.
    static const int id
        = ScanColumn("id"),
        station = ScanColumn("station"), folder = ScanColumn("scan_folder"),
        started = ScanColumn("started_at"), note = ScanColumn("note"),
        sample = ScanColumn("sample_id"), batch = ScanColumn("batch"), op = ScanColumn("operator"),
        temperature = ScanColumn("temperature"), lab = ScanColumn("laboratory"),
        method = ScanColumn("method"), norm = ScanColumn("norm_min"),
        ended = ScanColumn("ended_by"), elapsed = ScanColumn("elapsed_ms"),
        lange = ScanColumn("lange_ms"), interpolated = ScanColumn("lange_interpolated_ms"),
        verdict = ScanColumn("verdict"), report = ScanColumn("report_file"),
        tube = ScanColumn("tube"), product = ScanColumn("product"), grade = ScanColumn("grade"),
        parallels = ScanColumn("parallels"), tMin = ScanColumn("temperature_min"),
        tMax = ScanColumn("temperature_max"), osUser = ScanColumn("os_user");
    JournalScan s;
    const int count = int(ScanColumns().size());
    s.Values.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        s.Values.push_back(query.value(i));
    const auto text = [&](int i) { return s.Values[size_t(i)].toString(); };
    s.Id = text(id);
    s.Station = text(station);
    s.ScanFolder = text(folder);
    s.StartedAt = StartedAtOf(s.Values[size_t(started)]);
    s.Note = text(note);
    s.SampleId = text(sample);
    s.Batch = text(batch);
    s.Operator = text(op);
    // A reading of 20.3 becomes 203. The limit of 1e6 keeps the tenths within ten million, so they
    // fit int32_t; a NULL, non-numeric or infinite value leaves the field unset.
    if (const QVariant& t = s.Values[size_t(temperature)]; !t.isNull()) {
        bool ok = false;
        const double celsius = t.toDouble(&ok);
        // written as tenths / 10, so the nearest tenth is the one written
        if (ok && std::isfinite(celsius) && std::abs(celsius) < 1e6)
            s.TemperatureTenths = int32_t(std::lround(celsius * 10));
    }
    // Gives the plain double, without rounding to tenths, and nullopt for NULL, text that is no
    // number, infinity or NaN.
    const auto celsius = [&](int i) -> std::optional<double> {
        bool ok = false;
        const double v = s.Values[size_t(i)].toDouble(&ok);
        return !s.Values[size_t(i)].isNull() && ok && std::isfinite(v) ? std::optional(v)
                                                                       : std::nullopt;
    };
    s.TemperatureMin = celsius(tMin);
    s.TemperatureMax = celsius(tMax);
    s.Laboratory = text(lab);
    s.Method = text(method);
    if (const auto n = OptionalInt(s.Values[size_t(norm)]))
        s.NormMin = int32_t(*n);
    s.EndedBy = text(ended);
    s.ElapsedMs = OptionalInt(s.Values[size_t(elapsed)]);
    s.LangeMs = OptionalInt(s.Values[size_t(lange)]);
    s.LangeInterpolatedMs = OptionalInt(s.Values[size_t(interpolated)]);
    s.Verdict = text(verdict);
    s.ReportFile = text(report);
    // A row without a tube number counts as tube 1, the whole of a single-tube scan.
    s.Tube = int32_t(OptionalInt(s.Values[size_t(tube)]).value_or(1));
    s.Product = text(product);
    s.Grade = text(grade);
    // The lower bound of 1 matters for the next step, which divides by this value; NULL also
    // becomes 1.
    s.Parallels = int32_t(std::clamp<int64_t>(
        OptionalInt(s.Values[size_t(parallels)]).value_or(1), 1, int64_t(kMaxTubes)));
    // Tubes are dealt to samples in consecutive groups. With 2 parallels, tubes 1 and 2 give 0/2+1
    // and 1/2+1, both sample 1, and tubes 3 and 4 give sample 2. The max puts a tube number below
    // 1 into sample 1.
    s.Sample = (std::max(s.Tube, 1) - 1) / s.Parallels + 1;
    s.OsUser = text(osUser);
    // Joined by line breaks so that a search word, which holds no white space, cannot match across
    // the end of one field and the start of the next. Folded here once per scan, as ScanMatcher
    // folds its words.
    s.Haystack = QStringList { s.Note, s.SampleId, s.Batch, s.Operator, s.Laboratory, s.Method,
        s.Product, s.Grade, s.Station }
                     .join(u'\n')
                     .toCaseFolded();
    return s;
}

// Each row's sample's result: the results table's row of tube 1's scan and the sample. A journal
// without the table (written before it) leaves them none.
void AddSampleResults(QSqlDatabase& db, std::vector<JournalScan>& scans)
{
    if (scans.empty() || !db.tables().contains(QStringLiteral("results")))
        return;
    static const int tubeOf = ScanColumn("tube_of");
    // Parallel tubes share a key, hence a multimap: four tubes with 2 parallels give two entries
    // for sample 1 and two for sample 2. The pointers lead into scans, which must not grow or be
    // reordered while they are in use.
    std::multimap<std::pair<QString, int>, JournalScan*> bySample;
    for (JournalScan& scan : scans) {
        const QVariant& first = scan.Values[size_t(tubeOf)];
        // A row without tube_of is keyed by its own id. Both sides are lower-cased, so a
        // difference in letter case between the tables does not lose the match.
        const QString scanId = first.isNull() ? scan.Id : first.toString();
        bySample.insert({ { scanId.toLower(), scan.Sample }, &scan });
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT scan_id, sample, result_min, verdict FROM results")))
        Fail(query);
    while (query.next()) {
        const auto key = std::pair { query.value(0).toString().toLower(), query.value(1).toInt() };
        const QVariant result = query.value(2);
        bool number = false;
        const double minutes = result.toDouble(&number);
        // A result whose scan was not listed finds an empty range and is passed over.
        const auto [from, to] = bySample.equal_range(key);
        for (auto it = from; it != to; ++it) {
            // Without a finite number ResultMin stays unset, yet the verdict below is still taken.
            if (!result.isNull() && number && std::isfinite(minutes))
                it->second->ResultMin = minutes;
            it->second->ResultVerdict = query.value(3).toString();
        }
    }
}

// Runs body on a connection of its own and a query on it, removed again afterwards. The query
// goes last, after the connection, also when body throws: a server gone mid-read is not asked to
// free its statement (the session's end frees it there).
template <typename Body>
auto WithConnection(const std::function<QSqlDatabase(const QString&)>& open, Body body)
{
    // A fresh UUID keeps the name unique, so calls on different threads do not replace each
    // other's connection.
    const QString name = QStringLiteral("journal-read-") + QUuid::createUuid().toString();
    std::optional<QSqlQuery> query;
    // Locals are destroyed in reverse order: db first, then this guard, which removes the
    // connection, then the query. Moving a declaration changes that order.
    struct Remove
    {
        QString Name;
        ~Remove() { QSqlDatabase::removeDatabase(Name); }
    } remove { name };
    QSqlDatabase db = open(name);
    query.emplace(db);
    // The result must own its data, because the connection is closed before it is returned. Bodies
    // therefore return vectors of values, not anything tied to the query.
    auto result = body(db, *query);
    db.close();
    db = QSqlDatabase();
    return result;
}

// The server's connection, held by line when given: Qt's driver connects blocking, so a
// connection that can be cut tries the server first.
QSqlDatabase OpenCuttableServer(
    const JournalSettings& settings, const QString& name, ServerLine* line)
{
    // Without a line this goes directly to the blocking open. With one, ServerAnswers is given a
    // callback that reports a cut, and its reason ends up in the error text.
    QString why;
    if (line
        && !ServerAnswers(
            settings.Server, [line] { return line->IsCut(); }, &why))
        throw JournalError(JournalSentence(QStringLiteral("Сервер журнала (%1) недоступен")
                                               .arg(ConnectionStringForDisplay(settings.Server)),
            why));
    return OpenServerJournal(settings.Server, name, line);
}

QString ServerNotice(const JournalError& error)
{
    return QStringLiteral("%1 Показан журнал этой станции.").arg(error.Text());
}

} // namespace

// Compares names exactly, letter case included, by a linear search; callers in this file keep the
// index in a static so that it is not repeated for each row.
int ScanColumn(const char* name)
{
    const auto& columns = ScanColumns();
    for (size_t i = 0; i < columns.size(); ++i)
        if (qstrcmp(columns[i].Name, name) == 0)
            return int(i);
    return -1;
}

std::optional<NormVerdict> VerdictOfCode(const QString& code)
{
    for (const VerdictCodeName& c : kVerdictCodes)
        if (code == QLatin1String(c.Code))
            return c.Verdict;
    return std::nullopt;
}

// Inverts ScanEndWord by trying each listed end. A new ScanEnd value has to be added to this list
// too, or its code reads back as none.
std::optional<ScanEnd> ScanEndOfCode(const QString& code)
{
    for (const ScanEnd end : { ScanEnd::Stopped, ScanEnd::TimeLimit, ScanEnd::Lange,
             ScanEnd::CameraOff, ScanEnd::RecordingEnd, ScanEnd::Shutdown, ScanEnd::Interrupted })
        if (ScanEndWord(end) == code)
            return end;
    return std::nullopt;
}

// Blank text leaves no words, and a filter without words lets every text through.
ScanMatcher::ScanMatcher(const JournalFilter& filter)
    : filter_(filter)
    , words_(filter.Text.toCaseFolded().split(
          QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
{
}

// The verdict is compared exactly, as a code, while method and grade ignore case. A filter set to
// an empty string differs from an unset one: it accepts only rows where that field is empty.
bool ScanMatcher::operator()(const JournalScan& scan) const
{
    if (filter_.Verdict && scan.Verdict != *filter_.Verdict)
        return false;
    if (filter_.Method && scan.Method.compare(*filter_.Method, Qt::CaseInsensitive) != 0)
        return false;
    if (filter_.Grade && scan.Grade.compare(*filter_.Grade, Qt::CaseInsensitive) != 0)
        return false;
    // Both ends are inclusive. A scan whose start cannot be read fails as soon as either end is
    // set, but passes when the range is open on both sides.
    if (filter_.From.isValid() || filter_.To.isValid()) {
        const QDate date = scan.StartedAt.date();
        if (!date.isValid())
            return false;
        if (filter_.From.isValid() && date < filter_.From)
            return false;
        if (filter_.To.isValid() && date > filter_.To)
            return false;
    }
    // Each word may be found in a different field, so an operator's name and a batch number
    // together find that operator's scan of that batch.
    return std::all_of(words_.begin(), words_.end(),
        [&](const QString& word) { return scan.Haystack.contains(word); });
}

QDateTime StartedAtOf(const QVariant& value)
{
    if (value.isNull())
        return {};
    // The value's type tells the databases apart: a ready QDateTime is used as it is, and anything
    // else is parsed as ISO text.
    QDateTime t = value.metaType().id() == QMetaType::QDateTime
        ? value.toDateTime()
        : QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!t.isValid())
        return {};
    // Local time at its offset: the same clock reading, without a zone lookup at every use.
    t = t.toLocalTime();
    // A start at 10:00 in a +03:00 zone keeps 10:00 and a fixed offset of 10800 seconds. The
    // offset is the one valid at that moment, so summer and winter rows may carry different ones.
    return t.toOffsetFromUtc(t.offsetFromUtc());
}

QString JournalValueText(const QVariant& value, JournalType type)
{
    if (value.isNull())
        return {};
    switch (type) {
    case JournalType::Timestamp: {
        // The station's file keeps the text as written, at its own offset; the server's time
        // comes back as a date-time and is said at the reader's. Either way "+HH:MM", never
        // Qt's "Z" for UTC, so both databases read alike.
        if (value.metaType().id() != QMetaType::QDateTime) {
            // Text that does not parse is passed on unchanged, so an export still shows what the
            // row holds.
            const QDateTime written = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
            return written.isValid() ? JournalTimestamp(written) : value.toString();
        }
        return JournalTimestamp(value.toDateTime().toLocalTime());
    }
    case JournalType::Boolean:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case JournalType::Integer:
    case JournalType::BigInt:
        return QString::number(value.toLongLong());
    case JournalType::Real:
        // The shortest digits that read back to the same double: 0.1 stays 0.1, without trailing
        // noise.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case JournalType::Text:
    case JournalType::Uuid:
        break;
    }
    return value.toString();
}

namespace {

std::vector<JournalScan> ScansInto(QSqlDatabase& db, const JournalFilter& filter, QSqlQuery& query)
{
    // The date range and the verdict narrow the rows in the database; the matcher decides, as
    // it does for the window: neither SQLite's LIKE nor PostgreSQL under the C locale folds
    // Cyrillic case. A day's slack either side takes in rows written with another offset.
    QStringList where;
    // Filled in step with where: each condition adds one placeholder and one value, and binding
    // goes by position.
    QVariantList bound;
    const bool pg = DialectOf(db) == JournalDialect::Postgres;
    // PostgreSQL gets a real UTC time. SQLite compares text, and a bare date such as 2024-05-09
    // sorts before any time on that day, so it serves as midnight.
    const auto boundTime = [&](QDate date) -> QVariant {
        if (pg)
            return QDateTime(date, QTime(0, 0), Qt::UTC);
        return date.toString(Qt::ISODate);
    };
    // With From on 10 May the bound is 9 May. With To on 10 May it is 12 May, exclusive: one day
    // to include the 10th itself and one day of slack. The matcher drops the surplus rows.
    if (filter.From.isValid()) {
        where << QStringLiteral("started_at >= ?");
        bound << boundTime(filter.From.addDays(-1));
    }
    if (filter.To.isValid()) {
        where << QStringLiteral("started_at < ?");
        bound << boundTime(filter.To.addDays(2));
    }
    if (filter.Verdict) {
        where << QStringLiteral("verdict = ?");
        bound << *filter.Verdict;
    }
    // The column list has to come from ScanColumns(), since ScanOfRow finds its values by position
    // in it. Only these fixed names enter the statement text; filter values are bound.
    QString statement
        = QStringLiteral("SELECT %1 FROM scans").arg(ColumnNames(ScanColumns()).join(u", "));
    if (!where.isEmpty())
        statement += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // COALESCE gives the tubes of one scan a common sort key, as a row without tube_of uses its
    // own id. Tubes that started together thus stay side by side, in tube order.
    statement += QStringLiteral(" ORDER BY started_at DESC, COALESCE(tube_of, id), tube");
    // Rows are read once, front to back, so the driver need not keep them all for going back. It
    // has to be set before the query is prepared and run.
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        Fail(query);
    for (const QVariant& value : bound)
        query.addBindValue(value);
    if (!query.exec())
        Fail(query);
    const ScanMatcher matches(filter);
    std::vector<JournalScan> scans;
    while (query.next()) {
        JournalScan scan = ScanOfRow(query);
        if (matches(scan))
            scans.push_back(std::move(scan));
    }
    // Has to wait until the loop is done: AddSampleResults keeps pointers to the elements, and a
    // later push_back could move them.
    AddSampleResults(db, scans);
    return scans;
}

// An id without readings gives an empty vector, not an error.
std::vector<ScanReading> ReadingsInto(const QString& scanId, QSqlQuery& query)
{
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral(
            "SELECT elapsed_ms, sample_r, sample_g, sample_b, white_r, white_g, white_b, "
            "black_r, black_g, black_b, hue, hue360, rg_index, lange FROM readings "
            "WHERE scan_id = ? ORDER BY seq")))
        Fail(query);
    query.addBindValue(scanId);
    if (!query.exec())
        Fail(query);
    std::vector<ScanReading> readings;
    // Clamped before the cast, because narrowing would wrap: a stored 256 would turn into 0,
    // whereas here it becomes 255.
    const auto level = [&](int i) { return uint8_t(std::clamp(query.value(i).toInt(), 0, 255)); };
    while (query.next()) {
        // The numbers below are positions in the select list above; adding or moving a column
        // there means renumbering them.
        ScanReading r;
        r.ElapsedMs = query.value(0).toLongLong();
        r.Sample = { level(1), level(2), level(3) };
        r.White = { level(4), level(5), level(6) };
        r.Black = { level(7), level(8), level(9) };
        r.Hue = query.value(10).toDouble();
        r.Hue360 = query.value(11).toInt();
        r.RgIndex = query.value(12).toInt();
        r.LangeNow = query.value(13).toBool();
        readings.push_back(r);
    }
    return readings;
}

} // namespace

// Leaves Signatures empty; only ScansWithSignatures, used by ListJournal, fills them.
std::vector<JournalScan> QueryScans(QSqlDatabase& db, const JournalFilter& filter)
{
    QSqlQuery query(db);
    return ScansInto(db, filter, query);
}

std::vector<ScanReading> QueryReadings(QSqlDatabase& db, const QString& scanId)
{
    QSqlQuery query(db);
    return ReadingsInto(scanId, query);
}

std::map<QString, QString> QuerySignatureTexts(QSqlDatabase& db)
{
    std::map<QString, QString> byScan;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            "SELECT scan_id, meaning, full_name, login FROM signatures ORDER BY at")))
        Fail(query);
    while (query.next()) {
        // The first signature of a scan creates an empty entry here, and later ones are appended
        // to it after a semicolon. ORDER BY at therefore decides the order within the text.
        QString& text = byScan[query.value(0).toString()];
        // An account without a full name is shown by its login.
        const QString name = query.value(2).toString().isEmpty() ? query.value(3).toString()
                                                                 : query.value(2).toString();
        text += (text.isEmpty() ? QString() : QStringLiteral("; "))
            + QStringLiteral("%1: %2").arg(query.value(1).toString(), name);
    }
    return byScan;
}

namespace {

// The scans with their signatures; a role the signatures are not granted to still lists them.
std::vector<JournalScan> ScansWithSignatures(
    QSqlDatabase& db, const JournalFilter& filter, QSqlQuery& query)
{
    std::vector<JournalScan> scans = ScansInto(db, filter, query);
    // The scans are already complete at this point, so a JournalError while reading signatures
    // leaves that column empty and keeps the list.
    try {
        const std::map<QString, QString> signatures = QuerySignatureTexts(db);
        for (JournalScan& scan : scans)
            if (const auto found = signatures.find(scan.Id); found != signatures.end())
                scan.Signatures = found->second;
    } catch (const JournalError&) {
    }
    return scans;
}

} // namespace

// Reads the whole results table, groups it by scan in memory and then walks the given scans, so
// the output follows their order while ORDER BY keeps each scan's samples in sequence.
std::vector<JournalResult> QueryResults(QSqlDatabase& db, const std::vector<JournalScan>& scans)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT %1 FROM results ORDER BY scan_id, sample")
                        .arg(ColumnNames(ResultColumns()).join(u", "))))
        Fail(query);
    // Keyed by QUuid and not by text, so letter case and braces in the ids make no difference.
    std::map<QUuid, std::vector<std::vector<QVariant>>> byScan;
    const int count = int(ResultColumns().size());
    while (query.next()) {
        std::vector<QVariant> values;
        for (int i = 0; i < count; ++i)
            values.push_back(query.value(i));
        // The first of ResultColumns() has to be the scan id. Reading it in the same statement as
        // the move is fine: the key is worked out before push_back takes the row.
        byScan[QUuid::fromString(values.front().toString())].push_back(std::move(values));
    }
    std::vector<JournalResult> results;
    for (const JournalScan& scan : scans) {
        // Results are filed under tube 1's id, so the other tubes are skipped and each result
        // appears once, not once per tube.
        if (scan.Tube != 1)
            continue;
        const auto found = byScan.find(QUuid::fromString(scan.Id));
        if (found == byScan.end())
            continue;
        // The rows are moved out of the map, which relies on a scan id occurring only once among
        // the tube 1 scans.
        for (std::vector<QVariant>& values : found->second)
            results.push_back({ std::move(values), scan.StartedAt });
    }
    return results;
}

std::vector<JournalResult> ReadJournalResults(
    const JournalSettings& settings, bool fromServer, const std::vector<JournalScan>& scans)
{
    // Only a missing file ends here with no results; whatever else Probe finds goes on to the open
    // below.
    if (!fromServer
        && RegularFile::Probe(StationJournalPlace(settings.SqliteFile), nullptr, false)
            == RegularFile::Kind::Missing)
        return {};
    return WithConnection(
        [&](const QString& name) {
            return fromServer ? OpenServerJournal(settings.Server, name)
                              : OpenStationJournal(settings.SqliteFile, name);
        },
        [&](QSqlDatabase& db, QSqlQuery&) { return QueryResults(db, scans); });
}

// Tries the server first and returns at once when it succeeds. A settings problem or a server
// error either throws, under Refuse, or leaves a notice and continues to the station file.
JournalListing ListJournal(const JournalSettings& settings, const JournalFilter& filter,
    ServerFallback fallback, ServerLine* line)
{
    JournalListing listing;
    // Settings that could not be taken rule out the server attempt altogether, even if a server
    // name is present.
    if (!settings.Problem.isEmpty()) {
        const JournalError problem(settings.Problem + u'.');
        if (fallback == ServerFallback::Refuse)
            throw problem;
        listing.Notice = ServerNotice(problem);
    } else if (!settings.Server.isEmpty()) {
        try {
            listing.Scans = WithConnection(
                [&](const QString& name) { return OpenCuttableServer(settings, name, line); },
                [&](QSqlDatabase& db, QSqlQuery& query) {
                    std::vector<JournalScan> scans;
                    try {
                        scans = ScansWithSignatures(db, filter, query);
                    } catch (...) {
                        // Released on both the failing and the normal path, before WithConnection
                        // closes the connection, so the line no longer holds a socket that is
                        // about to go.
                        if (line)
                            line->Release();
                        throw;
                    }
                    if (line)
                        line->Release();
                    return scans;
                });
            // Set only after the whole read succeeded. An error before this leaves Scans empty and
            // FromServer false, ready for the station file's rows.
            listing.FromServer = true;
            return listing;
        } catch (const JournalError& error) {
            if (fallback == ServerFallback::Refuse)
                throw;
            listing.Notice = ServerNotice(error);
        }
    }
    // a journal of an earlier version still in the data folder counts; a link is refused there
    if (RegularFile::Probe(StationJournalPlace(settings.SqliteFile), nullptr, false)
        == RegularFile::Kind::Missing)
        return listing;
    listing.Scans = WithConnection(
        [&](const QString& name) { return OpenStationJournal(settings.SqliteFile, name); },
        [&](QSqlDatabase& db, QSqlQuery& query) { return ScansWithSignatures(db, filter, query); });
    return listing;
}

std::vector<ScanReading> ReadJournalReadings(
    const JournalSettings& settings, bool fromServer, const QString& scanId, ServerLine* line)
{
    return WithConnection(
        [&](const QString& name) {
            return fromServer ? OpenCuttableServer(settings, name, line)
                              : OpenStationJournal(settings.SqliteFile, name);
        },
        [&](QSqlDatabase&, QSqlQuery& query) {
            // the line lets go of the socket before the connection closes it
            struct Release
            {
                // Null for the station file, whose connection never used the line. The destructor
                // runs once the readings are built, or when reading throws, and in both cases
                // before WithConnection's cleanup.
                ServerLine* Line;
                ~Release()
                {
                    if (Line)
                        Line->Release();
                }
            } release { fromServer ? line : nullptr };
            return ReadingsInto(scanId, query);
        });
}
