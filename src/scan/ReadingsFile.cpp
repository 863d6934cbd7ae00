/*
 * Stores a scan's readings as comma-separated rows and reads them back. One table, kColumns,
 * drives the header, the writing and the parsing, and kBlocks marks the column counts at which a
 * file may end. On reading, the header line picks the block, each row is parsed up to it, and
 * later blocks are derived where they can be. ReadingsOfProtocolScan uses this to find the fuller
 * readings behind a scan known only from its protocol, comparing both in the protocol's own form.
 */
#include "scan/ReadingsFile.h"

#include "platform/DurableFile.h"
#include "platform/RegularFile.h"
#include "scan/ProtocolFile.h"
#include "scan/RecordFiles.h"
#include "scan/ScanStep.h"

#include <QStringList>

#include <cerrno>
#include <cmath>
#include <iterator>

namespace {

const QString kAction = QStringLiteral("Не удалось записать отсчёты");
// The file and the scan folder must be real.
constexpr int kLinkFree = 2;

// The bounds are tested on the 64-bit value, before Take narrows it to the field's type, so they
// must fit that type.
std::optional<int64_t> ReadInteger(const QString& text, int64_t low, int64_t high)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// Passes on whether there was a value; without one the target keeps what it held.
template <class T> bool Take(std::optional<int64_t> value, T& into)
{
    if (value)
        into = static_cast<T>(*value);
    return value.has_value();
}

bool TakeDecimal(const QString& text, double& into)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (ok)
        into = value;
    return ok;
}

// One column of a reading after the scan's stamp: its name, its text, and its text read back
// into the reading (false when it does not fit).
struct Column
{
    // Plain function pointers, so the lambdas in the table cannot capture anything.
    const char* Name;
    QString (*Write)(const ScanReading&);
    bool (*Read)(const QString&, ScanReading&);
};

// A channel of one of the reading's colours, 0..255.
template <auto Colour, auto Channel> constexpr Column Byte(const char* name)
{
    // The members are template arguments rather than captured values, which is what lets these
    // lambdas convert to Column's function pointers.
    return { name, [](const ScanReading& r) { return QString::number((r.*Colour).*Channel); },
        [](const QString& t, ScanReading& r) {
            return Take(ReadInteger(t, 0, 255), (r.*Colour).*Channel);
        } };
}

// A part of one of the reading's fractional colours, to places decimals.
template <auto Colour, auto Part, int Places> constexpr Column Decimal(const char* name)
{
    return { name,
        [](const ScanReading& r) { return QString::number((r.*Colour).*Part, 'f', Places); },
        [](const QString& t, ScanReading& r) { return TakeDecimal(t, (r.*Colour).*Part); } };
}

// A channel of the standard tube's colour; an empty cell while the standard is off.
template <auto Channel> constexpr Column StandardByte(const char* name)
{
    return { name,
        [](const ScanReading& r) {
            return r.Standard ? QString::number((*r.Standard).*Channel) : QString();
        },
        [](const QString& t, ScanReading& r) {
            if (t.isEmpty())
                return true;
            // The three cells fill one optional in turn: the first creates the colour, the next
            // two keep the channels already read. A row with only some of them filled is refused
            // later, in ParseRow.
            ColorTriple c = r.Standard.value_or(ColorTriple {});
            if (!Take(ReadInteger(t, 0, 255), c.*Channel))
                return false;
            r.Standard = c;
            return true;
        } };
}

// The order is the file format: names, cells and the ends in kBlocks all go by position. New
// columns belong at the end in a block of their own, because a column put in between would change
// the headers by which existing files are recognised.
const Column kColumns[] = {
    { "elapsed_ms", [](const ScanReading& r) { return QString::number(r.ElapsedMs); },
        [](const QString& t, ScanReading& r) {
            return Take(ReadInteger(t, 0, INT64_MAX), r.ElapsedMs);
        } },
    Byte<&ScanReading::Sample, &ColorTriple::R>("sample_r"),
    Byte<&ScanReading::Sample, &ColorTriple::G>("sample_g"),
    Byte<&ScanReading::Sample, &ColorTriple::B>("sample_b"),
    Byte<&ScanReading::SampleRead, &ColorTriple::R>("read_r"),
    Byte<&ScanReading::SampleRead, &ColorTriple::G>("read_g"),
    Byte<&ScanReading::SampleRead, &ColorTriple::B>("read_b"),
    { "hue", [](const ScanReading& r) { return QString::number(r.Hue, 'f', 3); },
        [](const QString& t, ScanReading& r) { return TakeDecimal(t, r.Hue); } },
    { "hue360", [](const ScanReading& r) { return QString::number(r.Hue360); },
        [](const QString& t, ScanReading& r) { return Take(ReadInteger(t, 0, 360), r.Hue360); } },
    { "rg_index", [](const ScanReading& r) { return QString::number(r.RgIndex); },
        [](const QString& t, ScanReading& r) {
            return Take(ReadInteger(t, INT32_MIN, INT32_MAX), r.RgIndex);
        } },
    Byte<&ScanReading::White, &ColorTriple::R>("white_r"),
    Byte<&ScanReading::White, &ColorTriple::G>("white_g"),
    Byte<&ScanReading::White, &ColorTriple::B>("white_b"),
    Byte<&ScanReading::Black, &ColorTriple::R>("black_r"),
    Byte<&ScanReading::Black, &ColorTriple::G>("black_g"),
    Byte<&ScanReading::Black, &ColorTriple::B>("black_b"),
    { "lange", [](const ScanReading& r) { return QString::number(r.LangeNow ? 1 : 0); },
        [](const QString& t, ScanReading& r) {
            const std::optional<int64_t> v = ReadInteger(t, 0, 1);
            // An empty optional does not equal 1, so a bad cell leaves the mark off and the row is
            // then refused.
            r.LangeNow = v == 1;
            return v.has_value();
        } },
    Decimal<&ScanReading::Normalised, &RgbLevels::R, 2>("norm_r"),
    Decimal<&ScanReading::Normalised, &RgbLevels::G, 2>("norm_g"),
    Decimal<&ScanReading::Normalised, &RgbLevels::B, 2>("norm_b"),
    Decimal<&ScanReading::NormalisedLab, &LabColour::L, 2>("lab_l"),
    Decimal<&ScanReading::NormalisedLab, &LabColour::A, 2>("lab_a"),
    Decimal<&ScanReading::NormalisedLab, &LabColour::B, 2>("lab_b"),
    { "norm_hue", [](const ScanReading& r) { return QString::number(r.NormalisedHue, 'f', 3); },
        [](const QString& t, ScanReading& r) { return TakeDecimal(t, r.NormalisedHue); } },
    StandardByte<&ColorTriple::R>("std_r"),
    StandardByte<&ColorTriple::G>("std_g"),
    StandardByte<&ColorTriple::B>("std_b"),
    { "delta_e",
        [](const ScanReading& r) {
            // Written only beside a standard colour, so a reading with the standard off leaves all
            // four cells of its block empty, as AllOrNone demands.
            return r.Standard && r.DeltaE ? QString::number(*r.DeltaE, 'f', 2) : QString();
        },
        [](const QString& t, ScanReading& r) {
            if (t.isEmpty())
                return true;
            double deltaE = 0;
            if (!TakeDecimal(t, deltaE) || !std::isfinite(deltaE) || deltaE < 0)
                return false;
            r.DeltaE = deltaE;
            return true;
        } },
    { "temperature_c",
        [](const ScanReading& r) {
            return r.TemperatureC ? QString::number(*r.TemperatureC, 'f', 2) : QString();
        },
        [](const QString& t, ScanReading& r) {
            // An empty cell is valid and leaves the optional unset, so a row still counts when no
            // temperature was at hand.
            if (t.isEmpty())
                return true;
            double celsius = 0;
            if (!TakeDecimal(t, celsius) || !std::isfinite(celsius))
                return false;
            r.TemperatureC = celsius;
            return true;
        } },
    { "temperature_age_ms",
        [](const ScanReading& r) {
            return r.TemperatureAgeMs ? QString::number(*r.TemperatureAgeMs) : QString();
        },
        [](const QString& t, ScanReading& r) {
            if (t.isEmpty())
                return true;
            int64_t age = 0;
            if (!Take(ReadInteger(t, 0, INT64_MAX), age))
                return false;
            r.TemperatureAgeMs = age;
            return true;
        } },
};

// The columns grew block by block; a file written before a block ends where it began, and
// what the block holds is worked out from the columns before it, where it can be.
struct Block
{
    // Counted from the first column of the table, without the scan's stamp.
    size_t End; // the columns up to here
    void (*Derive)(ScanReading&); // for a file that ends before the block; null: left unset
    bool AllOrNone = false; // its cells are all filled or all empty (a part that may be off)
};

// The ends are running totals: elapsed_ms to lange make 17, norm_r to norm_hue 7 more, std_r to
// delta_e 4 and the thermometer's two, 30 in all. The thermometer's block has to stay last, since
// kWithoutThermometer and the choice of columns for writing count back from the end.
constexpr Block kBlocks[] = {
    { 17, nullptr }, { 24, &SetNormalisedColour }, { 28, nullptr, true }, // the standard tube
    { 30, nullptr }, // the thermometer's, only in a scan that has one
};
// The columns of a scan without a thermometer.
constexpr size_t kWithoutThermometer = std::size(kBlocks) - 2;
// Ties only the last end to the table; the inner ones have to be kept in step by hand.
static_assert(std::size(kBlocks) > 0 && kBlocks[std::size(kBlocks) - 1].End == std::size(kColumns));

// Used both to write the header and to recognise it, so a file's first line must match one of
// these texts exactly.
QString HeaderOf(size_t columns)
{
    QStringList names { QStringLiteral("scan") };
    for (size_t i = 0; i < columns; ++i)
        names << QString::fromLatin1(kColumns[i].Name);
    return names.join(u',');
}

std::optional<ScanReading> ParseRow(const QStringList& f, size_t block)
{
    const size_t columns = kBlocks[block].End;
    // Field 0 is the stamp, so column i stands in field i + 1 and a row has one field more than it
    // has columns.
    if (size_t(f.size()) != columns + 1)
        return std::nullopt;
    ScanReading r;
    for (size_t i = 0; i < columns; ++i)
        if (!kColumns[i].Read(f[qsizetype(i) + 1], r))
            return std::nullopt;
    // begin takes the end of the block just checked before b moves on. For the standard tube it is
    // 24 and the end 28, so zero or four empty cells pass and one to three refuse the row.
    for (size_t b = 0, begin = 0; b <= block; begin = kBlocks[b].End, ++b) {
        if (!kBlocks[b].AllOrNone)
            continue;
        qsizetype empty = 0;
        for (size_t i = begin; i < kBlocks[b].End; ++i)
            empty += f[qsizetype(i) + 1].isEmpty() ? 1 : 0;
        if (empty != 0 && size_t(empty) != kBlocks[b].End - begin)
            return std::nullopt;
    }
    // Runs once all the row's own columns are read, because a derived block is worked out from
    // them. A 17-column row gets its normalised colour here; a 24-column row already has it.
    for (size_t later = block + 1; later < std::size(kBlocks); ++later)
        if (kBlocks[later].Derive)
            kBlocks[later].Derive(r);
    return r;
}

// The reading's protocol row under columns, so two readings compare as the protocol shows them.
QString AsProtocolRow(const ScanReading& r, const RecordChoices& columns)
{
    return ProtocolRow(RecordValuesOf(r), columns);
}

} // namespace

QString ReadingsHeader(bool thermometer)
{
    return HeaderOf(kBlocks[thermometer ? std::size(kBlocks) - 1 : kWithoutThermometer].End);
}

QString ReadingsRow(const QString& scanStamp, const ScanReading& r, bool thermometer)
{
    QStringList fields { scanStamp };
    // The same choice as in ReadingsHeader; if the two differed, a new file's rows would not fit
    // its header.
    const size_t columns = kBlocks[thermometer ? std::size(kBlocks) - 1 : kWithoutThermometer].End;
    for (size_t i = 0; i < columns; ++i)
        fields << kColumns[i].Write(r);
    return fields.join(u',');
}

void AppendReadingsRow(const QString& path, const QString& scanStamp, const ScanReading& reading,
    int below, bool thermometer)
{
    // Row and line end go out in a single call, not in two appends.
    const QByteArray row = (ReadingsRow(scanStamp, reading, thermometer) + u'\n').toUtf8();
    try {
        // Appending comes first, as the file exists for every row but the first. False means there
        // is no file yet; other failures arrive as FileFailure and leave as RecordError with the
        // path.
        if (DurableFile::Append(path, row, kLinkFree + below))
            return;
        // Header and first row are handed over together, so the file is not created with a header
        // alone.
        if (DurableFile::CreateNew(
                path, (ReadingsHeader(thermometer) + u'\n').toUtf8() + row, kLinkFree + below))
            return;
        // Created meanwhile by someone else: it has its header.
        if (!DurableFile::Append(path, row, kLinkFree + below))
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
    if (lines.isEmpty())
        return scans;
    std::optional<size_t> block;
    // The block whose header equals the first line fixes how the rows are read; with any other
    // first line the result is an empty list.
    for (size_t b = 0; b < std::size(kBlocks) && !block; ++b)
        if (lines[0] == HeaderOf(kBlocks[b].End))
            block = b;
    if (!block)
        return scans;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(u',');
        std::optional<ScanReading> r = ParseRow(fields, *block);
        // A scan with a thermometer appending under an earlier scan's header without it.
        if (!r && *block == kWithoutThermometer)
            r = ParseRow(fields, std::size(kBlocks) - 1);
        // Skips damaged rows and also the empty text after the final line end.
        if (!r)
            continue;
        // A scan is added only when its first reading is at hand, so Readings.back() always has an
        // element to look at. The time test separates two scans that share a stamp.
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
    // The limit is the protocol's own, so a larger file counts as unreadable and gives no
    // readings.
    const RegularFile::Contents file = RegularFile::Read(ReadingsPath(scanDir), kMaxProtocolSize);
    if (file.Result != RegularFile::Outcome::Read)
        return std::nullopt;
    const std::vector<ReadingsScan> scans = ParseReadings(file.Data);
    // The latest first: a protocol is read for its last scan.
    for (auto s = scans.rbegin(); s != scans.rend(); ++s) {
        const std::vector<ScanReading>& rows = s->Readings;
        // Rows are compared by position, so a scan that lost a row on either side cannot match.
        if (rows.size() != protocolScan.size())
            continue;
        bool same = true;
        // Only what the protocol shows is compared, so values it has no column for cannot prevent
        // a match. The Lange mark is compared apart from the row's text.
        for (size_t i = 0; i < rows.size() && same; ++i)
            same = rows[i].LangeNow == protocolScan[i].LangeNow
                && AsProtocolRow(rows[i], columns) == AsProtocolRow(protocolScan[i], columns);
        if (same)
            return rows;
    }
    // The caller gets nothing rather than a near match when no scan agrees in every row.
    return std::nullopt;
}
