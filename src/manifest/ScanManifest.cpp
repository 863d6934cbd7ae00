/*
 * Writes, reads and chains the signed manifests that record what a scan left in its folder.
 * Writing takes the chain's lock, reads the chain's head, signs a JSON object that links to it,
 * saves the manifest and then moves the head on to it. Reading rebuilds the signed bytes from the
 * parsed JSON, so writer and reader must keep to the same compact form. The chain is kept per
 * parent folder of the scan folders, its head in a small file of the station's configuration.
 * Other functions list a folder's files and find the parts that its manifests do not cover yet.
 */
#include "manifest/ScanManifest.h"

#include "manifest/StationKey.h"
#include "platform/DurableFile.h"
#include "platform/FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>
#include <map>

namespace {

// Written into each manifest and the one value ParseManifest accepts, so a raised number makes the
// manifests already on disk unreadable here.
constexpr int kFormat = 1;

// Guards the setup below. Both accessors hold it just for a copy or a move, so no manifest is
// written and no callback runs under it.
QMutex setupMutex;
ManifestSetup& Setup()
{
    static ManifestSetup setup;
    return setup;
}

QString Absolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// fromHex skips characters that are not hex digits, so the text's length is checked as well: for
// 32 bytes it must be exactly 64 characters, all of them digits. Anything else gives an empty
// array, which callers take as missing.
QByteArray FromHex(const QJsonValue& value, qsizetype size)
{
    const QByteArray bytes = QByteArray::fromHex(value.toString().toLatin1());
    return bytes.size() == size && value.toString().size() == 2 * size ? bytes : QByteArray();
}

// Turns a path of any length into a file name of 32 hex digits, from the first 16 bytes of its
// digest. Callers pass the path through Absolute first, since another spelling of the same folder
// would name another chain.
QString ChainFileStem(const QString& chainFolder)
{
    return Hex(Sha256Of(chainFolder.toUtf8()).left(16));
}

QString ChainsDir(const QString& configDir)
{
    return (configDir.isEmpty() ? StationConfigDir() : configDir) + QStringLiteral("/chains");
}

QJsonObject LinkObject(const ManifestLink& link)
{
    return { { QStringLiteral("sha256"), Hex(link.Sha256) },
        { QStringLiteral("folder"), link.Folder }, { QStringLiteral("file"), link.File },
        { QStringLiteral("scan"), link.Scan } };
}

// Reads what LinkObject writes, both in a manifest's "previous" and in a head file, whose further
// keys are ignored. Only the digest is required. The JSON null that a chain's first manifest
// carries gives nullopt.
std::optional<ManifestLink> LinkOf(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    ManifestLink link { FromHex(o.value(QStringLiteral("sha256")), 32),
        o.value(QStringLiteral("folder")).toString(), o.value(QStringLiteral("file")).toString(),
        o.value(QStringLiteral("scan")).toString() };
    if (link.Sha256.isEmpty())
        return std::nullopt;
    return link;
}

QString StationName(const ManifestSetup& setup)
{
    return setup.Station.isEmpty() ? QSysInfo::machineHostName() : setup.Station;
}

} // namespace

// Accepts "manifest.json" and numbered ones such as "manifest (2).json", in lower case only. A
// folder can hold several, one for each scan or amendment.
bool IsManifestFileName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^manifest( \\([0-9]+\\))?\\.json$"));
    return pattern.match(name).hasMatch();
}

// Gives nullopt for a manifest that cannot be used as a whole. The signature is not checked here,
// so a parsed manifest may still fail ManifestSignatureValid.
std::optional<Manifest> ParseManifest(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QJsonObject o = document.object();
    if (o.value(QStringLiteral("format")).toInt() != kFormat)
        return std::nullopt;
    Manifest m;
    m.Signature = FromHex(o.value(QStringLiteral("signature")), 64);
    // The signature covers the object without itself, in compact form. QJsonObject keeps its keys
    // sorted, so the file's indentation and key order do not alter these bytes. Keys unknown to
    // this code stay in and remain covered.
    o.remove(QStringLiteral("signature"));
    m.Signed = QJsonDocument(o).toJson(QJsonDocument::Compact);
    m.Kind = o.value(QStringLiteral("kind")).toString();
    m.What = o.value(QStringLiteral("what")).toString();
    m.Station = o.value(QStringLiteral("station")).toString();
    m.PublicKey = FromHex(o.value(QStringLiteral("public_key")), 32);
    m.Folder = o.value(QStringLiteral("folder")).toString();
    m.Scan = o.value(QStringLiteral("scan")).toString();
    m.ScanId = QUuid::fromString(o.value(QStringLiteral("scan_id")).toString());
    m.Written = QDateTime::fromString(o.value(QStringLiteral("written")).toString(), Qt::ISODate);
    m.ScanIni = o.value(QStringLiteral("scan_ini")).toString();
    m.Previous = LinkOf(o.value(QStringLiteral("previous")));
    // JSON numbers are doubles, exact for whole numbers up to 2^53. A missing sequence reads as 0
    // and is refused just below.
    m.Sequence = qint64(o.value(QStringLiteral("sequence")).toDouble());
    if (!o.value(QStringLiteral("files")).isArray() || m.Folder.isEmpty() || m.Sequence < 1)
        return std::nullopt;
    // One bad entry refuses the whole manifest rather than being dropped, so a reader does not get
    // a shortened list. The test for ".." looks at whole path parts: "a/../b" is refused, "a..b"
    // is not.
    for (const QJsonValue& v : o.value(QStringLiteral("files")).toArray()) {
        const QJsonObject f = v.toObject();
        ManifestFile file { f.value(QStringLiteral("path")).toString(),
            qint64(f.value(QStringLiteral("offset")).toDouble()),
            qint64(f.value(QStringLiteral("size")).toDouble()),
            FromHex(f.value(QStringLiteral("sha256")), 32) };
        // A path out of its folder is no file of the scan's.
        if (file.Path.isEmpty() || file.Path.startsWith(u'/') || file.Path.contains(u'\\')
            || file.Path.split(u'/').contains(QStringLiteral("..")) || file.Sha256.isEmpty()
            || file.Offset < 0 || file.Size < 0)
            return std::nullopt;
        m.Files.push_back(std::move(file));
    }
    return m;
}

// Proves only that the holder of the key named in the manifest signed it. Whether that key is a
// station's own is for the caller to compare.
bool ManifestSignatureValid(const Manifest& manifest)
{
    return SignatureValid(manifest.Signed, manifest.Signature, manifest.PublicKey);
}

void SetManifestSetup(ManifestSetup setup)
{
    const QMutexLocker hold(&setupMutex);
    Setup() = std::move(setup);
}

// Returns a copy, so a writer works with one setup to the end even if another thread sets a new
// one meanwhile.
ManifestSetup CurrentManifestSetup()
{
    const QMutexLocker hold(&setupMutex);
    return Setup();
}

// Returns the section's bytes as they stand, from its header to the next header or the end, with
// trailing blanks cut. For "a", the text "[A]\nx=1\n\n[B]" gives "[A]\nx=1". Comments and key
// order are part of the result, so a change to them shows. The first section of that name is
// taken, and an absent one gives an empty array.
QByteArray ScanIniSectionText(const QByteArray& scanIni, const QString& section)
{
    const QByteArray header = '[' + section.toUtf8().toLower() + ']';
    qsizetype at = 0;
    qsizetype start = -1;
    while (at < scanIni.size()) {
        // A last line without a newline ends at the end of the data, so at still moves forward and
        // the loop ends.
        qsizetype end = scanIni.indexOf('\n', at);
        end = end < 0 ? scanIni.size() : end + 1;
        const QByteArray line = scanIni.mid(at, end - at).trimmed();
        if (line.startsWith('[')) {
            if (start >= 0)
                break;
            if (line.toLower() == header)
                start = at;
        }
        at = end;
    }
    if (start < 0)
        return {};
    // The blank lines before a later scan's section are not this one's.
    QByteArray text = scanIni.mid(start, at - start);
    // Without this, appending a later scan's section after a blank line would make the earlier
    // section look changed.
    while (!text.isEmpty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.chop(1);
    return text;
}

// Gives nullopt when the head file is missing or holds no valid digest. *sequence is then left
// untouched, so the caller must set its starting value.
std::optional<ManifestLink> ChainHead(
    const QString& chainFolder, qint64* sequence, const QString& configDir)
{
    QFile file(ChainsDir(configDir) + u'/' + ChainFileStem(Absolute(chainFolder))
        + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(file.read(1 << 16)).object();
    const std::optional<ManifestLink> head = LinkOf(o);
    if (head && sequence)
        *sequence = qint64(o.value(QStringLiteral("sequence")).toDouble());
    return head;
}

// Adds one manifest to the chain of the scan folder's parent and returns what was written. Throws
// ManifestError when the lock, the manifest or the head fails; in the last case the manifest
// already exists.
ManifestRecord WriteScanManifest(const ManifestRequest& request)
{
    const ManifestSetup setup = CurrentManifestSetup();
    const StationKey key = StationKey::Load(setup.ConfigDir);
    const QString scanDir = Absolute(request.ScanDir);
    const QString chainFolder = QFileInfo(scanDir).path();
    const QString folder = QFileInfo(scanDir).fileName();
    const QString chains = ChainsDir(setup.ConfigDir);
    // The lock file lies in this folder, so it has to exist before the lock is asked for.
    QDir().mkpath(chains);
    const QString stem = chains + u'/' + ChainFileStem(chainFolder);
    // One manifest at a time on a chain: the window and an analysis beside it take turns.
    const FileLock turn = FileLock::Wait(stem + QStringLiteral(".lock"));
    if (!turn.Held())
        throw ManifestError(
            QStringLiteral("Цепочка манифестов «%1» не занимается: %2.").arg(stem, turn.Error()));
    // Read under the lock, which is held until the function returns. Read earlier, two writers
    // could link to the same predecessor with the same number. With no head the sequence stays 0
    // and this manifest becomes number 1.
    qint64 sequence = 0;
    const std::optional<ManifestLink> previous = ChainHead(chainFolder, &sequence, setup.ConfigDir);

    QJsonArray files;
    std::vector<WrittenFile> written = request.Files;
    // Sorted by path, so the list does not depend on the order in which the files were written.
    std::sort(written.begin(), written.end(),
        [](const WrittenFile& a, const WrittenFile& b) { return a.Path < b.Path; });
    for (const WrittenFile& f : written) {
        // scan.ini goes in as the text of one section instead, because a digest of the whole file
        // would fail as soon as a later scan added its own section. Manifests are held by the
        // chain, not by one another's file lists.
        if (f.Path.compare(QStringLiteral("scan.ini"), Qt::CaseInsensitive) == 0
            || (!f.Path.contains(u'/') && IsManifestFileName(f.Path)))
            continue;
        files.append(QJsonObject { { QStringLiteral("path"), f.Path },
            { QStringLiteral("offset"), double(f.Offset) },
            { QStringLiteral("size"), double(f.Size) },
            { QStringLiteral("sha256"), Hex(f.Sha256) } });
    }
    QString section;
    if (!request.Section.isEmpty()) {
        QFile ini(scanDir + QStringLiteral("/scan.ini"));
        if (ini.open(QIODevice::ReadOnly))
            section = QString::fromUtf8(ScanIniSectionText(ini.readAll(), request.Section));
    }
    // The offset from UTC is fixed on the time so that the ISO text carries it, as in "+03:00". A
    // plain local time would be written without one and read differently in another zone.
    const QDateTime now = QDateTime::currentDateTime();
    QJsonObject o {
        { QStringLiteral("format"), kFormat },
        { QStringLiteral("kind"), request.Kind },
        { QStringLiteral("what"), request.What },
        { QStringLiteral("station"), StationName(setup) },
        { QStringLiteral("public_key"), Hex(key.PublicKey()) },
        { QStringLiteral("folder"), folder },
        { QStringLiteral("scan"), request.Section },
        { QStringLiteral("scan_id"), request.ScanId.toString(QUuid::WithoutBraces) },
        { QStringLiteral("written"),
            now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate) },
        { QStringLiteral("files"), files },
        { QStringLiteral("scan_ini"), section },
        { QStringLiteral("previous"), previous ? QJsonValue(LinkObject(*previous)) : QJsonValue() },
        { QStringLiteral("sequence"), double(sequence + 1) },
    };
    // Signed before the signature is inserted, over the same compact bytes that ParseManifest
    // rebuilds. Any other key added after this line would make the signature invalid. The file
    // itself is indented for reading.
    const QByteArray signature = key.Sign(QJsonDocument(o).toJson(QJsonDocument::Compact));
    o.insert(QStringLiteral("signature"), Hex(signature));
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Indented);

    ManifestRecord record;
    try {
        // The manifest and its scan folder are no links, as the records.
        record.Path = DurableFile::CreateUnderFreeName(
            scanDir + u'/' + QLatin1String(kManifestFileName), bytes, 2);
    } catch (const FileFailure& failure) {
        throw ManifestError(QStringLiteral("Не удалось записать манифест в «%1»: %2.")
                                .arg(scanDir, failure.Cause()));
    }
    record.ChainFolder = chainFolder;
    record.Folder = folder;
    // Taken from the path returned, since the manifest may have been given another name than the
    // one asked for.
    record.File = QFileInfo(record.Path).fileName();
    // The digest of the file's exact bytes, signature included. The next manifest's link carries
    // it, and the checker computes it anew from the file.
    record.Sha256 = Sha256Of(bytes);
    record.Contents = *ParseManifest(bytes);

    // The head moves only after the manifest is on disk, so it does not name one that was never
    // written. After a head with sequence 4, this one holds 5.
    QJsonObject head = LinkObject({ record.Sha256, folder, record.File, request.Section });
    head.insert(QStringLiteral("sequence"), double(sequence + 1));
    head.insert(QStringLiteral("chain_folder"), chainFolder);
    try {
        DurableFile::Replace(stem + QStringLiteral(".json"), QJsonDocument(head).toJson());
    } catch (const FileFailure& failure) {
        // The manifest stands and is journalled; the next one would start a chain of its own.
        if (setup.Written)
            setup.Written(record);
        throw ManifestError(QStringLiteral("Манифест «%1» записан, но голова цепочки «%2» не "
                                           "сохранена: %3.")
                                .arg(record.Path, stem + QStringLiteral(".json"), failure.Cause()));
    }
    // Called with the chain's lock still held, so records of one chain are handed over in the
    // chain's order.
    if (setup.Written)
        setup.Written(record);
    return record;
}

bool HoldsManifest(const QString& dir)
{
    for (const QString& name : QDir(dir).entryList(QDir::Files))
        if (IsManifestFileName(name))
            return true;
    return false;
}

namespace {

// Lists files by their path relative to the scan folder, with "/" between parts, as manifests name
// them. Names with a leading dot are left out.
void CollectFiles(const QString& dir, const QString& prefix, QStringList& files)
{
    for (const QFileInfo& info :
        QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString name = info.fileName();
        const QString path = prefix + name;
        if (name.startsWith(u'.'))
            continue;
        // A subfolder with a scan.ini or a manifest of its own is a record by itself and is not
        // entered. A link to a folder is not followed but listed as an entry, so it cannot lead
        // the walk out of the folder or into a loop.
        if (info.isDir() && !info.isSymLink()) {
            if (!QFileInfo::exists(info.filePath() + QStringLiteral("/scan.ini"))
                && !HoldsManifest(info.filePath()))
                CollectFiles(info.filePath(), path + u'/', files);
            continue;
        }
        if (prefix.isEmpty()
            && (IsManifestFileName(name)
                || name.compare(QLatin1String("scan.ini"), Qt::CaseInsensitive) == 0))
            continue;
        files << path;
    }
}

} // namespace

QStringList RecordFilesOf(const QString& scanDir)
{
    QStringList files;
    CollectFiles(scanDir, QString(), files);
    return files;
}

// Gives the parts of a folder's files that its manifests do not cover yet, ready for a
// ManifestRequest. If 100 bytes are covered and the file has 150, the piece is offset 100, size
// 50.
std::vector<WrittenFile> UnclaimedFiles(const QString& scanDir)
{
    // The furthest recorded end for each path. A manifest that cannot be opened or parsed adds
    // nothing, so its files count as unclaimed.
    std::map<QString, qint64> covered;
    for (const QString& name : QDir(scanDir).entryList(QDir::Files, QDir::Name)) {
        if (!IsManifestFileName(name))
            continue;
        QFile in(scanDir + u'/' + name);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        if (const std::optional<Manifest> m = ParseManifest(in.read(qint64(64) << 20)))
            for (const ManifestFile& f : m->Files)
                covered[f.Path] = std::max(covered[f.Path], f.Offset + f.Size);
    }
    std::vector<WrittenFile> files;
    for (const QString& path : RecordFilesOf(scanDir)) {
        const QString full = scanDir + u'/' + path;
        const qint64 from = covered.count(path) ? covered[path] : 0;
        const qint64 size = QFileInfo(full).size();
        // A file shorter than recorded has no new bytes to claim. An empty file passes only when
        // no manifest names it, and then gets a piece of size 0.
        if (size < from || (size == from && covered.count(path)))
            continue;
        files.push_back({ path, from, size - from, FileSha256(full, from, size - from) });
    }
    return files;
}

// Adds a manifest of kind "amendment" that records files added to a scan later. All of them are
// read before WriteScanManifest is called, so one unreadable file throws with nothing written and
// the chain unmoved.
ManifestRecord ExtendScanManifest(const QString& scanDir, const QString& section,
    const QStringList& addedFiles, const QString& what, const QUuid& scanId)
{
    ManifestRequest request;
    request.ScanDir = scanDir;
    request.Kind = QStringLiteral("amendment");
    request.What = what;
    request.Section = section;
    request.ScanId = scanId;
    for (const QString& path : addedFiles) {
        // A fresh watch for each file, so that its first entry is the file just taken.
        WriteWatch watch(scanDir);
        const QString full = scanDir + u'/' + path;
        if (!QFileInfo(full).isFile() || !watch.TakeWhole(full) || watch.Files().empty())
            throw ManifestError(
                QStringLiteral("Файл «%1» в «%2» не читается: манифест не дополнен.")
                    .arg(path, scanDir));
        request.Files.push_back(watch.Files().front());
    }
    return WriteScanManifest(request);
}
