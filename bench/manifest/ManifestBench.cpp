// What tamper evidence costs. A one-hour scan at N = 1 with every photo (3,600 bitmaps of
// 640 × 480) is written once through the real writers under a watch; then its end is timed with
// the manifest and its signature and without. A photo's write is timed watched and not (the
// digest taken as it is written). Last, a thousand sealed scan folders of a 20-minute scan's
// colour patches each are checked as --verify checks them. The folders live in TMPDIR (4 GB).
#include "manifest/ManifestVerify.h"
#include "manifest/ScanManifest.h"
#include "platform/DurableFile.h"
#include "platform/WrittenFiles.h"
#include "scan/ReadingsFile.h"
#include "scan/RecordFiles.h"
#include "scan/Records.h"
#include "scan/ScanFolder.h"
#include "scan/ScanIni.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kHour = 3600;
constexpr int kFolders = 1000;
// A folder of the thousand: a 20-minute scan at N = 10 s with its colour patches.
constexpr int kFolderReadings = 120;

QTemporaryDir& Root()
{
    static QTemporaryDir root;
    return root;
}

ScanDescription Description(const QDateTime& start)
{
    ScanDescription d;
    d.Start = start;
    d.PeriodSeconds = 1;
    d.Records.IsSaveR = d.Records.IsSaveG = d.Records.IsSaveB = true;
    d.Records.IsSaveH360 = d.Records.IsSaveColor = d.Records.IsSaveFoto = true;
    d.Id = QUuid::createUuid();
    return d;
}

QImage Frame(int i)
{
    QImage frame(640, 480, QImage::Format_BGR888);
    frame.fill(QColor(200 - i % 50, 120, 90 + i % 50));
    return frame;
}

struct HourScan
{
    QString Dir;
    QString Section;
    ScanDescription D;
    std::unique_ptr<WriteWatch> Watch;
    std::vector<ScanReading> Readings;
    QByteArray Report = QByteArray(2 << 20, 'r'); // an hour's report is a few megabytes
};

// Written once, as the window writes it: the start, a row, a readings row and a photo a second.
HourScan& Scan()
{
    static HourScan scan = [] {
        HourScan s;
        s.D = Description(QDateTime(QDate(2027, 1, 3), QTime(10, 0, 0)));
        s.Dir = ScanDirFor(Root().path(), s.D.Start);
        QDir().mkpath(PhotosDir(s.Dir));
        s.Watch = std::make_unique<WriteWatch>(s.Dir);
        s.Section = WriteScanStart(s.Dir, s.D, QStringLiteral("photocolorimeter bench"));
        for (int i = 0; i < kHour; ++i) {
            ScanReading r;
            r.ElapsedMs = 1000 * i;
            r.Sample = { uint8_t(200 - i % 50), 120, uint8_t(90 + i % 50) };
            RecordValues v;
            v.ElapsedMs = r.ElapsedMs;
            v.Text = MakeSampleText(r.Sample);
            AppendProtocolRow(ProtocolPath(s.Dir), QStringLiteral("bench"),
                ProtocolHeader(s.D.Records), ProtocolRow(v, s.D.Records));
            AppendReadingsRow(ReadingsPath(s.Dir), VideoStem(s.D.Start), r);
            WriteNewBitmapFile(PhotoFilePath(s.Dir, ImageFileName(r.ElapsedMs, false)), Frame(i));
            s.Readings.push_back(r);
        }
        return s;
    }();
    return scan;
}

// The end as the window makes it: scan.ini's end, the report, and (with the argument 1) the
// manifest, signed and chained.
void BM_HourScanEnd(benchmark::State& state)
{
    HourScan& scan = Scan();
    const bool sealed = state.range(0) != 0;
    size_t files = 0;
    for (auto _ : state) {
        WriteScanEnd(scan.Dir, scan.Section, scan.D, ScanEnd::Stopped, 1000 * kHour, scan.Readings);
        DurableFile::CreateUnderFreeName(
            scan.Dir + u'/' + ReportFileName(scan.D.Start), scan.Report);
        if (sealed) {
            const ManifestRecord record = WriteScanManifest({ scan.Dir, QStringLiteral("scan"), {},
                scan.Section, scan.D.Id, scan.Watch->Files() });
            files = record.Contents.Files.size();
        }
    }
    state.counters["files"] = double(files);
}
BENCHMARK(BM_HourScanEnd)->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond);

// One photo of a tick, with its digest taken as it is written (argument 1) and without.
void BM_PhotoWrite(benchmark::State& state)
{
    const QString dir = Root().path() + QStringLiteral("/photos-%1").arg(state.range(0));
    QDir().mkpath(dir);
    std::unique_ptr<WriteWatch> watch;
    if (state.range(0) != 0)
        watch = std::make_unique<WriteWatch>(dir);
    const QImage frame = Frame(7);
    int i = 0;
    for (auto _ : state)
        WriteNewBitmapFile(dir + QStringLiteral("/%1.bmp").arg(i++), frame);
}
BENCHMARK(BM_PhotoWrite)->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMillisecond);

// A thousand scan folders of a 20-minute scan's colour patches (120 bitmaps of 822 bytes),
// protocol, readings.csv, scan.ini and report each, sealed; the journal's rows kept in memory.
struct Thousand
{
    QString Root;
    VerifyJournal Journal;
    std::vector<QByteArray> Keys;
};

Thousand& Folders()
{
    static Thousand thousand = [] {
        Thousand t;
        t.Root = Root().path() + QStringLiteral("/thousand");
        QDir().mkpath(t.Root);
        SetManifestSetup({ Root().path() + QStringLiteral("/station"), QStringLiteral("bench"),
            [&t](const ManifestRecord& r) {
                t.Journal.Manifests.push_back({ QFileInfo(r.Path).path(), r.File, r.Sha256 });
                t.Journal.Chains = { { r.Contents.Station, r.Contents.PublicKey, r.ChainFolder,
                    { r.Sha256, r.Folder, r.File, r.Contents.Scan } } };
            } });
        QImage patch(16, 16, QImage::Format_BGR888);
        patch.fill(QColor(200, 120, 90));
        const QByteArray bmp = EncodeBitmap(patch);
        const QByteArray rows = QByteArray("00:00:00;200;120;090;\r\n").repeated(kFolderReadings);
        const QByteArray readings = QByteArray(180, 'x').append('\n').repeated(kFolderReadings);
        const QByteArray report(300 << 10, 'r');
        for (int n = 0; n < kFolders; ++n) {
            const ScanDescription d
                = Description(QDateTime(QDate(2027, 1, 3), QTime(0, 0)).addSecs(qint64(n) * 3660));
            const QString dir = ScanDirFor(t.Root, d.Start);
            QDir().mkpath(ColorsDir(dir));
            const QString section = WriteScanStart(dir, d, QStringLiteral("bench"));
            WriteScanEnd(dir, section, d, ScanEnd::Stopped, 10000 * kFolderReadings, {});
            // Written plainly: the setup would otherwise sync over a hundred thousand files.
            const auto put = [](const QString& path, const QByteArray& bytes) {
                QFile f(path);
                if (f.open(QIODevice::WriteOnly))
                    f.write(bytes);
            };
            put(ProtocolPath(dir), "bench\r\nTime;B;R;G;\r\n" + rows);
            put(ReadingsPath(dir), readings);
            put(dir + u'/' + ReportFileName(d.Start), report);
            for (int i = 0; i < kFolderReadings; ++i)
                put(ColorFilePath(dir, ImageFileName(10000 * i, false)), bmp);
            WriteScanManifest(
                { dir, QStringLiteral("scan"), {}, section, d.Id, UnclaimedFiles(dir) });
        }
        t.Keys = { t.Journal.Chains.front().PublicKey };
        SetManifestSetup({});
        return t;
    }();
    return thousand;
}

void BM_VerifyThousandFolders(benchmark::State& state)
{
    Thousand& t = Folders();
    size_t differences = 0;
    for (auto _ : state)
        differences = VerifyTree(t.Root, t.Journal, t.Keys).Differences.size();
    state.counters["folders"] = kFolders;
    state.counters["differences"] = double(differences);
}
BENCHMARK(BM_VerifyThousandFolders)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
