/*
 * Reads a protocol's bytes back into scans of readings. The header line becomes a Layout, the rows
 * are cut into scans by their times alone, and only then is each scan's text parsed, because a
 * later scan may need other columns than the header names. Those columns come from the scan.ini in
 * the same folder and are used only if they fit what the rows show. Parsing errors carry the bare
 * cause, and LoadProtocol wraps them with the file's name.
 */
#include "scan/ProtocolFile.h"

#include "ini/Cp1251.h"
#include "measure/uGBlur.h"
#include "platform/RegularFile.h"
#include "scan/RecordFiles.h"
#include "scan/ScanIni.h"
#include "scan/TimeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

namespace {

// Which field of a row holds each column of kProtocolColumns, -1 where the header lacks it.
struct Layout
{
    // One -1 for each entry of kProtocolColumns: an entry without its own initialiser would start
    // at 0, the index of the Time field, and count as present.
    int At[std::size(kProtocolColumns)] = { -1, -1, -1, -1, -1, -1 };
    int Values = 0;
    bool Has(bool RecordChoices::*chosen) const
    {
        for (size_t c = 0; c < std::size(kProtocolColumns); ++c)
            if (kProtocolColumns[c].Chosen == chosen)
                return At[c] >= 0;
        return false;
    }
};

Layout ReadHeader(const QString& line, RecordChoices& columns)
{
    const QStringList fields = line.split(u';');
    if (fields.size() < 2 || fields.front() != u"Time" || !fields.back().isEmpty())
        throw ProtocolError("во второй строке нет заголовка «Time;…»");
    Layout layout;
    for (qsizetype i = 1; i + 1 < fields.size(); ++i) {
        bool found = false;
        for (size_t c = 0; c < std::size(kProtocolColumns); ++c) {
            // A column already placed no longer matches, so a repeated name ends in the same error
            // as an unknown one.
            if (fields[i] == QLatin1String(kProtocolColumns[c].Name) && layout.At[c] < 0) {
                layout.At[c] = int(i);
                columns.*kProtocolColumns[c].Chosen = true;
                found = true;
                break;
            }
        }
        if (!found)
            throw ProtocolError(QStringLiteral("неизвестный столбец «%1» в заголовке")
                                    .arg(fields[i])
                                    .toStdString());
    }
    // Without the Time field and the empty field after the last ";": "Time;B;R;G;" splits into
    // five, so Values is 3.
    layout.Values = int(fields.size()) - 2;
    return layout;
}

// R, G and B are all there, so the hue can be computed from them.
bool HasColour(const Layout& layout)
{
    return layout.Has(&RecordChoices::IsSaveR) && layout.Has(&RecordChoices::IsSaveG)
        && layout.Has(&RecordChoices::IsSaveB);
}

std::optional<int64_t> ReadTime(const QString& field)
{
    static const QRegularExpression re(QStringLiteral("^(\\d+)\\D(\\d\\d)\\D(\\d\\d)$"));
    const QRegularExpressionMatch m = re.match(field);
    if (!m.hasMatch())
        return std::nullopt;
    const int64_t minutes = m.captured(2).toLongLong();
    const int64_t seconds = m.captured(3).toLongLong();
    // At most nine digits of hours keep the conversion and the product below well inside int64_t.
    if (minutes > 59 || seconds > 59 || m.capturedLength(1) > 9)
        return std::nullopt;
    // "01:02:03" gives (1 * 60 + 2) * 60 + 3 = 3723 s, so 3723000 ms.
    return ((m.captured(1).toLongLong() * 60 + minutes) * 60 + seconds) * 1000;
}

std::optional<int32_t> ReadNumber(const QStringList& fields, int at, int32_t top)
{
    bool ok = false;
    const int value = fields[at].toInt(&ok);
    // toInt accepts a leading plus, so it is refused here by hand.
    if (!ok || value < 0 || value > top || fields[at].startsWith(u'+'))
        return std::nullopt;
    return value;
}

// One row, or nothing when it does not fit the header.
std::optional<ScanReading> ReadRow(const QString& line, const Layout& layout, int64_t& ms)
{
    const QStringList fields = line.split(u';');
    const int plain = layout.Values + 2;
    bool lange = false;
    // With three values plain is 5, and a Lange row "00:00:09;1;2;3;;Ланга;" has seven fields: an
    // empty one at 4, the word at 5 and an empty one at 6. The size is tested first, which keeps
    // these indices and those in layout.At inside the row.
    if (fields.size() == plain + 2 && fields[plain - 1].isEmpty() && fields[plain] == u"Ланга"
        && fields[plain + 1].isEmpty())
        lange = true;
    else if (fields.size() != plain || !fields.back().isEmpty())
        return std::nullopt;
    const std::optional<int64_t> time = ReadTime(fields[0]);
    if (!time)
        return std::nullopt;
    ScanReading r;
    ms = *time;
    r.ElapsedMs = *time;
    r.LangeNow = lange;
    for (size_t c = 0; c < std::size(kProtocolColumns); ++c) {
        if (layout.At[c] < 0)
            continue;
        const std::optional<int32_t> number
            = ReadNumber(fields, layout.At[c], kProtocolColumns[c].Top);
        if (!number)
            return std::nullopt;
        kProtocolColumns[c].Store(r, *number);
    }
    // Runs after the loop because it needs all three channels stored. A hue column present in the
    // file wins over the computed value.
    if (!layout.Has(&RecordChoices::IsSaveH360) && HasColour(layout)) {
        int32_t hue255 = 0;
        RgbToHue(r.Sample.R, r.Sample.G, r.Sample.B, hue255, r.Hue360);
        if (!layout.Has(&RecordChoices::IsSaveH255))
            r.Hue255 = hue255;
    }
    // Known to a fraction from the colour alone; else the whole degree stands in.
    r.Hue = HasColour(layout) ? ReadingEngine::IndicesOf(r.Sample).Hue : double(r.Hue360);
    return r;
}

} // namespace

bool HueKnownFrom(const RecordChoices& c)
{
    // The same rule that ParseProtocol applies to the header for HueKnown, so the two have to
    // change together.
    return c.IsSaveH360 || (c.IsSaveR && c.IsSaveG && c.IsSaveB);
}

ProtocolContents ParseProtocol(
    const QByteArray& bytes, const std::vector<RecordChoices>& scanColumns)
{
    QStringList lines = DecodeCp1251(bytes).split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    if (lines.size() < 2)
        throw ProtocolError("в файле нет строки заголовка");
    ProtocolContents contents;
    contents.Note = lines[0];
    const Layout header = ReadHeader(lines[1], contents.Columns);
    contents.HueKnown = header.Has(&RecordChoices::IsSaveH360) || HasColour(header);

    // The scans first, by their times alone: each row starts with its time whatever follows.
    std::vector<QStringList> scans;
    int64_t lastMs = -1;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const std::optional<int64_t> ms = ReadTime(lines[i].section(u';', 0, 0));
        if (!ms) {
            ++contents.SkippedRows;
            continue;
        }
        // Equal times stay in one scan; only a step back, such as 00:00:05 followed by 00:00:00,
        // opens the next. A row without a readable time leaves lastMs as it was.
        if (scans.empty() || *ms < lastMs)
            scans.emplace_back();
        scans.back() << lines[i];
        lastMs = *ms;
    }
    // The scans are counted before any row is dropped for its values, since the list from scan.ini
    // has one entry for each scan that wrote rows.
    const bool own = !scanColumns.empty() && scanColumns.size() == scans.size()
        && scanColumns.front() == contents.Columns;
    for (size_t k = 0; k < scans.size(); ++k) {
        RecordChoices columns = contents.Columns;
        Layout layout = header;
        // The first scan keeps the header's layout. A later one has its header line built from its
        // choices and parsed by the same ReadHeader, so both kinds of layout follow one set of
        // rules.
        if (own && k > 0) {
            columns = {};
            layout = ReadHeader(ProtocolHeader(scanColumns[k]), columns);
        }
        std::vector<ScanReading> readings;
        for (const QString& line : scans[k]) {
            int64_t ms = 0;
            if (const std::optional<ScanReading> row = ReadRow(line, layout, ms))
                readings.push_back(*row);
            else
                ++contents.SkippedRows;
        }
        // Both lists grow together below, so Scans[k] and ScanColumns[k] belong to the same scan
        // even after one is left out.
        if (readings.empty())
            continue;
        contents.Scans.push_back(std::move(readings));
        contents.ScanColumns.push_back(columns);
    }
    return contents;
}

std::vector<RecordChoices> ProtocolScanColumns(const QString& scanDir)
{
    std::vector<RecordChoices> columns;
    std::vector<ScanIniSection> sections;
    try {
        sections = ReadScanIni(scanDir);
    } catch (const RecordError&) {
        return {};
    }
    for (const ScanIniSection& s : sections) {
        // The list is matched to the scans by position, so one section without choices makes the
        // whole list useless.
        if (!s.Records)
            return {};
        if (!s.Records->AnyValue() || s.Readings == 0)
            continue;
        RecordChoices values = *s.Records;
        // Neither is a value column of a protocol, and ParseProtocol compares these choices with
        // the ones the header gives.
        values.IsSaveColor = values.IsSaveFoto = false;
        columns.push_back(values);
    }
    return columns;
}

ProtocolContents LoadProtocol(const QString& path)
{
    const QString full = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    const RegularFile::Contents file = RegularFile::Read(path, kMaxProtocolSize);
    if (file.Result != RegularFile::Outcome::Read)
        throw ProtocolError(QStringLiteral("Не удалось открыть протокол «%1»: %2.")
                                .arg(full, file.Error)
                                .toStdString());
    const QByteArray& bytes = file.Data;
    try {
        // ParseProtocol knows no path, so its cause is caught below and set into a sentence that
        // names the file.
        return ParseProtocol(bytes, ProtocolScanColumns(QFileInfo(path).absolutePath()));
    } catch (const ProtocolError& e) {
        throw ProtocolError(QStringLiteral("Файл «%1» не похож на протокол: %2.")
                                .arg(full, QString::fromUtf8(e.what()))
                                .toStdString());
    }
}
