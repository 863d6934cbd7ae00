#include "scan/ReadingsFile.h"

#include "platform/DurableFile.h"
#include "platform/RegularFile.h"
#include "scan/ProtocolFile.h"
#include "scan/RecordFiles.h"
#include "scan/ScanStep.h"

#include <QStringList>

#include <cerrno>
#include <cmath>

namespace {

const QString kAction = QStringLiteral("Не удалось записать отсчёты");
// The file and the scan folder must be real.
constexpr int kLinkFree = 2;
// Rows of a file begun before the standard's columns, and rows with them.
constexpr int kShortColumns = 18;
constexpr int kColumns = 22;

const QString kShortHeader
    = QStringLiteral("scan,elapsed_ms,sample_r,sample_g,sample_b,read_r,read_g,read_b,hue,"
                     "hue360,rg_index,white_r,white_g,white_b,black_r,black_g,black_b,lange");

void AddTriple(QStringList& fields, ColorTriple c)
{
    fields << QString::number(c.R) << QString::number(c.G) << QString::number(c.B);
}

std::optional<int64_t> ReadInteger(const QString& text, int64_t low, int64_t high)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<ColorTriple> ReadTriple(const QStringList& fields, int at)
{
    ColorTriple c;
    uint8_t* parts[] = { &c.R, &c.G, &c.B };
    for (int i = 0; i < 3; ++i) {
        const std::optional<int64_t> v = ReadInteger(fields[at + i], 0, 255);
        if (!v)
            return std::nullopt;
        *parts[i] = static_cast<uint8_t>(*v);
    }
    return c;
}

// The standard's columns of a row: all empty (the standard off) or all present.
bool ParseStandard(const QStringList& f, ScanReading& r)
{
    if (f.size() == kShortColumns)
        return true;
    if (f[18].isEmpty() && f[19].isEmpty() && f[20].isEmpty() && f[21].isEmpty())
        return true;
    const std::optional<ColorTriple> standard = ReadTriple(f, 18);
    bool ok = false;
    const double deltaE = f[21].toDouble(&ok);
    if (!standard || !ok || !std::isfinite(deltaE) || deltaE < 0)
        return false;
    r.Standard = standard;
    r.DeltaE = deltaE;
    return true;
}

// Either width under either header: a newer program may append to a folder's older file.
std::optional<ScanReading> ParseRow(const QStringList& f)
{
    if (f.size() != kShortColumns && f.size() != kColumns)
        return std::nullopt;
    ScanReading r;
    const std::optional<int64_t> ms = ReadInteger(f[1], 0, INT64_MAX);
    const std::optional<ColorTriple> sample = ReadTriple(f, 2);
    const std::optional<ColorTriple> read = ReadTriple(f, 5);
    bool hueOk = false;
    r.Hue = f[8].toDouble(&hueOk);
    const std::optional<int64_t> hue360 = ReadInteger(f[9], 0, 360);
    const std::optional<int64_t> rg = ReadInteger(f[10], INT32_MIN, INT32_MAX);
    const std::optional<ColorTriple> white = ReadTriple(f, 11);
    const std::optional<ColorTriple> black = ReadTriple(f, 14);
    const std::optional<int64_t> lange = ReadInteger(f[17], 0, 1);
    if (!ms || !sample || !read || !hueOk || !hue360 || !rg || !white || !black || !lange
        || !ParseStandard(f, r))
        return std::nullopt;
    r.ElapsedMs = *ms;
    r.Sample = *sample;
    r.SampleRead = *read;
    r.Hue360 = static_cast<int32_t>(*hue360);
    r.RgIndex = static_cast<int32_t>(*rg);
    r.White = *white;
    r.Black = *black;
    r.LangeNow = *lange == 1;
    return r;
}

// The reading's protocol row under columns, so two readings compare as the protocol shows them.
QString AsProtocolRow(const ScanReading& r, const RecordChoices& columns)
{
    return ProtocolRow(RecordValuesOf(r), columns);
}

} // namespace

QString ReadingsPath(const QString& scanDir)
{
    return scanDir + QStringLiteral("/readings.csv");
}

QString ReadingsHeader()
{
    return kShortHeader + QStringLiteral(",std_r,std_g,std_b,delta_e");
}

QString ReadingsRow(const QString& scanStamp, const ScanReading& r)
{
    QStringList fields { scanStamp, QString::number(r.ElapsedMs) };
    AddTriple(fields, r.Sample);
    AddTriple(fields, r.SampleRead);
    fields << QString::number(r.Hue, 'f', 3) << QString::number(r.Hue360)
           << QString::number(r.RgIndex);
    AddTriple(fields, r.White);
    AddTriple(fields, r.Black);
    fields << QString::number(r.LangeNow ? 1 : 0);
    if (r.Standard && r.DeltaE) {
        AddTriple(fields, *r.Standard);
        fields << QString::number(*r.DeltaE, 'f', 2);
    } else {
        fields << QString() << QString() << QString() << QString();
    }
    return fields.join(u',');
}

void AppendReadingsRow(const QString& path, const QString& scanStamp, const ScanReading& reading)
{
    const QByteArray row = (ReadingsRow(scanStamp, reading) + u'\n').toUtf8();
    try {
        if (DurableFile::Append(path, row, kLinkFree))
            return;
        if (DurableFile::CreateNew(path, (ReadingsHeader() + u'\n').toUtf8() + row, kLinkFree))
            return;
        // Created meanwhile by someone else: it has its header.
        if (!DurableFile::Append(path, row, kLinkFree))
            throw FileFailure(DurableFile::CauseText(ENOENT));
    } catch (const FileFailure& failure) {
        throw RecordError(kAction, path, failure.Cause());
    }
}

std::vector<ReadingsScan> ParseReadings(const QByteArray& bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    std::vector<ReadingsScan> scans;
    if (lines.isEmpty() || (lines[0] != ReadingsHeader() && lines[0] != kShortHeader))
        return scans;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(u',');
        const std::optional<ScanReading> r = ParseRow(fields);
        if (!r)
            continue;
        if (scans.empty() || scans.back().Stamp != fields[0]
            || scans.back().Readings.back().ElapsedMs > r->ElapsedMs)
            scans.push_back({ fields[0], {} });
        scans.back().Readings.push_back(*r);
    }
    return scans;
}

std::optional<std::vector<ScanReading>> ReadingsOfProtocolScan(const QString& scanDir,
    const std::vector<ScanReading>& protocolScan, const RecordChoices& columns)
{
    if (protocolScan.empty())
        return std::nullopt;
    const RegularFile::Contents file = RegularFile::Read(ReadingsPath(scanDir), kMaxProtocolSize);
    if (file.Result != RegularFile::Outcome::Read)
        return std::nullopt;
    const std::vector<ReadingsScan> scans = ParseReadings(file.Data);
    // The latest first: a protocol is read for its last scan.
    for (auto s = scans.rbegin(); s != scans.rend(); ++s) {
        const std::vector<ScanReading>& rows = s->Readings;
        if (rows.size() != protocolScan.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < rows.size() && same; ++i)
            same = rows[i].LangeNow == protocolScan[i].LangeNow
                && AsProtocolRow(rows[i], columns) == AsProtocolRow(protocolScan[i], columns);
        if (same)
            return rows;
    }
    return std::nullopt;
}
