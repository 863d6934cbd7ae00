/*
 * Replays a recording through the scan's reading steps and judges the outcome, then words it for
 * the user. RunAnalysis feeds photos or video frames in time order to a Reader, which keeps the
 * engine and the detectors between frames and gathers the readings. Once the frames end, the
 * recorded temperatures are joined on, and the end points, the match with the standard and the
 * lighting change are worked out from the whole list. The line functions below turn a finished
 * result into text and change nothing.
 */
#include "analysis/RecordingAnalysis.h"
#include "analysis/AnalysisParts.h"

#include "analysis/VideoFrames.h"
#include "platform/RegularFile.h"
#include "scan/ProtocolFile.h"
#include "scan/ReadingsFile.h"
#include "scan/RecordedBitmap.h"
#include "scan/ScanFolder.h"
#include "scan/ScanStep.h"
#include "scan/TimeText.h"
#include "scan/Verdict.h"

#include <algorithm>

using analysis::EveryColumn;
using analysis::Refuse;

namespace {

// Both fetches of a reading's tick deliver the same picture.
class StillSource : public FrameSource
{
public:
    explicit StillSource(QImage image)
        : image_(std::move(image))
    {
    }
    // Nothing to grab: the picture is fixed when the source is made.
    void GrabFrame() override { }
    bool FetchFrame(HeldFrame& target) override
    {
        // A null image is reported as a failed fetch and leaves the target untouched.
        if (image_.isNull())
            return false;
        target = image_;
        return true;
    }

private:
    QImage image_;
};

} // namespace

namespace {

// Holds what must last from one frame to the next: the engine, one detector for the main sample
// and one for each further tube. Frames must be given in time order, and a Reader serves one
// recording.
class Reader
{
public:
    Reader(const AnalysisPlan& plan, const AnalysisCallbacks& callbacks)
        : plan_(plan)
        , callbacks_(callbacks)
    {
        // When the original scan recorded a previous sample value, the engine goes on from it, so
        // that the first reading is treated as it was then.
        if (plan.PrevSample)
            engine_.Restart(*plan.PrevSample);
        else
            engine_.RestartFromNext();
        if (plan.Standard.Enabled)
            tubes_.Standard = plan.Standard.Marker;
        for (const ExtraTube& tube : plan.Tubes)
            tubes_.Samples.push_back(tube.Marker);
        // The detectors and the reading lists run parallel to plan.Tubes: index i means the same
        // tube in each.
        tubeLange_.assign(plan.Tubes.size(), LangeDetector {});
        result.TubeReadings.assign(plan.Tubes.size(), {});
    }

    void Take(const QImage& frame, int64_t elapsedMs)
    {
        StillSource source(frame);
        PatchReading reading;
        ColorTriple sampleRead;
        engine_.Read(source, plan_.Markers, plan_.Preview, reading, &sampleRead, tubes_);
        // lange_ is changed by this call and carries the search for the end point over to the next
        // frame.
        ScanStepRecords step = TakeScanStep(
            reading, sampleRead, elapsedMs, plan_.Markers, EveryColumn(), lange_, plan_.Standard);
        TakeTubeSteps(
            reading, elapsedMs, plan_.Markers, EveryColumn(), tubeLange_, plan_.Standard, step);
        for (size_t i = 0; i < step.Tubes.size(); ++i)
            result.TubeReadings[i].push_back(step.Tubes[i].Reading);
        const ScanReading& r = step.Reading;
        // Must be tested before the push below, as an empty list is what marks the first frame.
        if (result.Readings.empty())
            result.Frame = frame.size();
        result.Readings.push_back(r);
        result.EndElapsedMs = r.ElapsedMs;
        // The picture follows the latest frame until one has LangeNow set, then stays. If that
        // happens on the fifth of nine frames, the fifth is kept; if never, the ninth.
        if (!result.PictureIsFinding) {
            result.Picture = frame;
            result.PictureIsFinding = r.LangeNow;
        }
        if (callbacks_.Reading)
            callbacks_.Reading(r);
    }

    void Progress(double done) const
    {
        // The clamp matters for videos: at 25 s long with a 10 s period, the frame at 20 s would
        // report 30/25, or 1.2.
        if (callbacks_.Progress)
            callbacks_.Progress(std::clamp(done, 0.0, 1.0));
    }

    AnalysisResult result;

private:
    // Held by reference, like the callbacks, so both must outlive the Reader.
    const AnalysisPlan& plan_;
    const AnalysisCallbacks& callbacks_;
    ReadingEngine engine_;
    LangeDetector lange_;
    std::vector<LangeDetector> tubeLange_;
    TubeMarkers tubes_;
};

// How far a whole video's last frame may end before the length its container declares: the
// figures are rounded, and a last frame may come without a duration.
constexpr int64_t kVideoEndSlackNs = 1000000000;

bool Cancelled(const std::atomic<bool>* cancel)
{
    // A null pointer means the caller offers no way to cancel.
    return cancel && cancel->load();
}

// The thermometer's values of the original scan, from its readings.csv, for the readings taken
// again: each gets the recorded reading's nearest it within half a period (a photo is named
// after its reading's whole second).
void TakeRecordedTemperatures(const AnalysisPlan& plan, std::vector<ScanReading>& readings)
{
    if (!plan.Original || !plan.Original->Thermometer || readings.empty())
        return;
    const RegularFile::Contents file
        = RegularFile::Read(ReadingsPath(plan.OriginalDir), kMaxProtocolSize);
    // Temperatures are an extra: without a readable file the readings go on without them.
    if (file.Result != RegularFile::Outcome::Read)
        return;
    const QString stamp = ScanStartStamp(plan.Original->Start);
    const std::vector<ReadingsScan> scans = ParseReadings(file.Data);
    // Searched from the end, so of several scans with the same stamp the last one written counts.
    const auto scan = std::find_if(
        scans.rbegin(), scans.rend(), [&](const ReadingsScan& s) { return s.Stamp == stamp; });
    if (scan == scans.rend())
        return;
    // Half the period in milliseconds, at least 1000 because photo names are cut to whole seconds:
    // a period of 10 s reaches 5000 ms, one of 1 s or an unknown 0 reaches 1000 ms.
    const int64_t reach = std::max<int64_t>(1000, int64_t(plan.Original->PeriodSeconds) * 500);
    for (ScanReading& r : readings) {
        const ScanReading* nearest = nullptr;
        // The comparison is strict, so at equal distance the earlier entry in the list stays: for
        // a reading at 5000 ms between records at 0 and 10000 ms, the one at 0.
        for (const ScanReading& recorded : scan->Readings)
            if (std::llabs(recorded.ElapsedMs - r.ElapsedMs) <= reach
                && (!nearest
                    || std::llabs(recorded.ElapsedMs - r.ElapsedMs)
                        < std::llabs(nearest->ElapsedMs - r.ElapsedMs)))
                nearest = &recorded;
        // A reading with no record within reach keeps its temperature fields as they were.
        if (nearest) {
            r.TemperatureC = nearest->TemperatureC;
            r.TemperatureAgeMs = nearest->TemperatureAgeMs;
        }
    }
}

} // namespace

AnalysisResult RunAnalysis(
    const AnalysisPlan& plan, const AnalysisCallbacks& callbacks, const std::atomic<bool>* cancel)
{
    Reader reader(plan, callbacks);
    if (plan.Is == AnalysisPlan::Kind::ScanFolder) {
        for (size_t i = 0; i < plan.Photos.size(); ++i) {
            if (Cancelled(cancel)) {
                reader.result.Cancelled = true;
                break;
            }
            RecordedBitmap bitmap = ReadRecordedBitmap(plan.Photos[i].Path);
            // One unreadable photo ends the whole analysis with its refusal, unlike a damaged
            // video, whose earlier readings are kept.
            if (bitmap.Image.isNull())
                Refuse(bitmap.Refusal);
            QImage photo = std::move(bitmap.Image);
            photo.convertTo(QImage::Format_BGR888);
            reader.Take(photo, plan.Photos[i].ElapsedMs);
            reader.Progress(double(i + 1) / double(plan.Photos.size()));
        }
    } else {
        try {
            VideoFrames video(plan.Path);
            const int64_t duration = video.DurationNs();
            const int64_t step = int64_t(plan.PeriodSeconds) * 1000000000;
            // Without a declared length the loop runs until no frame comes. With 25 s and a 10 s
            // period, frames are taken at 0, 10 and 20 s.
            for (int64_t t = 0; duration <= 0 || t < duration; t += step) {
                QImage frame;
                try {
                    frame = video.FrameAt(t, cancel);
                } catch (const VideoError&) {
                    // An error before the first reading leaves nothing to show, so it goes on to
                    // the outer catch and becomes a refusal. After that the readings so far are
                    // kept and marked as damaged.
                    if (reader.result.Readings.empty())
                        throw;
                    reader.result.Damaged = true;
                    break;
                }
                // Tested before the null frame, so that a fetch broken off by the cancel is not
                // taken for a cut-off file.
                if (Cancelled(cancel)) {
                    reader.result.Cancelled = true;
                    break;
                }
                // For a declared 60 s, frames decoded up to 59.5 s fall within the one-second
                // slack and count as a full recording; ending at 40 s, they mark it as damaged.
                if (frame.isNull()) {
                    // Frames that stop well before the length the file declares: the rest is
                    // cut off or does not decode.
                    reader.result.Damaged
                        = duration > 0 && duration - video.DecodedEndNs() > kVideoEndSlackNs;
                    break;
                }
                // The video is timed in nanoseconds, the readings in milliseconds.
                reader.Take(frame, t / 1000000);
                if (duration > 0)
                    reader.Progress(double(t + step) / double(duration));
            }
            reader.result.DecodedFrames = video.DecodedFrames();
        } catch (const VideoError& e) {
            Refuse(QString::fromUtf8(e.what()));
        }
    }
    // Brings the figure to the end where the loop could not: a video of unknown length, or one
    // that stopped early.
    if (!reader.result.Cancelled)
        reader.Progress(1);
    // From here on a cancelled or damaged run is handled like a full one, judged on the readings
    // it has.
    TakeRecordedTemperatures(plan, reader.result.Readings);
    reader.result.Lange = EndPointOf(reader.result.Readings, plan.Standard);
    for (const std::vector<ScanReading>& tube : reader.result.TubeReadings)
        reader.result.TubeLange.push_back(EndPointOf(tube, plan.Standard));
    // Worked out even when no standard is enabled; AnalysisStandardLine then leaves it unsaid.
    reader.result.Standard = FindStandardMatch(reader.result.Readings, plan.Standard.Threshold);
    reader.result.Lighting = FindLightingChange(reader.result.Readings, plan.LightingLimit);
    return reader.result;
}

QString AnalysisDamageLine(const AnalysisResult& result)
{
    if (!result.Damaged)
        return {};
    // The time shown is that of the last reading taken, not the exact place where the damage
    // starts.
    return QStringLiteral("запись прочитана до %1: дальше она повреждена")
        .arg(FormatTime(u"HH:mm:ss", result.EndElapsedMs));
}

QString AnalysisLightingLine(const AnalysisResult& result)
{
    return LightingRemark(result.Lighting);
}

QString AnalysisLangeLine(const LangeTime& lange)
{
    if (!lange.Found)
        return QString::fromUtf8(kLangeNotReached);
    return QStringLiteral("Время Ланга: %1 (интерполяция %2)")
        .arg(FormatTime(u"HH:mm:ss", lange.ReadingMs), TenthsCommaText(lange.Tenths));
}

QStringList AnalysisTubeLines(const AnalysisResult& result)
{
    QStringList lines;
    // The main sample is number 1, so the further tube at index 0 is shown as 2, in step with the
    // Tube2 key of scan.ini.
    for (size_t i = 0; i < result.TubeLange.size(); ++i)
        lines << QStringLiteral("Проба %1: ").arg(i + 2) + AnalysisLangeLine(result.TubeLange[i]);
    return lines;
}

QString AnalysisStandardLine(const AnalysisPlan& plan, const AnalysisResult& result)
{
    const StandardMatch& m = result.Standard;
    if (!plan.Standard.Enabled)
        return {};
    // Asked before Found: cards that cannot be told apart make any match meaningless.
    if (m.NotJudged())
        return QStringLiteral("Совпадение с эталоном не оценивается: ") + CardsNotDistinctText(m);
    if (m.Found)
        return QStringLiteral("Совпадение с эталоном: %1 (интерполяция %2, ΔE00 = %3)")
            .arg(FormatTime(u"HH:mm:ss", m.ReadingMs), TenthsCommaText(m.Tenths),
                DeltaECommaText(m.DeltaE));
    // Not even a closest value exists, so there is no figure or time to quote.
    if (!m.Closest)
        return QStringLiteral("Совпадение с эталоном не достигнуто (нет отсчётов)");
    return QStringLiteral("Совпадение с эталоном не достигнуто (наименьшее ΔE00 = %1 в %2)")
        .arg(DeltaECommaText(m.Closest->DeltaE), FormatTime(u"HH:mm:ss", m.Closest->Ms));
}

bool AnalysedDemo(const AnalysisPlan& plan)
{
    // A recording without a scan.ini section is never taken for a demo.
    return plan.Original && DescriptionOf(*plan.Original, QString()).Demo;
}

QString AnalysisVerdictLine(const AnalysisPlan& plan, const AnalysisResult& result)
{
    // Judged on the main sample's readings and end point; the further tubes have no part in it.
    const NormVerdict verdict = JudgeVerdict(VerdictBasisOf(
        result.Readings, result.Lange, plan.NormMinutes, AnalysedDemo(plan), true, plan.Standard));
    return QStringLiteral("Заключение: ") + VerdictText(verdict);
}
