/*
 * Reissues the report of a finished scan after its passport is amended or signatures are given.
 * FindFinishedScan locates the section and its first report, FinishedReportInput rebuilds the
 * report's data from the folder and the journal's facts, and IssueReportVersion writes the next
 * numbered PDF and extends the scan's manifest with it. AmendPassport drives the whole sequence:
 * compare, rewrite scan.ini, reread it, issue the version, then record the rows and audit entries
 * together. The version number depends on both the folder and the audit trail, so the names
 * recorded there matter to later calls.
 */
#include "audit/ReportVersions.h"

#include "journal/JournalManifests.h"
#include "manifest/ScanManifest.h"
#include "manifest/StationKey.h"

#include "journal/JournalConnection.h"
#include "journal/JournalQuery.h"
#include "report/ScanRecovery.h"
#include "scan/RecordedBitmap.h"
#include "scan/ScanFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

// An unset temperature becomes an empty string, so PassportChanges can compare it as text like the
// other fields.
QString TemperatureField(const SamplePassport& p)
{
    return p.TemperatureTenths ? TemperatureIniText(*p.TemperatureTenths) : QString();
}

} // namespace

AmendError::AmendError(const QString& text)
    : std::runtime_error(text.toStdString())
{
}

// The constructor stored the text as UTF-8 and this decodes it the same way, so Cyrillic survives
// the trip through std::runtime_error.
QString AmendError::Text() const
{
    return QString::fromStdString(what());
}

FinishedScan FindFinishedScan(const QString& scanDir, const QString& scanId,
    const QDateTime& startedAt, const QString& reportFile)
{
    // Checked first because the paths below are built from the folder's name.
    if (scanDir.isEmpty())
        throw AmendError(QStringLiteral("У сканирования нет папки с записями."));
    FinishedScan scan;
    scan.ScanDir = scanDir;
    scan.Sections = ReadScanIni(scanDir);
    const QUuid id = QUuid::fromString(scanId);
    // An index equal to the section count means "not found yet". Both loops stop on anything else,
    // so a match by id keeps the search by start time from running.
    size_t found = scan.Sections.size();
    for (size_t i = 0; i < scan.Sections.size() && found == scan.Sections.size(); ++i)
        if (!id.isNull() && scan.Sections[i].Id == id)
            found = i;
    // a further tube's row, or a folder written before scans had an id: its start
    for (size_t i = 0; i < scan.Sections.size() && found == scan.Sections.size(); ++i)
        if (startedAt.isValid() && scan.Sections[i].Start == startedAt)
            found = i;
    if (found == scan.Sections.size())
        throw AmendError(QStringLiteral("В «%1» нет записей этого сканирования (scan.ini).")
                             .arg(QFileInfo(scanDir).fileName()));
    scan.Index = found;
    // A running scan is refused before its report is looked for, so the user is told the real
    // reason and not that the report is absent.
    if (!scan.Section().Ended)
        throw AmendError(QStringLiteral("Сканирование ещё не завершено."));
    // A report named by the caller wins if that file stands; otherwise the name is derived from
    // the section's start time. The result is checked once more below, since the derived file may
    // be absent too.
    scan.FirstReport = !reportFile.isEmpty() && QFileInfo(reportFile).isFile()
        ? reportFile
        : scanDir + u'/' + ReportFileName(scan.Section().Start);
    if (!QFileInfo(scan.FirstReport).isFile())
        throw AmendError(QStringLiteral("У сканирования нет отчёта «%1».")
                             .arg(QFileInfo(scan.FirstReport).fileName()));
    return scan;
}

JournalFacts ReadJournalFacts(const QString& sqliteFile, const QString& scanId)
{
    JournalFacts facts;
    // Without a journal the facts stay empty, and FinishedReportInput falls back to the folder's
    // own records.
    if (!QFileInfo::exists(StationJournalPlace(sqliteFile)))
        return facts;
    StationConnection station(sqliteFile);
    facts.Readings = QueryReadings(station.Db(), scanId);
    QSqlQuery query(station.Db());
    query.prepare(QStringLiteral("SELECT elapsed_ms FROM scans WHERE id = ?"));
    query.bindValue(0, scanId);
    // A failed query, an absent row and a NULL all leave ElapsedMs unset, which again means the
    // folder's value is used.
    if (query.exec() && query.next() && !query.value(0).isNull())
        facts.ElapsedMs = query.value(0).toLongLong();
    return facts;
}

ScanReportInput FinishedReportInput(const FinishedScan& scan, const JournalFacts& facts)
{
    const ScanIniSection& s = scan.Section();
    ScanReportInput input;
    input.Description = DescriptionOf(s, scan.ScanDir);
    // The journal's readings are preferred. ReferencesKnown is filled in on the fallback path
    // alone, where the references come from the folder's records.
    if (!facts.Readings.empty())
        input.Readings = facts.Readings;
    else
        input.Readings
            = RecordedReadings(scan.ScanDir, scan.Sections, scan.Index, &input.ReferencesKnown);
    input.TubeReadings.resize(s.Tubes.size());
    // TubeReadings holds the further tubes, so entry 0 belongs to tube 2 and is read from
    // TubeDir(…, 2).
    for (size_t i = 0; i < s.Tubes.size(); ++i) {
        bool known = false;
        try {
            input.TubeReadings[i] = RecordedReadings(
                TubeDir(scan.ScanDir, int(i) + 2), scan.Sections, scan.Index, &known);
        } catch (const std::exception&) {
            // A tube whose records cannot be read keeps an empty list in its place, so the later
            // tubes stay at their own index and the report can still be made.
            input.TubeReadings[i].clear();
        }
    }
    // An end code that is not recognised, or is missing, is reported as a stopped scan.
    input.End = ScanEndOfCode(s.End).value_or(ScanEnd::Stopped);
    // scan.ini keeps whole seconds; the journal the millisecond the first report showed
    input.EndElapsedMs = facts.ElapsedMs.value_or(
        s.ElapsedMs.value_or(input.Readings.empty() ? 0 : input.Readings.back().ElapsedMs));
    input.NormMinutes = s.NormMinutes;
    input.Protocol = DigestProtocol(scan.ScanDir);
    // the finding reading's frame, else the last one's, as the first report showed
    input.PictureIsFinding = EndPointOf(input.Readings, input.Description.Standard).Found;
    // A photo is looked up only if the scan was set to save them. Its file name is rebuilt from
    // the chosen reading's elapsed time and LangeNow, so both must match the values in use when it
    // was saved.
    if (const auto shown = PictureReading(input); shown && input.Description.Records.IsSaveFoto) {
        const ScanReading& r = input.Readings[*shown];
        input.Picture = ReadRecordedBitmap(
            PhotoFilePath(scan.ScanDir, ImageFileName(r.ElapsedMs, r.LangeNow)))
                            .Image;
    }
    // Without a picture there is nothing to call the finding's frame, so the flag is dropped.
    if (input.Picture.isNull())
        input.PictureIsFinding = false;
    return input;
}

QByteArray FileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The file is hashed as a stream rather than loaded whole; a read error part way gives an
    // empty result, not the hash of a part.
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

QString SignatureLine(const GivenSignature& g)
{
    // The texts fill %1 to %3 in one pass, then the version and the hash take %4 and %5 in turn.
    return QStringLiteral("%1: %2, %3 — электронная подпись; отчёт ред. %4, SHA-256 %5")
        .arg(g.Meaning, g.Name, g.At.toString(QStringLiteral("dd.MM.yyyy HH:mm")))
        .arg(g.Version)
        .arg(QString::fromLatin1(g.Sha256));
}

std::vector<GivenSignature> ScanSignatures(const QString& sqliteFile, const QString& scanId)
{
    StationConnection station(sqliteFile);
    QSqlQuery query(station.Db());
    // The ascending order matters beyond display: IssueReportVersion lets a later signature
    // replace an earlier one of the same meaning.
    query.prepare(QStringLiteral("SELECT meaning, full_name, login, at, report_version, "
                                 "report_sha256 FROM signatures WHERE scan_id = ? ORDER BY at"));
    query.bindValue(0, scanId);
    if (!query.exec())
        throw JournalError(JournalErrorText(query.lastError()));
    std::vector<GivenSignature> signatures;
    while (query.next()) {
        // A signature stored without a full name is shown under its login.
        const QString name = query.value(1).toString().isEmpty() ? query.value(2).toString()
                                                                 : query.value(1).toString();
        signatures.push_back({ query.value(0).toString(), name,
            QDateTime::fromString(query.value(3).toString(), Qt::ISODateWithMs),
            query.value(4).toInt(), query.value(5).toString().toLatin1() });
    }
    return signatures;
}

std::map<QString, QString> SignaturesByScan(const QString& sqliteFile)
{
    if (!QFileInfo::exists(StationJournalPlace(sqliteFile)))
        return {};
    StationConnection station(sqliteFile);
    return QuerySignatureTexts(station.Db());
}

// Finds the number from file names in the trail's report entries: a new value ending in " (ред.
// 3).pdf" counts as 3. Names without such an ending are passed over, and the first report counts
// as 1 without any entry.
int RecordedReportVersion(const QString& sqliteFile, const QString& scanId)
{
    AuditFilter filter;
    filter.ScanId = scanId;
    filter.Kind = QString::fromLatin1(kAuditReport);
    int version = 1;
    static const QRegularExpression numbered(QStringLiteral(R"( \(ред\. (\d+)\)\.pdf$)"));
    // The highest number is kept, not the last one, so the result does not depend on the order of
    // the rows.
    for (const AuditRecord& r : ReadAudit(sqliteFile, filter))
        if (const QRegularExpressionMatch m = numbered.match(r.New.toString()); m.hasMatch())
            version = std::max(version, m.captured(1).toInt());
    return version;
}

IssuedVersion IssueReportVersion(const FinishedScan& scan, const JournalFacts& facts,
    int recordedVersion, const QString& revision, const std::vector<GivenSignature>& signatures)
{
    ScanReportInput input = FinishedReportInput(scan, facts);
    IssuedVersion issued;
    // If version 2 is the highest in the folder but the trail recorded 3, the next one is 4.
    // Looking at the folder alone would give number 3 out twice.
    issued.Version = std::max(LastReportVersion(scan.FirstReport), recordedVersion) + 1;
    input.Revision = QStringLiteral("ред. %1: %2").arg(issued.Version).arg(revision);
    for (const GivenSignature& g : signatures) {
        input.Signatures << SignatureLine(g);
        // the line to sign shows the latest signer of its meaning
        const QString on = g.At.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        // Signatures are expected oldest first, since each pass overwrites the name and date. Any
        // meaning other than «Проверил» fills the approval line.
        if (g.Meaning == QStringLiteral("Проверил")) {
            input.ReviewedBy = g.Name;
            input.ReviewedOn = on;
        } else {
            input.ApprovedBy = g.Name;
            input.ApprovedOn = on;
        }
    }
    // The PDF has to be written before the manifest is extended, because the manifest record names
    // that file by its path relative to the scan's folder.
    issued.Path = WriteReportVersion(scan.FirstReport, issued.Version, ReportPdf(input));
    // the version is sealed in the scan's chain, so the folder still verifies with it
    try {
        const ManifestRecord record = ExtendScanManifest(scan.ScanDir, scan.Section().Name,
            { QDir(scan.ScanDir).relativeFilePath(issued.Path) }, input.Revision,
            scan.Section().Id);
        issued.ChainRows = ManifestRows(record);
    } catch (const ManifestError& error) {
        // By now the PDF exists, so the message says that the version was issued and that only its
        // entry in the chain failed.
        throw AmendError(QStringLiteral("«%1» выпущен, но не внесён в цепочку записей: %2")
                             .arg(QFileInfo(issued.Path).fileName(), error.Text()));
    }
    return issued;
}

// Compares field by field and makes one entry per difference, in the order of the table. The
// "паспорт: " prefix in What is cut off again by AmendPassport, so the two must change together.
std::vector<AuditEntry> PassportChanges(const QString& scanId, const SamplePassport& before,
    const QString& noteBefore, const SamplePassport& after, const QString& noteAfter,
    const QString& reason)
{
    const struct
    {
        const char* Field;
        QString Old;
        QString New;
    } fields[] = {
        { "Примечание", noteBefore, noteAfter },
        { "Шифр пробы", before.Id, after.Id },
        { "Партия", before.Batch, after.Batch },
        { "Оператор", before.Operator, after.Operator },
        { "Температура пробы", TemperatureField(before), TemperatureField(after) },
        { "Лаборатория", before.Laboratory, after.Laboratory },
        { "Метод", before.Method, after.Method },
    };
    std::vector<AuditEntry> entries;
    for (const auto& f : fields)
        if (f.Old != f.New)
            entries.push_back({ QString::fromLatin1(kAuditPassport),
                QStringLiteral("паспорт: ") + QString::fromUtf8(f.Field), scanId, f.Old, f.New,
                reason });
    return entries;
}

IssuedVersion AmendPassport(const AuditContext& context, const FinishedScan& scan,
    const QString& scanId, const SamplePassport& passport, const QString& note,
    const QString& reason)
{
    // The reason is checked before anything is written, and its trimmed form is what reaches the
    // entries, the report's head and the trail.
    if (reason.trimmed().isEmpty())
        throw AmendError(QStringLiteral("Укажите причину изменения."));
    const ScanIniSection& s = scan.Section();
    std::vector<AuditEntry> entries
        = PassportChanges(scanId, s.Passport, s.Note, passport, note, reason.trimmed());
    // Equal passports and notes end here with Version 0, before scan.ini is touched.
    if (entries.empty())
        return {};
    // scan.ini is rewritten first and then read again, so the new report is built from what the
    // folder now holds. The copied Index stays in use, which relies on the sections keeping their
    // order.
    WriteScanPassport(scan.ScanDir, s.Name, passport, note);
    FinishedScan amended = scan;
    amended.Sections = ReadScanIni(scan.ScanDir);
    QStringList fields;
    // Leaves the bare field names for the report's head, for example "ред. 3: изменены Партия,
    // Оператор; причина: опечатка".
    for (const AuditEntry& e : entries)
        fields << e.What.mid(QStringLiteral("паспорт: ").size());
    const IssuedVersion issued
        = IssueReportVersion(amended, ReadJournalFacts(context.SqliteFile, scanId),
            RecordedReportVersion(context.SqliteFile, scanId),
            QStringLiteral("изменены %1; причина: %2")
                .arg(fields.join(QStringLiteral(", ")), reason.trimmed()),
            ScanSignatures(context.SqliteFile, scanId));
    // The new file name recorded here is what RecordedReportVersion searches for the number next
    // time; without this entry a removed version would no longer be counted.
    entries.push_back({ QString::fromLatin1(kAuditReport), QStringLiteral("отчёт"), scanId,
        QFileInfo(scan.FirstReport).fileName(), QFileInfo(issued.Path).fileName(),
        reason.trimmed() });
    const auto orNull = [](const QString& text) { return text.isEmpty() ? QVariant() : text; };
    // Carries the id and the amended columns, with cleared passport fields as NULL. The
    // temperature is held in tenths, so 205 is stored as 20.5.
    JournalRow row { QStringLiteral("scans"),
        {
            { QStringLiteral("id"), scanId },
            { QStringLiteral("note"), note },
            { QStringLiteral("sample_id"), orNull(passport.Id) },
            { QStringLiteral("batch"), orNull(passport.Batch) },
            { QStringLiteral("operator"), orNull(passport.Operator) },
            { QStringLiteral("temperature"),
                passport.TemperatureTenths ? QVariant(*passport.TemperatureTenths / 10.0)
                                           : QVariant() },
            { QStringLiteral("laboratory"), orNull(passport.Laboratory) },
            { QStringLiteral("method"), orNull(passport.Method) },
        } };
    std::vector<JournalRow> rows { row };
    rows.insert(rows.end(), issued.ChainRows.begin(), issued.ChainRows.end());
    // The scans row, the manifest's rows and the audit entries go in one call, so the journal does
    // not show the amendment without its reason.
    RecordAudit(context, entries, rows);
    return issued;
}
