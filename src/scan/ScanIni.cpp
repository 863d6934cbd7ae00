/*
 * Keeps each scan's description and outcome in its own section of the scan folder's scan.ini, and
 * reads them back. The writers work alike: they load the whole document, set keys in one section
 * and put the document back with a single replacement, so other sections are carried over.
 * WriteScanStart must come first, because it picks the section name and returns it; the visual
 * match, passport and end writers need that name to reach the same scan. Reading goes the other
 * way, from text through ReadScanIni to a ScanIniSection, and from there through DescriptionOf to
 * a ScanDescription. A load or replacement that fails surfaces as a RecordError, while a value
 * that cannot be parsed falls back to a default or is left unset.
 */
#include "scan/ScanIni.h"

#include "ini/IniDocument.h"
#include "ini/IniFile.h"
#include "method/MethodProfile.h"
#include "platform/DurableFile.h"
#include "scan/Lighting.h"
#include "scan/RecordFiles.h"
#include "scan/ScanResult.h"
#include "scan/StandardMatch.h"
#include "scan/TimeText.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

// The writers pass this to Load as well, so a document that cannot be read before a change is
// reported as a failed write, not a failed read.
const QString kWriteAction = QStringLiteral("Не удалось записать описание сканирования");
const QString kReadAction = QStringLiteral("Не удалось прочитать описание сканирования");
// Times as the file's own format has them, not as the region writes them.
const QLocale kFileLocale = QLocale::c();
// scan.ini and the scan folder must be real.
constexpr int kLinkFree = 2;

// Left comes first, then Top; ParseMarkerPos reads the same form back, so the two must change
// together.
QString PosText(MarkerPos p)
{
    return QStringLiteral("%1,%2").arg(p.Left).arg(p.Top);
}

// Decimal channels in the order R, G, B, the form ParseColour takes apart again.
QString ColourText(ColorTriple c)
{
    return QStringLiteral("%1,%2,%3").arg(c.R).arg(c.G).arg(c.B);
}

// A size with a zero or negative side becomes an empty value rather than "0x0". ParseSize rejects
// the empty text, and WriteScanEnd takes an empty Frame= as one still to be filled in.
QString SizeText(QSize s)
{
    return s.isEmpty() ? QString() : QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// Turns the document's error text into a RecordError, with the caller's action saying what was
// being attempted.
IniDocument Load(const QString& path, const QString& action)
{
    IniDocument doc("\r\n");
    QString error;
    if (!doc.Load(path, &error))
        throw RecordError(action, path, error);
    return doc;
}

// Replaces the file with the document's complete bytes, so keys set earlier in the same call reach
// the disk together. A FileFailure is rethrown as a RecordError carrying its cause, which leaves
// callers one exception type for both loading and storing.
void Store(const QString& path, const IniDocument& doc)
{
    try {
        DurableFile::Replace(path, doc.Bytes(), kLinkFree);
    } catch (const FileFailure& failure) {
        throw RecordError(kWriteAction, path, failure.Cause());
    }
}

// The record choices as scan.ini names them, in the file's order.
const std::pair<const char*, bool RecordChoices::*> kRecordKeys[] = {
    { "IsSaveR", &RecordChoices::IsSaveR },
    { "IsSaveG", &RecordChoices::IsSaveG },
    { "IsSaveB", &RecordChoices::IsSaveB },
    { "IsSaveH255", &RecordChoices::IsSaveH255 },
    { "IsSaveH360", &RecordChoices::IsSaveH360 },
    { "IsSaveRG", &RecordChoices::IsSaveRG },
    { "IsSaveColor", &RecordChoices::IsSaveColor },
    { "IsSaveFoto", &RecordChoices::IsSaveFoto },
};

// The eight record choices of a section, all of them or none.
template <class Get> std::optional<RecordChoices> ReadRecordChoices(const Get& get)
{
    // Filled key by key through the member pointers of kRecordKeys, but returned only once the
    // last key has parsed. One missing or unreadable choice gives none, so stored choices are not
    // mixed with defaults.
    RecordChoices choices;
    for (const auto& [key, choice] : kRecordKeys) {
        const std::optional<bool> on = ParseYesNo(get(key));
        if (!on)
            return std::nullopt;
        choices.*choice = *on;
    }
    return choices;
}

} // namespace

// The word stored under End=. ReadScanIni takes any non-empty End as a finished scan, so a new
// enumerator needs a word here; without one the empty result would make the scan read back as not
// ended.
QString ScanEndWord(ScanEnd how)
{
    switch (how) {
    case ScanEnd::Stopped:
        return QStringLiteral("Stopped");
    case ScanEnd::TimeLimit:
        return QStringLiteral("TimeLimit");
    case ScanEnd::Lange:
        return QStringLiteral("Lange");
    case ScanEnd::CameraOff:
        return QStringLiteral("CameraOff");
    case ScanEnd::RecordingEnd:
        return QStringLiteral("RecordingEnd");
    case ScanEnd::Shutdown:
        return QStringLiteral("Shutdown");
    case ScanEnd::Interrupted:
        return QStringLiteral("Interrupted");
    }
    return {};
}

namespace {

// Lange= and LangeInterpolated= (with the tube's number after them) of an end point found.
void SetLangeKeys(
    IniDocument& doc, const QString& section, const LangeTime& lange, const QString& tube)
{
    // An end point that was not found leaves both keys out instead of writing empty ones.
    if (!lange.Found)
        return;
    // The tube text is appended to the key: empty for the scan's own readings, "2" for the first
    // further tube, giving "Lange" and "Lange2". This key holds the time of the reading itself,
    // the next one the interpolated time in tenths.
    doc.SetValue(section, QStringLiteral("Lange") + tube,
        FormatTime(u"HH:mm:ss", lange.ReadingMs, kFileLocale));
    doc.SetValue(section, QStringLiteral("LangeInterpolated") + tube,
        TenthsCommaText(lange.Tenths, kFileLocale));
}

// Shared by SetMethodStartKeys and ReadScanIni, which must agree on it to the letter. It carries
// no zone, so the stamp is read back as local time.
constexpr char kReagentAddedFormat[] = "yyyy-MM-ddTHH:mm:ss.zzz";

// Parallels= and the reagent's lead, for a scan whose method's result is in play.
void SetMethodStartKeys(IniDocument& doc, const QString& section, const ScanDescription& d)
{
    if (!MethodInPlay(d))
        return;
    // Written even when no lead is known, which is why it precedes the return below.
    doc.SetValue(section, QStringLiteral("Parallels"), QString::number(d.Parallels));
    const ReagentLead lead = LeadOf(d);
    if (lead.Source == LeadSource::None)
        return;
    doc.SetValue(
        section, QStringLiteral("ReagentLead"), QString::number(lead.Tenths / 10.0, 'f', 1));
    // The presence of a valid ReagentAdded is how ReadScanIni tells a stamped lead from a typed
    // one, so a typed lead must not write it.
    if (lead.Source == LeadSource::Stamp)
        doc.SetValue(section, QStringLiteral("ReagentAdded"),
            lead.Stamp.toString(QString::fromLatin1(kReagentAddedFormat)));
}

// Each sample's result, for a scan whose method's result is in play.
void SetResultKeys(IniDocument& doc, const QString& section, const ScanDescription& d,
    const std::vector<ScanReading>& readings, const std::vector<std::vector<ScanReading>>& tubes)
{
    if (!MethodInPlay(d))
        return;
    // Decides only how many decimals Result shows; the mean and the divergence are written without
    // regard to it.
    const int32_t rounding = MethodOf(d).RoundingTenths;
    for (const SampleResult& s : ScanResults(d, readings, tubes)) {
        const QString n = QString::number(s.Tubes.Sample);
        // Adds the sample's number to the key ("Result1", "Status2") and drops empty values, so a
        // sample without a verdict gets no Verdict key.
        const auto set = [&](const char* key, const QString& value) {
            if (!value.isEmpty())
                doc.SetValue(section, QString::fromLatin1(key) + n, value);
        };
        // A result above the norm gets the prefix "более ". Rounding of 10 tenths or more, a whole
        // minute, asks for no decimals; finer rounding asks for one.
        if (s.ResultMinutesTenths)
            set("Result",
                (s.Status == SampleStatus::AboveNorm ? QStringLiteral("более ") : QString())
                    + DecimalText(*s.ResultMinutesTenths, rounding >= 10 ? 0 : 1));
        set("Times", ParallelTimesText(s));
        if (s.MeanMinutesTenths)
            set("Mean", DecimalText(*s.MeanMinutesTenths));
        // The unit follows the method's divergence limit: percent if the limit is set in percent,
        // otherwise minutes, which also covers a method without such a limit.
        if (s.DivergenceTenths)
            set("Divergence",
                DecimalText(*s.DivergenceTenths)
                    + (MethodOf(d).Divergence
                                && MethodOf(d).Divergence->In == DivergenceLimit::Unit::Percent
                            ? QStringLiteral(" %")
                            : QStringLiteral(" мин")));
        set("Status", SampleStatusCode(s.Status));
        set("Verdict", s.Verdict);
    }
}

} // namespace

namespace {

// The temperatures over the scan; empty values where no reading had one.
void SetTemperatureKeys(IniDocument& doc, const QString& section, const TemperatureSummary& t)
{
    // With no temperatures counted the three keys are still written but left empty, so a zero in
    // the summary cannot pass for a measured 0 degrees.
    const auto value = [&](double v) { return t.Count > 0 ? CelsiusIniText(v) : QString(); };
    doc.SetValue(section, QStringLiteral("TemperatureMin"), value(t.Min));
    doc.SetValue(section, QStringLiteral("TemperatureMax"), value(t.Max));
    doc.SetValue(section, QStringLiteral("TemperatureMean"), value(t.Mean));
    // The start of the first span outside the limits, then the summary's OutCount: a first span at
    // 65000 ms with a count of 3 gives "00:01:05, 3".
    doc.SetValue(section, QStringLiteral("TemperatureOut"),
        t.OutSpans.empty()
            ? QStringLiteral("нет")
            : QStringLiteral("%1, %2")
                  .arg(FormatTime(u"HH:mm:ss", t.OutSpans.front().first, kFileLocale))
                  .arg(t.OutCount));
}

} // namespace

// Creates the scan's section and returns its name, which the caller keeps for the later writes. If
// the document cannot be loaded or stored, the RecordError leaves here and no name is returned.
QString WriteScanStart(const QString& scanDir, const ScanDescription& d, const QString& program)
{
    const QString path = ScanIniPath(scanDir);
    IniDocument doc = Load(path, kWriteAction);
    int number = 1;
    // The section name holds only the time of day to the second, so two scans can ask for the same
    // one. A section with a Start value is taken: if "Scan 14-03-07" has one, the next scan gets
    // "Scan 14-03-07 (2)". Without this search the second scan would overwrite the first one's
    // keys.
    while (doc.Value(ScanSectionName(d.Start, number), QStringLiteral("Start")))
        ++number;
    const QString section = ScanSectionName(d.Start, number);
    // The plain keys are split into two tables because the passport, the norm and the record
    // choices are set between them.
    const std::pair<const char*, QString> keys[] = {
        { "Date", d.Start.date().toString(QStringLiteral("yyyy-MM-dd")) },
        { "Start", d.Start.time().toString(QStringLiteral("HH:mm:ss")) },
        { "Period", QString::number(d.PeriodSeconds) },
        { "StopOnTime", YesNoText(d.StopOnTime) },
        { "TimeLimit", QString::number(d.TimeLimitMinutes) },
        { "StopOnLange", YesNoText(d.StopOnLange) },
        { "Note", d.Note },
    };
    const std::pair<const char*, QString> after[] = {
        { "Sample", PosText(d.Markers.Sample) },
        { "White", PosText(d.Markers.White) },
        { "Black", PosText(d.Markers.Black) },
        { "Preview", SizeText(d.Preview) },
        { "Frame", SizeText(d.Frame) },
        { "Camera", CameraText(d) },
        { "Program", program },
    };
    for (const auto& [key, value] : keys)
        doc.SetValue(section, QString::fromLatin1(key), value);
    for (const auto& [key, value] : PassportIniValues(d.Passport))
        doc.SetValue(section, key, value);
    // Unlike the passport values above, which are written even when empty, particulars appear only
    // when they have content.
    for (const auto& [key, value] : ParticularsIniValues(d.Passport))
        if (!value.isEmpty())
            doc.SetValue(section, key, value);
    doc.SetValue(section, QStringLiteral("Norm"), QString::number(d.NormMinutes));
    for (const auto& [key, choice] : kRecordKeys)
        doc.SetValue(section, QString::fromLatin1(key), YesNoText(d.Records.*choice));
    for (const auto& [key, value] : after)
        doc.SetValue(section, QString::fromLatin1(key), value);
    if (!d.OsUser.isEmpty())
        doc.SetValue(section, QStringLiteral("User"), d.OsUser);
    if (d.PrevSample)
        doc.SetValue(section, QStringLiteral("PrevSample"), ColourText(*d.PrevSample));
    if (!d.Controls.isEmpty())
        doc.SetValue(section, QStringLiteral("Controls"), d.Controls);
    if (!d.ControlsNotHeld.isEmpty())
        doc.SetValue(section, QStringLiteral("ControlsNotHeld"), d.ControlsNotHeld);
    if (!d.ControlsFrom.isEmpty())
        doc.SetValue(section, QStringLiteral("ControlsFrom"), d.ControlsFrom);
    if (!d.ControlsCamera.isEmpty())
        doc.SetValue(section, QStringLiteral("ControlsCamera"), d.ControlsCamera);
    // A null id is left out; on reading, the missing text parses to a null id again.
    if (!d.Id.isNull())
        doc.SetValue(section, QStringLiteral("Uuid"), IdText(d.Id));
    // So that a later analysis of the scan judges its light as the scan did.
    doc.SetValue(section, QStringLiteral("LightingLimit"), QString::number(d.LightingLimit));
    // There is no separate on/off key: ReadScanIni treats a readable Standard= position as the
    // comparison being enabled. The position must therefore stay out when it is disabled.
    if (d.Standard.Enabled) {
        doc.SetValue(section, QStringLiteral("Standard"), PosText(d.Standard.Marker));
        doc.SetValue(section, QStringLiteral("StandardThreshold"),
            QString::number(d.Standard.Threshold, 'f', 1));
        doc.SetValue(section, QStringLiteral("StandardDecides"), YesNoText(d.Standard.Decides));
    }
    if (d.Standard.CorrectedDeciding())
        doc.SetValue(section, QStringLiteral("EndPoint"), QStringLiteral("corrected"));
    for (size_t i = 0; i < d.Tubes.size(); ++i) {
        // Numbering starts at 2, so d.Tubes[0] is "Tube2". It must run without gaps, since
        // ReadScanIni stops at the first number whose position is missing.
        const QString key = QStringLiteral("Tube%1").arg(i + 2);
        const ExtraTube& tube = d.Tubes[i];
        doc.SetValue(section, key, PosText(tube.Marker));
        if (!tube.Id.isEmpty())
            doc.SetValue(section, key + QStringLiteral("Id"), tube.Id);
        if (!tube.Batch.isEmpty())
            doc.SetValue(section, key + QStringLiteral("Batch"), tube.Batch);
    }
    if (d.Thermometer) {
        const ScanThermometer& t = *d.Thermometer;
        doc.SetValue(section, QStringLiteral("Thermometer"), ThermometerIniText(t));
        if (t.ValidUntil.isValid())
            doc.SetValue(section, QStringLiteral("ThermometerValidUntil"),
                t.ValidUntil.toString(QStringLiteral("yyyy-MM-dd")));
        // Left empty when there was no temperature at the start; reading the empty text leaves
        // StartCelsius unset instead of making it 0.
        doc.SetValue(section, QStringLiteral("TemperatureStart"),
            t.StartCelsius ? CelsiusIniText(*t.StartCelsius) : QString());
    }
    SetMethodStartKeys(doc, section, d);
    if (!d.Instrument.isEmpty())
        doc.SetValue(section, QStringLiteral("Instrument"), d.Instrument);
    if (d.InstrumentValidUntil.isValid())
        doc.SetValue(section, QStringLiteral("InstrumentValidUntil"),
            d.InstrumentValidUntil.toString(Qt::ISODate));
    Store(path, doc);
    return section;
}

// Records a match judged by eye and the account that entered it, in a section that WriteScanStart
// has made. A second call for the same tube overwrites the earlier match.
void WriteVisualMatch(
    const QString& scanDir, const QString& section, int tube, const VisualMatch& match)
{
    const QString path = ScanIniPath(scanDir);
    IniDocument doc = Load(path, kWriteAction);
    // Tube 1 has no suffix, tube 2 writes "VisualMatch2" and "VisualMatchBy2"; the last loop of
    // ReadScanIni builds its keys by the same rule.
    const QString n = tube > 1 ? QString::number(tube) : QString();
    doc.SetValue(
        section, QStringLiteral("VisualMatch") + n, TenthsCommaText(match.Tenths, kFileLocale));
    doc.SetValue(section, QStringLiteral("VisualMatchBy") + n, match.Account);
    Store(path, doc);
}

// Sets the note and the passport values again, empty ones included, so clearing a field clears
// what was stored. Norm and the particulars that WriteScanStart wrote are not touched here.
void WriteScanPassport(const QString& scanDir, const QString& section,
    const SamplePassport& passport, const QString& note)
{
    const QString path = ScanIniPath(scanDir);
    IniDocument doc = Load(path, kWriteAction);
    doc.SetValue(section, QStringLiteral("Note"), note);
    for (const auto& [key, value] : PassportIniValues(passport))
        doc.SetValue(section, key, value);
    Store(path, doc);
}

// Works out the outcome from the readings passed in and adds it to the section that WriteScanStart
// returned. End and the results are stored by the one replacement at the bottom, so if that fails
// the scan still reads back as not ended.
void WriteScanEnd(const QString& scanDir, const QString& section, const ScanDescription& d,
    ScanEnd how, int64_t elapsedMs, const std::vector<ScanReading>& readings,
    const ScanEndDetails& details)
{
    const LangeTime lange = EndPointOf(readings, d.Standard);
    const QString path = ScanIniPath(scanDir);
    IniDocument doc = Load(path, kWriteAction);
    // Fills in the frame size only if the start left it empty and it has since become known; a
    // size already recorded stays.
    if (doc.Value(section, QStringLiteral("Frame")).value_or(QString()).isEmpty()
        && !d.Frame.isEmpty())
        doc.SetValue(section, QStringLiteral("Frame"), SizeText(d.Frame));
    doc.SetValue(section, QStringLiteral("End"), ScanEndWord(how));
    doc.SetValue(
        section, QStringLiteral("Elapsed"), FormatTime(u"HH:mm:ss", elapsedMs, kFileLocale));
    doc.SetValue(section, QStringLiteral("Readings"), QString::number(readings.size()));
    if (!readings.empty())
        doc.SetValue(section, QStringLiteral("LastReading"),
            FormatTime(u"HH:mm:ss", readings.back().ElapsedMs, kFileLocale));
    if (!details.Unrecorded.empty())
        doc.SetValue(
            section, QStringLiteral("Unrecorded"), TimeList(details.Unrecorded, kFileLocale));
    SetLangeKeys(doc, section, lange, QString());
    if (const CorrectedRule rule = CorrectedRuleOf(readings, d.Standard); rule.FellBackAt) {
        // the cards stopped being distinct: from this reading on the hue as read was judged
        doc.SetValue(section, QStringLiteral("EndPointFallback"),
            FormatTime(u"HH:mm:ss", rule.FellBackMs, kFileLocale));
        doc.SetValue(section, QStringLiteral("EndPointCardsDeltaE"),
            QString::number(rule.FellBackCards, 'f', 1));
    }
    // Each further tube is judged by the same standard settings as the main readings, and index 0
    // writes the keys with suffix 2, in step with "Tube2".
    for (size_t i = 0; i < details.TubeReadings.size(); ++i)
        SetLangeKeys(
            doc, section, EndPointOf(details.TubeReadings[i], d.Standard), QString::number(i + 2));
    // Written even when nothing changed, as "нет", so that held controls without changes differ
    // from controls that were not held, where the key is absent.
    if (d.ControlsHeld)
        doc.SetValue(
            section, QStringLiteral("ControlsChanged"), ControlChangesText(details.ControlChanges));
    if (!details.ControlsNotRestored.isEmpty())
        doc.SetValue(section, QStringLiteral("ControlsNotRestored"), details.ControlsNotRestored);
    // Lighting is judged only when the references are known and there is at least one reading. The
    // largest difference is recorded whether or not it passed the limit, the time only when it
    // did.
    if (details.ReferencesKnown && !readings.empty()) {
        const LightingChange light = FindLightingChange(readings, d.LightingLimit);
        if (light.Changed)
            doc.SetValue(section, QStringLiteral("LightingChanged"),
                FormatTime(u"HH:mm:ss", light.ChangedMs, kFileLocale));
        doc.SetValue(
            section, QStringLiteral("LightingDeltaE"), QString::number(light.MaxDeltaE, 'f', 1));
    }
    const StandardMatch match = FindStandardMatch(readings, d.Standard.Threshold);
    // Cards too alike to judge by put words in StandardMatch in place of a time, together with the
    // card difference that led to it.
    if (d.Standard.Enabled && match.NotJudged()) {
        doc.SetValue(section, QStringLiteral("StandardMatch"), QStringLiteral("не оценивается"));
        doc.SetValue(section, QStringLiteral("StandardCardsDeltaE"),
            QString::number(*match.IndistinctCards, 'f', 1));
    }
    if (d.Standard.Enabled && match.Found) {
        doc.SetValue(section, QStringLiteral("StandardMatch"),
            FormatTime(u"HH:mm:ss", match.ReadingMs, kFileLocale));
        doc.SetValue(section, QStringLiteral("StandardMatchInterpolated"),
            TenthsCommaText(match.Tenths, kFileLocale));
    }
    // The closest approach is kept separately from a match, so a scan that never came within the
    // threshold still shows how near it got and when.
    if (d.Standard.Enabled && match.Closest) {
        doc.SetValue(section, QStringLiteral("StandardMinDeltaE"),
            QString::number(match.Closest->DeltaE, 'f', 1));
        doc.SetValue(section, QStringLiteral("StandardMinAt"),
            FormatTime(u"HH:mm:ss", match.Closest->Ms, kFileLocale));
    }
    if (d.Thermometer)
        SetTemperatureKeys(doc, section, SummariseTemperatures(readings, JudgedThermometer(d)));
    SetResultKeys(doc, section, d, readings, details.TubeReadings);
    Store(path, doc);
}

// One item per change, such as "00:01:05 Gain 10→12", joined by commas. An empty list gives "нет"
// rather than an empty string.
QString ControlChangesText(const std::vector<ControlChange>& changes)
{
    if (changes.empty())
        return QStringLiteral("нет");
    QStringList items;
    for (const ControlChange& c : changes)
        items << QStringLiteral("%1 %2 %3→%4")
                     .arg(FormatTime(u"HH:mm:ss", c.ElapsedMs, kFileLocale), c.Key)
                     .arg(c.From)
                     .arg(c.To);
    return items.join(QStringLiteral(", "));
}

// The locale comes from the caller because the text may be meant for other places than scan.ini;
// writes to the file pass kFileLocale. An empty list gives an empty string.
QString TimeList(const std::vector<int64_t>& elapsedMs, const QLocale& locale)
{
    QStringList times;
    for (const int64_t ms : elapsedMs)
        times << FormatTime(u"HH:mm:ss", ms, locale);
    return times.join(QStringLiteral(", "));
}

// Hours may pass 24 and take up to six digits, while minutes and seconds stop at 59. "26:03:07"
// gives ((26 * 60 + 3) * 60 + 7) * 1000 = 93787000 ms.
std::optional<int64_t> ParseHms(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,6}):(\\d{2}):(\\d{2})\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch() || m.captured(2).toInt() > 59 || m.captured(3).toInt() > 59)
        return std::nullopt;
    // Starting from toLongLong keeps the whole sum in 64 bits; 999999 hours in milliseconds would
    // overflow an int.
    return ((m.captured(1).toLongLong() * 60 + m.captured(2).toInt()) * 60 + m.captured(3).toInt())
        * 1000;
}

// Accepts a comma or a point before the single tenths digit and returns tenths of a second, not
// milliseconds: "00:12:05,4" is 725000 / 100 + 4 = 7254.
std::optional<int64_t> ParseHmsTenths(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,6}:\\d{2}:\\d{2})[,.](\\d)\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    const std::optional<int64_t> ms = m.hasMatch() ? ParseHms(m.captured(1)) : std::nullopt;
    if (!ms)
        return std::nullopt;
    return *ms / 100 + m.captured(2).toInt();
}

// Negative coordinates are accepted, and nothing is checked against a picture's size. Six digits
// at most keep toInt from overflowing.
std::optional<MarkerPos> ParseMarkerPos(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(-?\\d{1,6})\\s*,\\s*(-?\\d{1,6})\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return MarkerPos { m.captured(1).toInt(), m.captured(2).toInt() };
}

// Needs a lower-case x, with blanks allowed round it. "0x0" parses too and gives an empty QSize,
// so callers cannot take a result as proof of a usable size.
std::optional<QSize> ParseSize(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,6})\\s*x\\s*(\\d{1,6})\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return QSize(m.captured(1).toInt(), m.captured(2).toInt());
}

std::optional<double> ParseThreshold(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,3}(?:[.,]\\d{1,3})?)\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const double value = m.captured(1).replace(u',', u'.').toDouble();
    // A value out of range is refused, not clamped, so ReadScanIni falls back to the default
    // threshold instead of to the nearest bound.
    if (value < kMinStandardThreshold || value > kMaxStandardThreshold)
        return std::nullopt;
    return value;
}

std::optional<ColorTriple> ParseColour(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,3})\\s*,\\s*(\\d{1,3})\\s*,\\s*(\\d{1,3})\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int r = m.captured(1).toInt(), g = m.captured(2).toInt(), b = m.captured(3).toInt();
    // Three digits allow up to 999, so the range is checked before narrowing; 300 would otherwise
    // wrap to 44 in a uint8_t.
    if (r > 255 || g > 255 || b > 255)
        return std::nullopt;
    return ColorTriple { uint8_t(r), uint8_t(g), uint8_t(b) };
}

std::optional<double> ParseLightingLimit(const QString& text)
{
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double limit = t.toDouble(&ok);
    if (!ok || !std::isfinite(limit) || limit <= 0)
        return std::nullopt;
    return limit;
}

// Rebuilds the description a scan was started with from its stored section, so that later work can
// treat it like a running scan's. Choices, markers or a lighting limit that the section lacks
// become defaults here; a caller who must know whether they were recorded has to ask the section
// itself.
ScanDescription DescriptionOf(const ScanIniSection& s, const QString& scanDir)
{
    ScanDescription d;
    d.Start = s.Start;
    d.PeriodSeconds = s.PeriodSeconds;
    d.StopOnTime = s.StopOnTime;
    d.TimeLimitMinutes = s.TimeLimitMinutes;
    d.StopOnLange = s.StopOnLange;
    d.Note = s.Note;
    d.Passport = s.Passport;
    d.NormMinutes = s.NormMinutes;
    d.Records = s.Records.value_or(RecordChoices {});
    d.Markers = s.Markers.value_or(MarkerSet {});
    d.Preview = s.Preview;
    d.Frame = s.Frame;
    d.CameraSource = s.Camera;
    // No key stores this flag; it is derived from the recorded camera name, so changing that name
    // would make older demo scans read as real ones.
    d.Demo = s.Camera.trimmed() == QString::fromUtf8(kDemoCameraName);
    d.ScanDir = scanDir;
    d.PrevSample = s.PrevSample;
    d.Controls = s.Controls;
    d.Id = s.Id;
    d.LightingLimit = s.LightingLimit.value_or(kDefaultLightingLimit);
    d.Standard = s.Standard;
    d.Tubes = s.Tubes;
    d.OsUser = s.User;
    d.Thermometer = s.Thermometer;
    d.Parallels = s.Parallels;
    d.Lead = s.Lead;
    // the inputs the lead was resolved from, as the journal's columns name them
    if (s.Lead && s.Lead->Source == LeadSource::Stamp)
        d.ReagentStamp = s.Lead->Stamp;
    // The lead is held in tenths while the typed input is in whole seconds: 130 tenths give 13.
    if (s.Lead && s.Lead->Source == LeadSource::Typed)
        d.ReagentLeadTypedSeconds = int32_t(RoundHalfEven(s.Lead->Tenths, 10));
    d.Instrument = s.Instrument;
    d.InstrumentValidUntil = s.InstrumentValidUntil;
    d.Visual = s.Visual;
    return d;
}

// Gives one record per distinct scan section, in the order their headers first appear. Values that
// cannot be parsed do not stop the reading; a document that cannot be loaded throws a RecordError.
std::vector<ScanIniSection> ReadScanIni(const QString& scanDir)
{
    const QString path = ScanIniPath(scanDir);
    std::vector<ScanIniSection> sections;
    // A folder without scan.ini gives an empty list, not an error, so this check has to precede
    // Load.
    if (!QFileInfo::exists(path))
        return sections;
    IniDocument doc = Load(path, kReadAction);
    // Section names are not listed by the engine: the headers are read off its text.
    static const QRegularExpression header(
        QStringLiteral("^\\s*\\[\\s*(") + ScanSectionPattern() + QStringLiteral(")\\s*\\]"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    QStringList seen;
    for (const QRegularExpressionMatch& m : header.globalMatch(doc.Text())) {
        const QString name = m.captured(1);
        // Values are looked up by section name, so a header repeated in any letter case would only
        // yield the same scan again.
        if (seen.contains(name, Qt::CaseInsensitive))
            continue;
        seen << name;
        // A missing key and an empty one look the same from here on; fields that must tell
        // "absent" from zero or false need a parser that reports failure.
        const auto get = [&](const char* key) {
            return doc.Value(name, QString::fromLatin1(key)).value_or(QString());
        };
        ScanIniSection s;
        s.Name = name;
        // An unreadable date makes Start invalid, but a good date with an unreadable time gives
        // midnight, as QDateTime does.
        s.Start = QDateTime(QDate::fromString(get("Date").trimmed(), QStringLiteral("yyyy-MM-dd")),
            QTime::fromString(get("Start").trimmed(), QStringLiteral("HH:mm:ss")));
        const auto sample = ParseMarkerPos(get("Sample"));
        const auto white = ParseMarkerPos(get("White"));
        const auto black = ParseMarkerPos(get("Black"));
        // The three positions count only together; one that cannot be read leaves Markers unset.
        if (sample && white && black)
            s.Markers = MarkerSet { *sample, *white, *black };
        s.Preview = ParseSize(get("Preview")).value_or(QSize());
        s.Note = get("Note");
        s.PeriodSeconds = get("Period").toInt();
        s.Records = ReadRecordChoices(get);
        // Separates a recorded count of 0 from a missing or unreadable one, for which toLongLong
        // also returns 0.
        bool counted = false;
        const qlonglong readings = get("Readings").trimmed().toLongLong(&counted);
        if (counted && readings >= 0)
            s.Readings = readings;
        s.End = get("End").trimmed();
        // WriteScanEnd alone writes End here, so a scan cut off before it ran is recognised by the
        // missing word.
        s.Ended = !s.End.isEmpty();
        if (const std::optional<int64_t> elapsed = ParseHms(get("Elapsed")))
            s.ElapsedMs = *elapsed;
        s.Id = QUuid::fromString(get("Uuid").trimmed());
        s.StopOnTime = ParseYesNo(get("StopOnTime")).value_or(false);
        s.TimeLimitMinutes = get("TimeLimit").toInt();
        s.StopOnLange = ParseYesNo(get("StopOnLange")).value_or(false);
        s.Frame = ParseSize(get("Frame")).value_or(QSize());
        s.Camera = get("Camera");
        s.User = get("User");
        s.Passport = PassportFromIni(
            [&](const QString& key) { return doc.Value(name, key).value_or(QString()); });
        // Missing or unreadable text gives 0 and a negative norm is raised to 0.
        s.NormMinutes = std::max(0, get("Norm").trimmed().toInt());
        s.PrevSample = ParseColour(get("PrevSample"));
        s.Controls = get("Controls");
        s.ControlsChanged = get("ControlsChanged");
        s.ControlsFrom = get("ControlsFrom");
        s.ControlsCamera = get("ControlsCamera");
        s.LightingLimit = ParseLightingLimit(get("LightingLimit"));
        if (const auto standard = ParseMarkerPos(get("Standard"))) {
            s.Standard.Enabled = true;
            s.Standard.Marker = *standard;
            s.Standard.Threshold
                = ParseThreshold(get("StandardThreshold")).value_or(kDefaultStandardThreshold);
            s.Standard.Decides = ParseYesNo(get("StandardDecides")).value_or(false);
        }
        // Read outside the block above, so it is set from EndPoint alone, even if no standard
        // position was recorded.
        s.Standard.CardCorrected = get("EndPoint").trimmed() == u"corrected";
        for (int n = 2; n <= kMaxTubes; ++n) {
            const QString key = QStringLiteral("Tube%1").arg(n);
            const auto value
                = [&](const QString& k) { return doc.Value(name, k).value_or(QString()); };
            const std::optional<MarkerPos> marker = ParseMarkerPos(value(key));
            // Stops at the first gap, because a tube's number is implied by its place in the
            // vector: with Tube2 and Tube4 but no Tube3, only Tube2 is taken. Skipping the gap
            // would turn tube 4 into tube 3.
            if (!marker)
                break;
            s.Tubes.push_back({ *marker, value(key + QStringLiteral("Id")),
                value(key + QStringLiteral("Batch")) });
        }
        if (const QString t = get("Thermometer").trimmed(); !t.isEmpty()) {
            ScanThermometer th;
            ParseThermometerIniText(t, &th);
            th.ValidUntil = QDate::fromString(
                get("ThermometerValidUntil").trimmed(), QStringLiteral("yyyy-MM-dd"));
            bool ok = false;
            const double start = get("TemperatureStart").trimmed().toDouble(&ok);
            if (ok && std::isfinite(start))
                th.StartCelsius = start;
            s.Thermometer = th;
        }
        const int parallels = get("Parallels").trimmed().toInt();
        // A count outside 1 to kMaxParallels is ignored and the section keeps its initial value.
        if (parallels >= 1 && parallels <= kMaxParallels)
            s.Parallels = parallels;
        bool timed = false;
        const double lead = get("ReagentLead").trimmed().toDouble(&timed);
        // Only a lead from 0 to 86400 seconds, one day, is accepted; otherwise Lead stays unset
        // and ReagentAdded is not looked at.
        if (timed && std::isfinite(lead) && lead >= 0 && lead <= 24 * 3600) {
            ReagentLead l;
            // Rounded instead of truncated, since a value like 12.3 has no exact binary form and
            // could land just below 123 tenths.
            l.Tenths = std::llround(lead * 10);
            l.Stamp = QDateTime::fromString(
                get("ReagentAdded").trimmed(), QString::fromLatin1(kReagentAddedFormat));
            l.Source = l.Stamp.isValid() ? LeadSource::Stamp : LeadSource::Typed;
            s.Lead = l;
        }
        s.Instrument = get("Instrument");
        s.InstrumentValidUntil
            = QDate::fromString(get("InstrumentValidUntil").trimmed(), Qt::ISODate);
        for (int n = 1; n <= kMaxTubes; ++n) {
            const QString suffix = n > 1 ? QString::number(n) : QString();
            const auto value = [&](const QString& k) { return doc.Value(name, k + suffix); };
            const std::optional<QString> at = value(QStringLiteral("VisualMatch"));
            const std::optional<int64_t> tenths = at ? ParseHmsTenths(*at) : std::nullopt;
            // Skips rather than stops, unlike the tube loop above, since any tube may lack a
            // visual match while a later one has it.
            if (!tenths)
                continue;
            // Grows the list to reach tube n, leaving default entries for tubes passed over: a
            // match for tube 3 alone gives three entries with the match at index 2. As n only
            // rises, the resize never drops an earlier match.
            s.Visual.resize(size_t(n));
            s.Visual[size_t(n - 1)] = VisualMatch { *tenths,
                value(QStringLiteral("VisualMatchBy")).value_or(QString()).trimmed() };
        }
        sections.push_back(s);
    }
    return sections;
}
