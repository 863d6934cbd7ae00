/*
 * Holds a tree of scan folders to the signed manifests in them and to the journal's record of
 * those manifests. One pass collects the folders and a second reads all their manifests into
 * indexes by path, by digest and by the files they record. Only then are the folders checked one
 * by one, followed by the links between manifests and the journal's rows, since these look things
 * up across folders. Differences gather as sentences in one result, which also marks each folder
 * as intact or not. Folders without a usable manifest or with a scan still running are listed as
 * unchecked.
 */
#include "manifest/ManifestVerify.h"

#include "scan/ScanFolder.h"
#include "scan/ScanIni.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <set>

namespace {

// Paths serve as map keys and are compared as text, so each must have one spelling. cleanPath
// works on the text alone: it drops "." and ".." and doubled slashes but does not resolve links.
QString Absolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The slash added to top keeps "/data/scans2" from counting as within "/data/scans". A top that
// already ends in one, such as "/", is taken as it is.
bool Within(const QString& path, const QString& top)
{
    return path == top || path.startsWith(top.endsWith(u'/') ? top : top + u'/');
}

QString Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// How a sentence names a file of a scan: a picture as "снимок", the report as "отчёт".
QString FileWords(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive))
        return QStringLiteral("снимок «%1»").arg(path);
    if (name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return QStringLiteral("отчёт «%1»").arg(path);
    return QStringLiteral("«%1»").arg(path);
}

// The scan a chain link names, as an operator knows it.
QString LinkWords(const ManifestLink& link)
{
    return link.Scan.isEmpty() ? QStringLiteral("нет анализа «%1»").arg(link.Folder)
                               : QStringLiteral("нет сканирования %1 в «%2»")
                                     .arg(ScanSectionStamp(link.Scan), link.Folder);
}

// One manifest as read from disk. Sha256 is the digest of the manifest's own bytes, the value that
// the next manifest's link and the journal refer to, not that of a file it lists.
struct Found
{
    QString Dir; // the folder holding it
    QString File;
    QByteArray Sha256;
    Manifest Contents;
};

// Names the search for scan folders does not enter. Their files are not lost to the check:
// RecordFilesOf walks a scan folder by rules of its own.
bool Skipped(const QString& name)
{
    return name.startsWith(u'.') || name.compare(QLatin1String("photos"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("colors"), Qt::CaseInsensitive) == 0
        || ParseTubeFolderName(name).has_value();
}

// Scan and analysis folders at or under dir.
void CollectFolders(const QString& dir, int depth, std::vector<QString>& folders)
{
    // A folder that is taken is still searched further, so an analysis or scan folder nested in
    // another is found and checked by itself.
    if (IsScanFolder(dir) || HoldsManifest(dir))
        folders.push_back(dir);
    // The starting folder has depth 0, so folders up to three levels below it are tested and those
    // at the third level are not entered.
    if (depth >= 3)
        return;
    for (const QString& name : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!Skipped(name))
            CollectFolders(dir + u'/' + name, depth + 1, folders);
    }
}

// Runs one check. It keeps references to the journal and the keys, which must outlive it, and Run
// moves the result out, so an instance serves for a single run.
class Checker
{
public:
    Checker(const QString& dir, const VerifyJournal& journal, const std::vector<QByteArray>& keys)
        : dir_(Absolute(dir))
        , journal_(journal)
        , keys_(keys)
    {
    }

    VerifyResult Run()
    {
        std::vector<QString> folders;
        CollectFolders(dir_, 0, folders);
        result_.Folders = int(folders.size());
        // All manifests must be read before any folder is checked: CheckFile names a swapped file
        // by what other folders' manifests recorded, and the chains link manifests of different
        // folders.
        for (const QString& folder : folders)
            ReadManifests(folder);
        for (const QString& folder : folders)
            CheckFolder(folder);
        // The chains come before the journal because Broken notes the manifests it reports as
        // gone, and CheckJournal then passes over them.
        CheckChains();
        CheckJournal();
        // A folder with nothing to hold it to is neither intact nor not.
        for (const QString& folder : result_.Unchecked) {
            // Only a folder still marked intact is taken out. One that is unchecked but has a
            // difference, such as a damaged manifest, stays in the map as false.
            const auto found = result_.Intact.find(folder);
            if (found != result_.Intact.end() && found->second)
                result_.Intact.erase(found);
        }
        return std::move(result_);
    }

private:
    // Records a difference once per run, by its text. A repeated sentence returns early and
    // touches neither the list nor the folder's mark.
    void Say(const QString& folder, const QString& text)
    {
        if (!said_.insert(text).second)
            return;
        result_.Differences.push_back({ folder, text });
        result_.Intact[folder] = false;
    }

    void ReadManifests(const QString& folder)
    {
        result_.Intact.emplace(folder, true);
        const QString name = QFileInfo(folder).fileName();
        for (const QString& file : QDir(folder).entryList(QDir::Files, QDir::Name)) {
            if (!IsManifestFileName(file))
                continue;
            QFile in(folder + u'/' + file);
            QByteArray bytes;
            // A manifest that cannot be opened leaves bytes empty, fails to parse and is reported
            // as damaged. Reading stops at 64 MiB, so a longer one is cut short.
            if (in.open(QIODevice::ReadOnly))
                bytes = in.read(qint64(64) << 20);
            const std::optional<Manifest> m = ParseManifest(bytes);
            if (!m) {
                Say(folder, QStringLiteral("манифест «%1» в «%2» повреждён").arg(file, name));
                continue;
            }
            ++result_.Manifests;
            const Found found { folder, file, Sha256Of(bytes), *m };
            // emplace keeps the first manifest met with a digest, while byPath_ holds each one
            // under its own path.
            byDigest_.emplace(found.Sha256, found);
            byPath_[folder + u'/' + file] = found;
            // Only pieces from offset 0 are indexed, as the digest of an appended tail cannot
            // match that of a whole file.
            for (const ManifestFile& f : m->Files)
                if (f.Offset == 0)
                    wholeFiles_.emplace(f.Sha256, std::make_pair(m->Folder, f.Path));
        }
    }

    void CheckFolder(const QString& folder)
    {
        const QString name = QFileInfo(folder).fileName();
        std::vector<Found> manifests;
        for (const auto& [path, found] : byPath_)
            if (found.Dir == folder)
                manifests.push_back(found);
        std::vector<ScanIniSection> sections;
        try {
            // When scan.ini cannot be read, sections stays empty and running is false; the
            // manifests' files are still checked.
            sections = ReadScanIni(folder);
        } catch (const std::exception&) {
            Say(folder, QStringLiteral("«scan.ini» в «%1» не читается").arg(name));
        }
        // One section without an end is enough to treat the scan as running. That eases two
        // checks: bytes beyond the recorded ones and files no manifest lists.
        const bool running = std::any_of(
            sections.begin(), sections.end(), [](const ScanIniSection& s) { return !s.Ended; });
        if (manifests.empty()) {
            result_.Unchecked.push_back(folder);
            return;
        }
        // The order matters twice below: a later manifest's pieces replace or extend earlier ones,
        // and the last manifest of a section wins.
        std::sort(manifests.begin(), manifests.end(), [](const Found& a, const Found& b) {
            return a.Contents.Sequence < b.Contents.Sequence;
        });

        // Each file's pieces as the manifests, oldest first, left them: one written whole
        // stands for every earlier piece of the same path.
        std::map<QString, std::vector<ManifestFile>> pieces;
        std::map<QString, const Found*> latestOfSection;
        bool foreign = false;
        for (const Found& m : manifests) {
            // Such a manifest's files and section are left out of the comparison, because they
            // describe another folder.
            if (m.Contents.Folder != name) {
                foreign = true;
                Say(folder,
                    QStringLiteral("манифест «%1» в «%2» — манифест папки «%3»")
                        .arg(m.File, name, m.Contents.Folder));
                continue;
            }
            // A bad signature is reported, yet the manifest's files are still compared below. The
            // signer's key is looked at only when the signature holds, and with no known keys any
            // signer passes.
            if (!ManifestSignatureValid(m.Contents))
                Say(folder,
                    QStringLiteral("«%1» в «%2»: подпись манифеста неверна").arg(m.File, name));
            else if (!keys_.empty()
                && std::find(keys_.begin(), keys_.end(), m.Contents.PublicKey) == keys_.end())
                Say(folder,
                    QStringLiteral("«%1» в «%2»: манифест подписан не ключом станции")
                        .arg(m.File, name));
            for (const ManifestFile& f : m.Contents.Files) {
                std::vector<ManifestFile>& list = pieces[f.Path];
                // Pieces (0, 100) and (100, 50) followed by (0, 120) leave just the last, so a
                // file that was written anew is not held to digests of its former content.
                if (f.Offset == 0)
                    list.clear();
                list.push_back(f);
            }
            // The pointer goes into the local manifests vector, which must not change after the
            // sort. Section names are lowercased so that their case does not split one section in
            // two.
            if (!m.Contents.Scan.isEmpty())
                latestOfSection[m.Contents.Scan.toLower()] = &m;
        }

        for (const auto& [path, list] : pieces)
            CheckFile(folder, name, path, list, running);
        // A folder holding another's manifest has its own elsewhere: what it lacks is said once.
        if (foreign)
            return;

        QByteArray ini;
        QFile iniFile(ScanIniPath(folder));
        if (iniFile.open(QIODevice::ReadOnly))
            ini = iniFile.readAll();
        // Only the newest manifest of each section counts, as a later one may record a section
        // that was rightly changed since. Both sides come from ScanIniSectionText, so trailing
        // blank lines make no difference.
        for (const auto& [key, m] : latestOfSection) {
            const QByteArray now = ScanIniSectionText(ini, m->Contents.Scan);
            if (now.isEmpty())
                Say(folder,
                    QStringLiteral("раздел «%1» удалён из «scan.ini» в «%2»")
                        .arg(m->Contents.Scan, name));
            else if (QString::fromUtf8(now) != m->Contents.ScanIni)
                Say(folder,
                    QStringLiteral("раздел «%1» файла «scan.ini» в «%2» изменён после сканирования")
                        .arg(m->Contents.Scan, name));
        }
        // A section that has ended should have its manifest; one still open is not expected to.
        for (const ScanIniSection& s : sections)
            if (s.Ended && !latestOfSection.count(s.Name.toLower()))
                Say(folder,
                    QStringLiteral("нет манифеста сканирования %1 в «%2»")
                        .arg(ScanSectionStamp(s.Name), name));

        if (running) {
            // The running scan's files have no manifest yet.
            result_.Unchecked.push_back(folder);
            return;
        }
        // The reverse of the checks above: whatever lies in the folder must be named by at least
        // one manifest.
        for (const QString& path : RecordFilesOf(folder))
            if (!pieces.count(path))
                Say(folder,
                    QStringLiteral("файл «%1» в «%2» не записан сканированием").arg(path, name));
    }

    // Compares one file with its recorded pieces in order and stops at the first difference, so a
    // file yields at most one sentence.
    void CheckFile(const QString& folder, const QString& name, const QString& path,
        const std::vector<ManifestFile>& list, bool running)
    {
        const QString full = folder + u'/' + path;
        const QFileInfo info(full);
        if (!info.exists()) {
            Say(folder, QStringLiteral("%1 в «%2» удалён").arg(FileWords(path), name));
            return;
        }
        const qint64 size = info.size();
        qint64 covered = 0;
        for (const ManifestFile& f : list) {
            covered = std::max(covered, f.Offset + f.Size);
            // A piece at offset 100 of 50 bytes needs a file of at least 150. The test comes
            // before hashing, so a cut file is reported as shortened rather than changed.
            if (size < f.Offset + f.Size) {
                Say(folder,
                    QStringLiteral("%1 в «%2» укорочен: %3 байт, записано %4")
                        .arg(FileWords(path), name)
                        .arg(size)
                        .arg(f.Offset + f.Size));
                return;
            }
            const QByteArray now = FileSha256(full, f.Offset, f.Size);
            if (now == f.Sha256)
                continue;
            // To tell a swap from an edit, the digest of the whole file is needed. When the piece
            // already spans the file, the digest just computed serves and the file is not read
            // again.
            const QByteArray whole = f.Offset == 0 && size == f.Size ? now : FileSha256(full);
            // A digest recorded for this same folder and path is the file's own earlier content,
            // not a swap, so it falls to the "changed" sentence.
            const auto other = wholeFiles_.find(whole);
            if (other != wholeFiles_.end()
                && (other->second.first != name || other->second.second != path))
                Say(folder,
                    QStringLiteral("%1 в «%2» подменён файлом «%3» из «%4»")
                        .arg(FileWords(path), name, other->second.second, other->second.first));
            else
                Say(folder,
                    QStringLiteral(
                        "%1 в «%2» изменён после сканирования: SHA-256 %3, в манифесте %4")
                        .arg(FileWords(path), name, Hex(now.isEmpty() ? whole : now),
                            Hex(f.Sha256)));
            return;
        }
        // covered is the furthest recorded end. Bytes past it are expected while a scan runs and
        // are a difference afterwards.
        if (!running && size > covered)
            Say(folder,
                QStringLiteral("%1 в «%2» дописан после сканирования: %3 байт сверх записанных")
                    .arg(FileWords(path), name)
                    .arg(size - covered));
    }

    // The folder a link names lies where this check looks.
    bool Looked(const QString& chainFolder, const QString& folder) const
    {
        // A link may lead to a folder beside the checked one, as when a single scan folder is
        // checked. Nothing was read there, so callers skip such links.
        return Within(Absolute(chainFolder + u'/' + folder), dir_);
    }

    // Reports a link whose digest did not match, under the folder it names. by says who holds the
    // link: a later manifest or the journal. A manifest still at the linked path is a different
    // one; otherwise either it or its whole folder is gone.
    void Broken(const QString& chainFolder, const ManifestLink& link, const QString& by)
    {
        const QString at = Absolute(chainFolder + u'/' + link.Folder);
        const auto present = byPath_.find(at + u'/' + link.File);
        if (present != byPath_.end())
            Say(at,
                QStringLiteral("цепочка прервана: манифест «%1» в «%2» не тот, на который "
                               "ссылается %3")
                    .arg(link.File, link.Folder, by));
        else {
            // A folder still there lost its manifest; one gone took its scan with it.
            Say(at,
                QFileInfo(at).isDir()
                    ? QStringLiteral("цепочка прервана: манифест «%1» в «%2» удалён")
                          .arg(link.File, link.Folder)
                    : QStringLiteral("цепочка прервана: %1").arg(LinkWords(link)));
            // CheckJournal reads this set so as not to report the same lost manifest a second
            // time.
            missing_.insert(at + u'/' + link.File);
        }
    }

    void CheckChains()
    {
        for (const auto& [path, m] : byPath_) {
            if (!m.Contents.Previous)
                continue;
            const ManifestLink& link = *m.Contents.Previous;
            // A chain runs among folders with one parent, and links name their folder relative to
            // that parent.
            const QString chainFolder = QFileInfo(m.Dir).path();
            if (!Looked(chainFolder, link.Folder))
                continue;
            // The digest alone is not enough: it must be found under the same parent, so a copy of
            // the linked manifest in another tree does not mend the chain.
            const auto it = byDigest_.find(link.Sha256);
            if (it != byDigest_.end() && QFileInfo(it->second.Dir).path() == chainFolder)
                continue;
            Broken(chainFolder, link,
                QStringLiteral("манифест «%1» в «%2»").arg(m.File, QFileInfo(m.Dir).fileName()));
        }
    }

    void CheckJournal()
    {
        for (const JournalChainRow& chain : journal_.Chains) {
            const QString chainFolder = Absolute(chain.ChainFolder);
            // The head is the one manifest that no later one links to, so without the journal the
            // loss of a chain's last manifest would break no link.
            if (chain.Head.Sha256.isEmpty() || !Looked(chainFolder, chain.Head.Folder)
                || byDigest_.count(chain.Head.Sha256))
                continue;
            Broken(chainFolder, chain.Head, QStringLiteral("журнал"));
        }
        for (const JournalManifestRow& row : journal_.Manifests) {
            const QString folder = Absolute(row.ScanFolder);
            if (!Within(folder, dir_))
                continue;
            const QString path = folder + u'/' + row.File;
            if (missing_.count(path))
                continue;
            const QString name = QFileInfo(folder).fileName();
            const auto found = byPath_.find(path);
            if (found == byPath_.end()) {
                // Set directly because Say leaves the mark alone when the same sentence was said
                // before. The row may also name a folder that is gone and has no entry yet.
                result_.Intact[folder] = false;
                Say(folder, QStringLiteral("манифест «%1» в «%2» удалён").arg(row.File, name));
            } else if (found->second.Sha256 != row.Sha256) {
                Say(folder,
                    QStringLiteral("запись журнала о манифесте «%1» в «%2» не совпадает с ним: в "
                                   "журнале SHA-256 %3, у манифеста %4")
                        .arg(row.File, name, Hex(row.Sha256), Hex(found->second.Sha256)));
            }
        }
    }

    const QString dir_;
    const VerifyJournal& journal_;
    const std::vector<QByteArray>& keys_;
    VerifyResult result_;
    // The sentences already reported, across all folders.
    std::set<QString> said_;
    std::map<QByteArray, Found> byDigest_;
    std::map<QString, Found> byPath_;
    // Digest of a file written from offset 0, to the folder and path it was recorded under.
    // Several files may share one content, hence the multimap.
    std::multimap<QByteArray, std::pair<QString, QString>> wholeFiles_;
    // Full paths of the manifests that Broken found gone.
    std::set<QString> missing_;
};

} // namespace

// The temporary Checker lives until Run returns, so its references to the arguments stay valid
// throughout.
VerifyResult VerifyTree(
    const QString& dir, const VerifyJournal& journal, const std::vector<QByteArray>& trustedKeys)
{
    return Checker(dir, journal, trustedKeys).Run();
}

QString VerifySummary(const VerifyResult& result)
{
    QString text = QStringLiteral("Проверено папок: %1, манифестов: %2. ")
                       .arg(result.Folders)
                       .arg(result.Manifests);
    text += result.Differences.empty()
        ? QStringLiteral("Все записи целы.")
        : QStringLiteral("Расхождений: %1.").arg(result.Differences.size());
    if (!result.Unchecked.empty()) {
        // A data folder of years before manifests is named by its count, not by every folder.
        constexpr size_t kNamed = 10;
        QStringList names;
        // With 12 unchecked folders, ten are named and the text ends in "и ещё 2".
        for (size_t i = 0; i < result.Unchecked.size() && i < kNamed; ++i)
            names << QStringLiteral("«%1»").arg(QFileInfo(result.Unchecked[i]).fileName());
        if (result.Unchecked.size() > kNamed)
            names << QStringLiteral("и ещё %1").arg(result.Unchecked.size() - kNamed);
        text += QStringLiteral(" Без манифеста (записаны до манифестов или ещё идут), не "
                               "проверены: %1.")
                    .arg(names.join(QStringLiteral(", ")));
    }
    return text;
}
