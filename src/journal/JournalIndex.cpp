#include "journal/JournalIndex.h"

#include "app/AppNames.h"
#include "app/DataDir.h"
#include "journal/JournalConnection.h"
#include "journal/JournalManifests.h"
#include "journal/JournalSync.h"
#include "platform/Console.h"
#include "platform/FileLock.h"
#include "report/ScanRecovery.h"
#include "report/ScanReport.h"
#include "scan/ProtocolFile.h"
#include "scan/ReadingsFile.h"
#include "scan/ScanFolder.h"
#include "scan/ScanIni.h"
#include "scan/ScanResult.h"
#include "scan/ScanStep.h"
#include "scan/TimeText.h"
#include "settings/JournalPlace.h"
#include "settings/SettingsFiles.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The name space of ids made for scans that have none of their own.
const QUuid kIndexNamespace = QUuid::fromString(u"6f1c2f7e-5a3d-4b8e-9c61-2d7a0b4e8f35");

// The same folder and the same word give the same id on each run, which is how a repeated index
// finds its earlier row. The canonical path makes a folder reached through a link count as itself;
// a folder moved elsewhere gets new ids.
QUuid DerivedId(const QString& scanDir, const QString& which)
{
    const QString path = QFileInfo(scanDir).canonicalFilePath();
    return QUuid::createUuidV5(kIndexNamespace, (path + u'\n' + which).toUtf8());
}

// The minute a scan folder's name gives ("yyyy-MM-dd HH-mm"), else the protocol's last write.
QDateTime FolderMinute(const QString& scanDir)
{
    if (const std::optional<QDateTime> named = ParseScanFolderName(QFileInfo(scanDir).fileName()))
        return *named;
    return QFileInfo(ProtocolPath(scanDir)).lastModified();
}

// What a protocol alone cannot say is unknown, NULL in the journal, never 0: the scan's period
// and whether the camera was the demo; of a reading, every value its columns lack (the
// references and what is worked out from them, the sample's channels, hue or index unwritten).
void ForgetUnknown(std::vector<JournalRow>& rows, const RecordChoices& columns, bool readingsKnown)
{
    QStringList unknown { QStringLiteral("period_s"), QStringLiteral("demo") };
    if (!readingsKnown) {
        unknown << QStringLiteral("read_r") << QStringLiteral("read_g") << QStringLiteral("read_b")
                << QStringLiteral("white_r") << QStringLiteral("white_g")
                << QStringLiteral("white_b") << QStringLiteral("black_r")
                << QStringLiteral("black_g") << QStringLiteral("black_b")
                << QStringLiteral("norm_r") << QStringLiteral("norm_g") << QStringLiteral("norm_b")
                << QStringLiteral("lab_l") << QStringLiteral("lab_a") << QStringLiteral("lab_b")
                << QStringLiteral("norm_hue");
        if (!columns.IsSaveR)
            unknown << QStringLiteral("sample_r");
        if (!columns.IsSaveG)
            unknown << QStringLiteral("sample_g");
        if (!columns.IsSaveB)
            unknown << QStringLiteral("sample_b");
        if (!HueKnownFrom(columns))
            unknown << QStringLiteral("hue") << QStringLiteral("hue360");
        if (!columns.IsSaveRG)
            unknown << QStringLiteral("rg_index");
    }
    for (JournalRow& row : rows)
        for (auto& [name, value] : row.Values)
            if (unknown.contains(name))
                value = QVariant();
}

// A folder without scan.ini: its protocol's scans, with what readings.csv adds and the second
// of the start it names.
void ProtocolOnlyRows(const QString& scanDir, const QString& station, const QByteArray& digest,
    std::vector<std::vector<JournalRow>>& scans)
{
    const ProtocolContents protocol = LoadProtocol(ProtocolPath(scanDir));
    std::vector<ReadingsScan> stamped;
    {
        QFile file(ReadingsPath(scanDir));
        if (file.open(QIODevice::ReadOnly))
            stamped = ParseReadings(file.read(kMaxProtocolSize));
    }
    const QDateTime minute = FolderMinute(scanDir);
    for (size_t i = 0; i < protocol.Scans.size(); ++i) {
        std::vector<ScanReading> readings = protocol.Scans[i];
        QDateTime start = minute;
        // the protocol keeps no references; readings.csv does
        bool referencesKnown = false;
        if (auto full = ReadingsOfProtocolScan(scanDir, readings, protocol.ScanColumns[i])) {
            readings = std::move(*full);
            referencesKnown = true;
        }
        // the scan of readings.csv with these rows names the start's second
        for (const ReadingsScan& s : stamped) {
            const QTime at = QTime::fromString(s.Stamp, QStringLiteral("HH-mm-ss"));
            if (at.isValid() && s.Readings.size() == readings.size() && !readings.empty()
                && s.Readings.front().ElapsedMs == readings.front().ElapsedMs
                && at.hour() == minute.time().hour() && at.minute() == minute.time().minute())
                start = QDateTime(minute.date(), at);
        }
        ScanDescription d;
        d.Start = start;
        d.Note = protocol.Note;
        d.Records = protocol.ScanColumns[i];
        d.ScanDir = scanDir;
        d.Id = DerivedId(
            scanDir, QStringLiteral("%1 %2").arg(start.toString(Qt::ISODate)).arg(i + 1));
        const int64_t last = readings.empty() ? 0 : readings.back().ElapsedMs;
        std::vector<JournalRow> rows
            = WholeScanRows(d, station, QString(), last, readings, digest, {}, referencesKnown);
        ForgetUnknown(rows, protocol.ScanColumns[i], referencesKnown);
        scans.push_back(std::move(rows));
    }
}

// Tube n's readings of the section at index, for n from 2, from the tube's own folder. That
// folder's protocol holds only the scans that had tube n, so they are told apart among those.
std::vector<std::vector<ScanReading>> RecordedTubeReadings(
    const QString& scanDir, const std::vector<ScanIniSection>& sections, size_t index)
{
    // The first entry belongs to tube 2, as tube 1 is read from the scan folder itself. A section
    // with no further tubes gives an empty list.
    std::vector<std::vector<ScanReading>> tubes;
    for (size_t n = 2; n <= sections[index].Tubes.size() + 1; ++n) {
        std::vector<ScanIniSection> had;
        size_t at = 0;
        // Tubes leaves out the first tube, hence the + 1. With sections of 1, 3 and 2 tubes and
        // index 2, tube 2 was in the last two sections, so had holds those and at is 1, the scan's
        // position in that tube's own protocol.
        for (size_t i = 0; i < sections.size(); ++i)
            if (sections[i].Tubes.size() + 1 >= n) {
                if (i == index)
                    at = had.size();
                had.push_back(sections[i]);
            }
        bool referencesKnown = false;
        tubes.push_back(RecordedReadings(TubeDir(scanDir, int(n)), had, at, &referencesKnown));
    }
    return tubes;
}

// Each scan of scanDir to each, its rows whole (its row, start and end together, then its
// readings), until each says to stop (false then). What cannot be read is added to problems and
// left out. Each scan's method profile is read from methodsIniPath (none: the built-in profiles
// alone).
bool FolderScans(const QString& scanDir, const QString& station, QStringList* problems,
    const QString& methodsIniPath, const std::function<bool(const QUuid&)>& skip,
    const std::function<bool(const std::vector<JournalRow>&)>& each)
{
    try {
        const ProtocolDigest digest = DigestProtocol(scanDir);
        const QByteArray sha
            = digest.Is == ProtocolDigest::State::Read ? digest.Sha256Hex : QByteArray();
        const std::vector<ScanIniSection> sections = ReadScanIni(scanDir);
        if (sections.empty()) {
            std::vector<std::vector<JournalRow>> scans;
            ProtocolOnlyRows(scanDir, station, sha, scans);
            for (const std::vector<JournalRow>& rows : scans)
                if (!each(rows))
                    return false;
            return true;
        }
        for (size_t i = 0; i < sections.size(); ++i) {
            const ScanIniSection& s = sections[i];
            if (!s.Start.isValid())
                continue;
            ScanDescription d = DescriptionOf(s, scanDir);
            if (d.Id.isNull())
                d.Id = DerivedId(scanDir, s.Name);
            // asked before its method and readings are read, the slow part
            if (skip(d.Id))
                continue;
            // said once however many scans the file's refusal touches
            for (const QString& refusal : FindScanMethod(d, methodsIniPath))
                if (!problems->contains(refusal))
                    problems->push_back(refusal);
            bool referencesKnown = false;
            std::vector<ScanReading> readings;
            try {
                readings = RecordedReadings(scanDir, sections, i, &referencesKnown);
            } catch (const std::exception& e) {
                problems->push_back(QString::fromUtf8(e.what()));
            }
            std::vector<std::vector<ScanReading>> tubes;
            try {
                tubes = RecordedTubeReadings(scanDir, sections, i);
            } catch (const std::exception& e) {
                problems->push_back(QString::fromUtf8(e.what()));
            }
            const int64_t elapsed
                = s.ElapsedMs.value_or(readings.empty() ? 0 : readings.back().ElapsedMs);
            // the light and the standard worked out again from the readings, to the
            // millisecond scan.ini rounds away; the controls' changes only scan.ini keeps
            if (!each(WholeScanRows(d, station, s.End, elapsed, readings, sha, s.ControlsChanged,
                    referencesKnown, tubes)))
                return false;
        }
    } catch (const std::exception& e) {
        problems->push_back(QString::fromUtf8(e.what()));
    }
    return true;
}

// The indexings asked and not completed: a table of the station's file alone, outside the
// journal's tables, made when first needed.
constexpr const char* kPendingTable = "index_pending";

// One spelling of a folder however it was given.
QString PendingPath(const QString& folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

[[noreturn]] void FailPending(const QSqlQuery& query)
{
    throw JournalError(
        JournalSentence(QStringLiteral("Очередь чтения папок сканов в журнал не записана"),
            JournalErrorText(query.lastError())));
}

} // namespace

std::vector<PendingIndex> PendingIndexes(QSqlDatabase& station)
{
    std::vector<PendingIndex> pending;
    if (!station.tables().contains(QLatin1String(kPendingTable)))
        return pending;
    QSqlQuery query(station);
    if (!query.exec(QStringLiteral("SELECT folder, only_new FROM %1 ORDER BY rowid")
                        .arg(QLatin1String(kPendingTable))))
        FailPending(query);
    while (query.next())
        pending.push_back({ query.value(0).toString(), query.value(1).toBool() });
    return pending;
}

void MarkIndexPending(QSqlDatabase& station, const PendingIndex& index)
{
    QSqlQuery query(station);
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (folder TEXT NOT NULL, "
                                   "only_new INTEGER NOT NULL)")
                        .arg(QLatin1String(kPendingTable))))
        FailPending(query);
    query.prepare(QStringLiteral("INSERT INTO %1 (folder, only_new) VALUES (?, ?)")
                      .arg(QLatin1String(kPendingTable)));
    query.addBindValue(PendingPath(index.Folder));
    query.addBindValue(index.OnlyNew ? 1 : 0);
    if (!query.exec())
        FailPending(query);
}

void ClearIndexPending(QSqlDatabase& station, const QString& folder, bool withFoldersUnder)
{
    if (!station.tables().contains(QLatin1String(kPendingTable)))
        return;
    const QString path = PendingPath(folder);
    QSqlQuery query(station);
    query.prepare(QStringLiteral("DELETE FROM %1 WHERE folder = ?%2")
                      .arg(QLatin1String(kPendingTable),
                          withFoldersUnder ? QStringLiteral(" OR substr(folder, 1, length(?)) = ?")
                                           : QString()));
    query.addBindValue(path);
    if (withFoldersUnder) {
        query.addBindValue(path + u'/');
        query.addBindValue(path + u'/');
    }
    if (!query.exec())
        FailPending(query);
}

JournalIndexResult IndexScanFolders(const QString& dir, QSqlDatabase& station,
    const QString& stationName, bool forServer, const std::function<bool()>& interrupted,
    const QString& methodsIniPath, bool onlyNew)
{
    JournalIndexResult result;
    QStringList folders;
    if (IsScanFolder(dir))
        folders << dir;
    // Links are not followed: a folder is read where it lies, once, and a link may lead out of
    // the folder given, to records that are not the lab's to index.
    QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString sub = it.next();
        if (it.fileInfo().isSymLink()) {
            result.Problems << QStringLiteral("«%1» — ссылка на папку; по ссылкам журнал не "
                                              "читает, она пропущена.")
                                   .arg(QDir::toNativeSeparators(sub));
            continue;
        }
        if (IsScanFolder(sub))
            folders << sub;
    }
    folders.sort();
    JournalStatements statements;
    QSqlQuery known(station);
    known.prepare(QStringLiteral("SELECT 1 FROM scans WHERE id = ?"));
    // An analysis's folder holds a protocol and no scan.ini: the analysis journalled it when
    // it wrote it, under an id of its own, which the folder does not keep.
    QSqlQuery analysed(station);
    analysed.prepare(QStringLiteral("SELECT 1 FROM scans WHERE ended_by = ? AND scan_folder IN "
                                    "(?, ?)"));
    for (const QString& folder : folders) {
        if (interrupted && interrupted()) {
            result.Interrupted = true;
            break;
        }
        ++result.Folders;
        if (!QFileInfo(ScanIniPath(folder)).isFile()) {
            analysed.bindValue(0, ScanEndWord(ScanEnd::RecordingEnd));
            analysed.bindValue(1, QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
            analysed.bindValue(2, QFileInfo(folder).canonicalFilePath());
            const bool journalled = analysed.exec() && analysed.next();
            analysed.finish();
            if (journalled) {
                ++result.Scans;
                continue;
            }
        }
        // one scan at a time, each asked about first: a close waits for one scan at most
        const auto isKnown = [&](const QVariant& id) {
            known.bindValue(0, id);
            const bool already = known.exec() && known.next();
            known.finish();
            return already;
        };
        const bool whole = FolderScans(
            folder, stationName, &result.Problems, methodsIniPath,
            [&](const QUuid& id) {
                if (!onlyNew || !isKnown(IdText(id)))
                    return false;
                ++result.Scans;
                return true;
            },
            [&](const std::vector<JournalRow>& rows) {
                if (interrupted && interrupted())
                    return false;
                ++result.Scans;
                const bool already = isKnown(rows.front().Values.front().second);
                if (already && onlyNew)
                    return true;
                WriteStationRows(station, rows, forServer, &statements);
                if (!already)
                    ++result.Added;
                return true;
            });
        if (!whole) {
            result.Interrupted = true;
            break;
        }
    }
    return result;
}

int RunIndexCommand(const QString& dir, const QString& dataDir, FILE* out, FILE* err)
{
    const QString folder = dir.isEmpty() ? dataDir : dir;
    if (!QFileInfo(folder).isDir()) {
        WriteConsole(err,
            CommandMessage(QStringLiteral("«%1» — не папка, в ней нечего читать в журнал.")
                               .arg(QDir::toNativeSeparators(folder))));
        return 2;
    }
    const JournalSettings settings = ReadJournalSettings(dataDir, ProgramIniPath(dataDir));
    if (!settings.Problem.isEmpty())
        WriteConsole(err, CommandMessage(settings.Problem + u'.'));
    std::vector<JournalRow> manifestRows;
    // The data folder's killed scans are finished first, but only while no program holds the
    // folder: a running one may be writing the scan that has no end yet. The lock is let go
    // before the indexing, so a window started meanwhile is refused for a moment only.
    const bool wholeDataDir
        = QFileInfo(folder).canonicalFilePath() == QFileInfo(dataDir).canonicalFilePath();
    if (wholeDataDir) {
        FileLock lock = LockDataDir(dataDir);
        if (lock.Held()) {
            std::vector<QString> errors;
            // The finished scans' manifests go into the journal with their rows.
            SetManifestSetup({ {}, settings.Station, [&manifestRows](const ManifestRecord& r) {
                                  for (JournalRow& row : ManifestRows(r))
                                      manifestRows.push_back(std::move(row));
                              } });
            const std::vector<RecoveredScan> finished = FinishInterruptedScans(dataDir, &errors);
            SetManifestSetup({ {}, settings.Station, {} });
            lock.Release();
            if (!finished.empty())
                WriteConsole(err, CommandMessage(RecoveredScansText(finished)));
            for (const QString& e : errors)
                WriteConsole(err,
                    CommandMessage(
                        QStringLiteral("Прерванное сканирование не завершено: %1").arg(e)));
        }
    }
    const QString name = QStringLiteral("journal-index");
    int status = 0;
    {
        try {
            QSqlDatabase station = OpenStationJournal(settings.SqliteFile, name);
            if (!manifestRows.empty())
                WriteStationRows(station, manifestRows, !settings.Server.isEmpty());
            const JournalIndexResult result = IndexScanFolders(folder, station, settings.Station,
                !settings.Server.isEmpty(), {}, settings.MethodsFile);
            // the data folder read whole: a first indexing the program left unfinished is done
            if (wholeDataDir)
                ClearIndexPending(station, folder, true);
            for (const QString& problem : result.Problems)
                WriteConsole(err, CommandMessage(problem));
            QString sent;
            if (!settings.Server.isEmpty()) {
                const QString serverName = QStringLiteral("journal-index-server");
                JournalStatements statements;
                QSqlDatabase server;
                try {
                    server = OpenServerJournal(settings.Server, serverName);
                    while (SendOutbox(station, server, 200, &statements) > 0) { }
                    sent = QStringLiteral(", отправлено на сервер");
                } catch (const JournalError& error) {
                    WriteConsole(err, CommandMessage(error.Text()));
                    sent = QStringLiteral(", на сервер отправится при следующем запуске");
                }
                if (server.isValid())
                    CloseServerConnection(server, statements);
                QSqlDatabase::removeDatabase(serverName);
            }
            WriteConsole(out,
                QStringLiteral("Папок сканов: %1, сканирований: %2, новых в журнале: %3%4.\n")
                    .arg(result.Folders)
                    .arg(result.Scans)
                    .arg(result.Added)
                    .arg(sent));
            station.close();
        } catch (const JournalError& error) {
            WriteConsole(err, CommandMessage(error.Text()));
            status = 1;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return status;
}

bool JournalWholeScan(const QString& dataDir, const ScanDescription& d, ScanEnd how,
    int64_t elapsedMs, const std::vector<ScanReading>& readings, FILE* err,
    const std::vector<std::vector<ScanReading>>& tubeReadings,
    const std::vector<JournalRow>& moreRows)
{
    const JournalSettings settings = ReadJournalSettings(dataDir, ProgramIniPath(dataDir));
    if (!settings.Problem.isEmpty())
        WriteConsole(err, CommandMessage(settings.Problem + u'.'));
    std::vector<JournalRow> rows = WholeScanRows(d, settings.Station, ScanEndWord(how), elapsedMs,
        readings, TubeProtocolSha256(d.ScanDir, 1), {}, true, tubeReadings);
    rows.insert(rows.end(), moreRows.begin(), moreRows.end());
    const QString name = QStringLiteral("journal-whole-scan");
    bool written = false;
    {
        try {
            QSqlDatabase station = OpenStationJournal(settings.SqliteFile, name);
            WriteStationRows(station, rows, !settings.Server.isEmpty());
            station.close();
            written = true;
        } catch (const JournalError& error) {
            WriteConsole(err, CommandMessage(error.Text()));
        }
    }
    QSqlDatabase::removeDatabase(name);
    return written;
}
