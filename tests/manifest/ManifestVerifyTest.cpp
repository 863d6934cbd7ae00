// Scan folders written by the real record writers, sealed, tampered with, and verified.
#include "manifest/ManifestVerify.h"
#include "common/TestFiles.h"
#include "manifest/ScanManifest.h"
#include "manifest/StationKey.h"
#include "platform/DurableFile.h"
#include "platform/WrittenFiles.h"
#include "report/ScanRecovery.h"
#include "scan/ReadingsFile.h"
#include "scan/RecordFiles.h"
#include "scan/Records.h"
#include "scan/ScanFolder.h"
#include "scan/ScanIni.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Drives the manifest writers and the verifier against real scan folders in a temporary directory:
// a scan is written and sealed, something is changed, and the verifier's sentences are compared
// with the wanted ones. The fixture hooks into the manifest setup, so each manifest written lands
// in its list of records. From that list it builds the journal which the verifier weighs against
// the tree. Where a change touches a manifest, the chain or the journal, the journal is taken
// first, so it still tells what was sealed. All scans fall on this one day, so a folder's name
// depends on the scan's hour and minute alone.
const QDate kDay(2027, 1, 3);

// Data and key folder sit side by side under one temporary directory, so a test can wipe the data
// and keep the station's key.
class Station : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = config.path() + QStringLiteral("/data");
        QDir().mkpath(root);
        UseKeyOf(config.path() + QStringLiteral("/station"));
    }
    // The setup is shared state outside the fixture and its callback holds this fixture's pointer,
    // so it is emptied before the fixture goes.
    void TearDown() override { SetManifestSetup({}); }

    // Replaces the whole setup: later manifests are signed with the key in dir, while the
    // station's name and the list they are recorded in stay the same.
    void UseKeyOf(const QString& dir)
    {
        SetManifestSetup({ dir, QStringLiteral("ЛАБ-1"), [this](const ManifestRecord& r) {
                              // The lock is for the test that writes manifests from two threads at
                              // once.
                              const std::lock_guard<std::mutex> hold(recording);
                              records.push_back(r);
                          } });
    }

    // A scan of its folder's minute as the window writes it: scan.ini's start, a protocol row,
    // a readings row and a photo per reading, scan.ini's end, the report, then the manifest.
    QString Scan(QTime start, int readings = 3, bool end = true)
    {
        ScanDescription d;
        d.Start = QDateTime(kDay, start);
        d.PeriodSeconds = 1;
        d.Records.IsSaveR = d.Records.IsSaveG = d.Records.IsSaveB = true;
        d.Records.IsSaveH360 = d.Records.IsSaveFoto = true;
        d.Id = QUuid::createUuid();
        const QString dir = ScanDirFor(root, d.Start);
        QDir().mkpath(PhotosDir(dir));
        // Made before the first record file, because what it reports at the end is the list of
        // files the manifest is given.
        WriteWatch watch(dir);
        const QString section = WriteScanStart(dir, d, QStringLiteral("photocolorimeter test"));
        std::vector<ScanReading> taken;
        for (int i = 0; i < readings; ++i) {
            ScanReading r;
            r.ElapsedMs = 1000 * i;
            // Red falls by one a reading: 200, 199, 198. The tests that edit a protocol replace
            // "199", the second reading's red, so they need a scan of two readings or more.
            r.Sample = { uint8_t(200 - i), 120, uint8_t(90 + i) };
            r.Hue360 = 10 + i;
            RecordValues v;
            v.ElapsedMs = r.ElapsedMs;
            v.Text = MakeSampleText(r.Sample);
            v.Hue360 = r.Hue360;
            AppendProtocolRow(ProtocolPath(dir), QStringLiteral("Проверка"),
                ProtocolHeader(d.Records), ProtocolRow(v, d.Records));
            AppendReadingsRow(ReadingsPath(dir), VideoStem(d.Start), r);
            QImage photo(16, 8, QImage::Format_BGR888);
            // Each photo gets its own colour, so no two of a scan have the same bytes. Blue is 90,
            // 110, 130 and so on, and stays within 255 for up to nine readings.
            photo.fill(QColor(200 - 20 * i, 120, 90 + 20 * i));
            // The name comes from the elapsed time: the reading at 1000 ms is photos/00-00-01.bmp,
            // and three readings end at 00-00-02.bmp.
            WriteNewBitmapFile(PhotoFilePath(dir, ImageFileName(r.ElapsedMs, false)), photo);
            taken.push_back(r);
        }
        // Stops where a kill or a scan still running would leave the folder: readings and photos
        // are there, but no end in scan.ini, no report and no manifest, and nothing is added to
        // the records.
        if (!end)
            return dir;
        WriteScanEnd(dir, section, d, ScanEnd::Stopped, 1000 * readings, taken);
        // Written before the manifest so that it is sealed with the rest. The section's name in
        // the text makes the reports of two scans differ, which the swapped report case relies on.
        DurableFile::CreateUnderFreeName(
            dir + u'/' + ReportFileName(d.Start), "%PDF-1.4 report of " + section.toUtf8() + '\n');
        WriteScanManifest({ dir, QStringLiteral("scan"), {}, section, d.Id, watch.Files() });
        return dir;
    }

    // Rebuilds the journal from the manifests recorded so far. It takes no lock, so threads that
    // write manifests must have ended first.
    VerifyJournal Journal() const
    {
        VerifyJournal journal;
        journal.Read = true;
        for (const ManifestRecord& r : records) {
            journal.Manifests.push_back({ QFileInfo(r.Path).path(), r.File, r.Sha256 });
            // Assigned, not appended: after the loop one chain is left, whose head is the last
            // manifest recorded. With no records there is no chain. This holds for records of one
            // station; a test that changes the key takes its journal before that.
            journal.Chains = { { r.Contents.Station, r.Contents.PublicKey, r.ChainFolder,
                { r.Sha256, r.Folder, r.File, r.Contents.Scan } } };
        }
        return journal;
    }

    // The accepted key is read from the station folder whatever key the setup now signs with, so a
    // manifest signed from another folder stands out.
    VerifyResult Verify(const VerifyJournal& journal) const
    {
        return VerifyTree(root, journal, { StationKey::PublicKeyIn(config.path() + "/station") });
    }
    VerifyResult Verify() const { return Verify(Journal()); }

    // One difference a line, so a test can look for part of a sentence and show the whole list
    // when it fails. An intact tree gives an empty text.
    static QString Lines(const VerifyResult& result)
    {
        QStringList lines;
        for (const VerifyLine& line : result.Differences)
            lines << line.Text;
        return lines.join(u'\n');
    }

    QTemporaryDir config;
    QString root;
    // In the order the callback got them. Tests with one writer rely on this: index 0 is the first
    // scan's manifest and the back is the newest.
    std::vector<ManifestRecord> records;
    std::mutex recording;
};

// The folder is named by the minute, so scans started at 10:15:20 and 10:15:40 share this one.
QString A()
{
    return QStringLiteral("2027-01-03 10-15");
}
QString B()
{
    return QStringLiteral("2027-01-03 10-20");
}

// Rewrites the whole file with the changed bytes. A replacement that finds nothing leaves the
// contents as they were, and the test then fails for want of a difference.
void Edit(const QString& path, const std::function<void(QByteArray&)>& change)
{
    QByteArray bytes = ReadAll(path);
    change(bytes);
    WriteAll(path, bytes);
}

void Swap(const QString& a, const QString& b)
{
    // Kept before the first write, which overwrites it.
    const QByteArray first = ReadAll(a);
    WriteAll(a, ReadAll(b));
    WriteAll(b, first);
}

// The manifest's files entry for path given the file's digest as it now is, and the manifest
// written back: what someone without the key can do.
void Rehash(const QString& manifest, const QString& path, const QString& file)
{
    QJsonObject o = QJsonDocument::fromJson(ReadAll(manifest)).object();
    QJsonArray files = o.value(QStringLiteral("files")).toArray();
    for (QJsonValueRef entry : files) {
        QJsonObject f = entry.toObject();
        if (f.value(QStringLiteral("path")).toString() != path)
            continue;
        f.insert(QStringLiteral("size"), double(QFileInfo(file).size()));
        f.insert(QStringLiteral("sha256"), QString::fromLatin1(FileSha256(file).toHex()));
        // The object was a copy; assigning through the reference puts it back into the array. The
        // array is a copy as well, hence the insert after the loop.
        entry = f;
    }
    o.insert(QStringLiteral("files"), files);
    // Nothing signs the text again, so the digests agree with the changed file but the signature
    // does not agree with the manifest.
    WriteAll(manifest, QJsonDocument(o).toJson());
}

} // namespace

// Two scans in one minute share the protocol and readings.csv; each manifest holds its own part.
TEST_F(Station, AnUntouchedTreeIsIntactAndEachManifestHoldsWhatItsScanAppended)
{
    const QString a = Scan(QTime(10, 15, 20));
    // Same minute as the first scan, so it appends to the same folder. That is why three manifests
    // make two folders, and why this one is called "manifest (2).json".
    Scan(QTime(10, 15, 40), 2);
    Scan(QTime(10, 20, 2));
    const VerifyResult result = Verify();
    EXPECT_TRUE(result.Differences.empty()) << Lines(result).toStdString();
    EXPECT_EQ(result.Folders, 2);
    EXPECT_EQ(result.Manifests, 3);
    EXPECT_TRUE(VerifySummary(result).contains(QStringLiteral("Все записи целы")));

    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].File, QStringLiteral("manifest.json"));
    EXPECT_EQ(records[1].File, QStringLiteral("manifest (2).json"));
    const auto protocolOf = [](const ManifestRecord& r) {
        for (const ManifestFile& f : r.Contents.Files)
            if (f.Path == QStringLiteral("protocol.csv"))
                return f;
        return ManifestFile {};
    };
    EXPECT_EQ(protocolOf(records[0]).Offset, 0);
    EXPECT_EQ(protocolOf(records[1]).Offset, protocolOf(records[0]).Size)
        << "the second scan's rows from where the first's ended";
    // The two parts meet and together reach the file's end, so no row of the shared protocol is
    // left out or held twice.
    EXPECT_EQ(protocolOf(records[1]).Offset + protocolOf(records[1]).Size,
        QFileInfo(ProtocolPath(a)).size());
    EXPECT_FALSE(records[0].Contents.Previous);
    ASSERT_TRUE(records[2].Contents.Previous);
    // The chain runs across folders: the third scan, in the 10:20 folder, points to the second
    // manifest in the 10:15 folder.
    EXPECT_EQ(records[2].Contents.Previous->Sha256, records[1].Sha256);
    EXPECT_EQ(records[2].Contents.Sequence, 3);
    EXPECT_TRUE(records[0].Contents.ScanIni.startsWith(QStringLiteral("[Scan 10-15-20]")));
    for (const ManifestRecord& r : records)
        for (const ManifestFile& f : r.Contents.Files)
            EXPECT_NE(f.Path, QStringLiteral("scan.ini")) << "held as its section";
}

// One row of the table: a change to the tree or the journal, and the words the verifier must then
// use.
struct Tampering
{
    const char* What;
    // Gets the journal as taken before the change, so a case can alter the journal itself and
    // leave the tree alone.
    std::function<void(
        const QString& root, std::vector<ManifestRecord>& records, VerifyJournal& journal)>
        Do;
    // Part of a line, not the whole of it, and other differences may stand beside it: one change
    // can break a file and the chain at once.
    QString Sentence;
};

TEST_F(Station, EveryTamperingIsToldInItsOwnSentence)
{
    const QString a = QStringLiteral("/") + A();
    const QString b = QStringLiteral("/") + B();
    const std::vector<Tampering> table = {
        { "a protocol row edited",
            [a](const QString& root, auto&, auto&) {
                // One digit for another keeps the length, so the digest has to give it away and
                // not the size.
                Edit(root + a + QStringLiteral("/protocol.csv"),
                    [](QByteArray& bytes) { bytes.replace("199", "198"); });
            },
            QStringLiteral("«protocol.csv» в «%1» изменён после сканирования: SHA-256 ").arg(A()) },
        { "readings.csv truncated",
            [a](const QString& root, auto&, auto&) {
                Edit(root + a + QStringLiteral("/readings.csv"),
                    [](QByteArray& bytes) { bytes.chop(40); });
            },
            QStringLiteral("«readings.csv» в «%1» укорочен: ").arg(A()) },
        { "a bitmap deleted",
            [a](const QString& root, auto&, auto&) {
                QFile::remove(root + a + QStringLiteral("/photos/00-00-01.bmp"));
            },
            QStringLiteral("снимок «photos/00-00-01.bmp» в «%1» удалён").arg(A()) },
        { "a bitmap replaced",
            [a](const QString& root, auto&, auto&) {
                QImage other(16, 8, QImage::Format_BGR888);
                // Same size and format as the scan's photos, so what differs is the picture
                // itself.
                other.fill(Qt::green);
                WriteAll(root + a + QStringLiteral("/photos/00-00-02.bmp"), EncodeBitmap(other));
            },
            QStringLiteral("снимок «photos/00-00-02.bmp» в «%1» изменён после сканирования")
                .arg(A()) },
        { "a bitmap added",
            [a](const QString& root, auto&, auto&) {
                // The name lies past the scan's last photo, 00-00-02.bmp, so no manifest lists it
                // though its contents are a known photo's.
                QFile::copy(root + a + QStringLiteral("/photos/00-00-01.bmp"),
                    root + a + QStringLiteral("/photos/00-00-09.bmp"));
            },
            QStringLiteral("файл «photos/00-00-09.bmp» в «%1» не записан сканированием").arg(A()) },
        { "the report swapped for another scan's",
            [a, b](const QString& root, auto&, auto&) {
                WriteAll(root + a + QStringLiteral("/Отчёт 10-15-20.pdf"),
                    ReadAll(root + b + QStringLiteral("/Отчёт 10-20-02.pdf")));
            },
            QStringLiteral("отчёт «Отчёт 10-15-20.pdf» в «%1» подменён файлом «Отчёт 10-20-02.pdf» "
                           "из «%2»")
                .arg(A(), B()) },
        { "scan.ini's section edited",
            [a](const QString& root, auto&, auto&) {
                Edit(root + a + QStringLiteral("/scan.ini"),
                    [](QByteArray& bytes) { bytes.replace("Period=1", "Period=2"); });
            },
            QStringLiteral("раздел «Scan 10-15-20» файла «scan.ini» в «%1» изменён после "
                           "сканирования")
                .arg(A()) },
        { "a manifest rewritten and re-hashed without the key",
            [a](const QString& root, auto&, auto&) {
                const QString protocol = root + a + QStringLiteral("/protocol.csv");
                Edit(protocol, [](QByteArray& bytes) { bytes.replace("199", "198"); });
                // The entry now matches the edited protocol, so comparing the file with its digest
                // finds nothing and the signature must tell.
                Rehash(root + a + QStringLiteral("/manifest.json"), QStringLiteral("protocol.csv"),
                    protocol);
            },
            QStringLiteral("«manifest.json» в «%1»: подпись манифеста неверна").arg(A()) },
        { "rows appended to the protocol after the scan",
            [b](const QString& root, auto&, auto&) {
                QFile protocol(root + b + QStringLiteral("/protocol.csv"));
                ASSERT_TRUE(protocol.open(QIODevice::Append));
                // 21 bytes without a line end, the count the sentence names.
                protocol.write("00:00:03;190;120;090;");
            },
            QStringLiteral("«protocol.csv» в «%1» дописан после сканирования: 21 байт").arg(B()) },
        { "a manifest deleted",
            [a](const QString& root, auto&, auto&) {
                QFile::remove(root + a + QStringLiteral("/manifest.json"));
            },
            QStringLiteral("цепочка прервана: манифест «manifest.json» в «%1» удалён").arg(A()) },
        { "a whole scan folder removed from the chain",
            [b](const QString& root, auto&, auto&) { QDir(root + b).removeRecursively(); },
            QStringLiteral("цепочка прервана: нет сканирования 10-20-02 в «%1»").arg(B()) },
        { "the last scan folder removed",
            [](const QString& root, auto&, auto&) {
                // No later manifest points back to the chain's last one, unlike the folder removed
                // from the middle above, so the links among the manifests left are unbroken. The
                // journal taken before still names it.
                QDir(root + QStringLiteral("/2027-01-03 10-25")).removeRecursively();
            },
            QStringLiteral("цепочка прервана: нет сканирования 10-25-30 в «2027-01-03 10-25»") },
        { "two folders' manifests swapped",
            [a, b](const QString& root, auto&, auto&) {
                Swap(root + a + QStringLiteral("/manifest.json"),
                    root + b + QStringLiteral("/manifest.json"));
            },
            QStringLiteral("манифест «manifest.json» в «%1» — манифест папки «%2»").arg(A(), B()) },
        { "a journal row's digest changed",
            [](const QString&, auto&, VerifyJournal& journal) {
                // The first row is the 10:15:20 scan's, as that scan is written first. Here the
                // tree is untouched and the journal is what disagrees.
                journal.Manifests[0].Sha256 = Sha256Of("another manifest");
            },
            QStringLiteral("запись журнала о манифесте «manifest.json» в «%1» не совпадает с ним")
                .arg(A()) },
    };
    for (const Tampering& t : table) {
        SCOPED_TRACE(t.What);
        // Each case starts over. The chain's state lies outside the data folder and is removed
        // too, or new scans would follow manifests that are gone; the records are cleared because
        // the journal is built from them. The key stays.
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        QDir(config.path() + QStringLiteral("/station/chains")).removeRecursively();
        records.clear();
        Scan(QTime(10, 15, 20));
        Scan(QTime(10, 20, 2));
        Scan(QTime(10, 25, 30));
        VerifyJournal journal = Journal();
        // Checked before the change, so a difference found afterwards comes from the change alone.
        ASSERT_TRUE(Verify(journal).Differences.empty()) << Lines(Verify(journal)).toStdString();
        t.Do(root, records, journal);
        const VerifyResult result = Verify(journal);
        EXPECT_TRUE(Lines(result).contains(t.Sentence))
            << "wanted: " << t.Sentence.toStdString() << "\ngot:\n"
            << Lines(result).toStdString();
        EXPECT_FALSE(VerifySummary(result).contains(QStringLiteral("Все записи целы")));
    }
}

// Someone with a key of their own re-signs a rewritten manifest: it is not the station's.
TEST_F(Station, AManifestSignedWithAnotherKeyIsNotTheStations)
{
    const QString a = Scan(QTime(10, 15, 20));
    // Removed so that the new manifest takes the same name, the one the sentence below expects.
    QFile::remove(a + QStringLiteral("/manifest.json"));
    // Taken while the records still hold the station's own manifest; the other key's manifest does
    // not get into it.
    const VerifyJournal journal = Journal();
    records.clear();
    UseKeyOf(config.path() + QStringLiteral("/intruder"));
    Edit(ProtocolPath(a), [](QByteArray& bytes) { bytes.replace("199", "198"); });
    WriteScanManifest(
        { a, QStringLiteral("scan"), {}, QStringLiteral("Scan 10-15-20"), {}, UnclaimedFiles(a) });
    const QString lines = Lines(Verify(journal));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("«manifest.json» в «%1»: манифест подписан не ключом станции").arg(A())))
        << lines.toStdString();
}

// A report's new version added to a finished scan and its passport changed in scan.ini: the
// amendment's manifest holds both, and the chain goes through it.
TEST_F(Station, AnAmendmentSealsWhatItAddsAndTheSectionAsItNowStands)
{
    const QString a = Scan(QTime(10, 15, 20));
    WriteAll(a + QStringLiteral("/Отчёт 10-15-20 (ред. 2).pdf"), "%PDF-1.4 second version\n");
    Edit(ScanIniPath(a),
        [](QByteArray& bytes) { bytes.replace("Period=1", "Period=1\r\nNote2=x"); });
    // Until the amendment both changes count as differences: the added report as a file no scan
    // wrote, the edited section as changed.
    const QString before = Lines(Verify());
    EXPECT_TRUE(before.contains(QStringLiteral("не записан сканированием")))
        << before.toStdString();
    EXPECT_TRUE(before.contains(QStringLiteral("изменён после сканирования")))
        << before.toStdString();

    const ManifestRecord amendment = ExtendScanManifest(a, QStringLiteral("Scan 10-15-20"),
        { QStringLiteral("Отчёт 10-15-20 (ред. 2).pdf") }, QStringLiteral("отчёт ред. 2"));
    EXPECT_EQ(amendment.File, QStringLiteral("manifest (2).json"));
    EXPECT_EQ(amendment.Contents.Kind, QStringLiteral("amendment"));
    EXPECT_EQ(amendment.Contents.Previous->Sha256, records[0].Sha256);
    // The next scan must follow the amendment and not the first scan's manifest, or the chain
    // would fork.
    Scan(QTime(10, 20, 2));
    EXPECT_EQ(records.back().Contents.Previous->Sha256, amendment.Sha256);
    const VerifyResult result = Verify();
    EXPECT_TRUE(result.Differences.empty()) << Lines(result).toStdString();

    // An amendment cannot seal a file that is not there.
    EXPECT_THROW(
        ExtendScanManifest(a, {}, { QStringLiteral("нет такого.pdf") }, {}), ManifestError);
}

// A scan a kill left without its end is finished at the next start and sealed there, chained.
TEST_F(Station, AScanFinishedAfterAKillExtendsTheChain)
{
    Scan(QTime(10, 15, 20));
    const QString killed = Scan(QTime(10, 20, 2), 3, false);
    std::vector<QString> errors;
    const std::vector<RecoveredScan> finished = FinishInterruptedScans(root, &errors);
    ASSERT_EQ(finished.size(), 1u);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].Contents.Kind, QStringLiteral("interrupted"));
    EXPECT_EQ(records[1].Contents.Previous->Sha256, records[0].Sha256);
    QStringList paths;
    for (const ManifestFile& f : records[1].Contents.Files)
        paths << f.Path;
    // A photo from before the kill and the report made by the recovery are both sealed in the one
    // manifest.
    EXPECT_TRUE(paths.contains(QStringLiteral("photos/00-00-02.bmp")));
    EXPECT_TRUE(paths.contains(QStringLiteral("Отчёт 10-20-02.pdf")))
        << paths.join(u' ').toStdString();
    const VerifyResult result = Verify();
    EXPECT_TRUE(result.Differences.empty()) << Lines(result).toStdString();
    // The recovered scan is guarded like one that ended by itself: three bytes cut from its
    // readings are reported.
    Edit(ReadingsPath(killed), [](QByteArray& bytes) { bytes.chop(3); });
    EXPECT_TRUE(
        Lines(Verify()).contains(QStringLiteral("«readings.csv» в «%1» укорочен").arg(B())));
}

// A scan still running beside --verify has no manifest yet: told apart, not a difference.
TEST_F(Station, ARunningScanAndAFolderFromBeforeManifestsAreLeftUnchecked)
{
    Scan(QTime(10, 15, 20));
    const QString running = Scan(QTime(10, 20, 2), 2, false);
    const VerifyResult result = Verify();
    EXPECT_TRUE(result.Differences.empty()) << Lines(result).toStdString();
    // Asserted, not expected, since the next line reads the first element.
    ASSERT_EQ(result.Unchecked.size(), 1u);
    EXPECT_EQ(result.Unchecked[0], running);
    EXPECT_TRUE(VerifySummary(result).contains(B()));
}

// Two writers on one chain (the window and an analysis beside it) take turns: no fork, no gap.
TEST_F(Station, TwoWritersOnOneChainTakeTurns)
{
    // Writes ten folders, each with one file and a manifest. The starts 0 and 30 give 11-00 to
    // 11-09 and 11-30 to 11-39, so the writers share the chain but no folder.
    const auto writer = [this](int first) {
        for (int n = first; n < first + 10; ++n) {
            const QString dir
                = root + QStringLiteral("/2027-01-03 11-%1").arg(n, 2, 10, QChar(u'0'));
            QDir().mkpath(dir);
            WriteWatch watch(dir);
            DurableFile::CreateNew(ProtocolPath(dir), QByteArray::number(n));
            WriteScanManifest({ dir, QStringLiteral("analysis"), {}, {}, {}, watch.Files() });
        }
    };
    std::thread other(writer, 30);
    writer(0);
    // Joined before the verification, which reads the records without the lock.
    other.join();
    const VerifyResult result = Verify();
    EXPECT_TRUE(result.Differences.empty()) << Lines(result).toStdString();
    EXPECT_EQ(result.Manifests, 20);
    std::set<qint64> sequences;
    for (const ManifestRecord& r : records)
        sequences.insert(r.Contents.Sequence);
    // Twenty different numbers with 20 the largest are exactly 1 to 20 when counting starts at
    // one: a fork would repeat a number, a gap would push the largest higher.
    EXPECT_EQ(sequences.size(), 20u);
    EXPECT_EQ(*sequences.rbegin(), 20);
}

// Covers the key's life on disk: made at the first load, the same at later loads, closed to other
// users, and absent from what it signs.
TEST_F(Station, TheKeyIsMadeOnceAndIsTheOwnersAlone)
{
    const QString dir = config.path() + QStringLiteral("/fresh");
    const QByteArray key = StationKey::Load(dir).PublicKey();
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(StationKey::Load(dir).PublicKey(), key) << "made at first use only";
    EXPECT_EQ(StationKey::PublicKeyIn(dir), key);
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(dir + QStringLiteral("/station.key")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    // The folder may have any rights for its owner, but none for the group or others.
    EXPECT_EQ(st.st_mode & 0077, 0u);

    const QString manifest = Scan(QTime(10, 15, 20)) + QStringLiteral("/manifest.json");
    const QByteArray secret = ReadAll(config.path() + QStringLiteral("/station/station.key"));
    // The part of the key file after its first space, without the line end.
    const QByteArray seed = secret.mid(secret.indexOf(' ') + 1).trimmed();
    EXPECT_FALSE(ReadAll(manifest).contains(seed)) << "the secret half stays in its file";

    // A damaged key file is refused and not replaced by a new key, which would sign later
    // manifests as another station.
    WriteAll(dir + QStringLiteral("/station.key"), "not a key\n");
    EXPECT_THROW(StationKey::Load(dir), ManifestError);
}
