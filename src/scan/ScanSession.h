#pragma once

#include "measure/ColourScience.h"
#include "measure/HeldFrame.h"
#include "measure/Measure.h"
#include "measure/ReadingEngine.h"
#include "method/MethodResult.h"
#include "scan/Records.h"
#include "scan/SamplePassport.h"
#include "scan/ScanTemperature.h"
#include "scan/StandardTube.h"
#include "scan/Tubes.h"

#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <vector>

// How far (ΔE00) a reference card may move from its colour at the scan's first reading before
// the lighting counts as changed, unless photocolorimeter.ini says otherwise.
inline constexpr double kDefaultLightingLimit = 5.0;

// What a scan is, taken once at its start.
struct ScanDescription
{
    QDateTime Start; // local date and time of the start
    int32_t PeriodSeconds = 0;
    bool StopOnTime = false;
    int32_t TimeLimitMinutes = 0;
    bool StopOnLange = false;
    QString Note; // as typed
    SamplePassport Passport;
    int32_t NormMinutes = 0; // the chart window's norm at the start; 0: none
    RecordChoices Records;
    MarkerSet Markers; // at the start
    QSize Preview;
    QSize Frame; // the driver's at the start, else the first reading's; empty until then
    QString CameraSource; // the camera source in words
    bool Demo = false; // the demo camera: a rehearsal, not a measurement
    QString ScanDir; // empty when the scan writes no records
    bool ReadingsFile = true; // readings.csv in the scan folder, when there is one
    std::optional<ColorTriple> PrevSample; // the smoothing history at the start, where known
    // The camera's controls held through the scan as scan.ini's Controls= gives them, or why
    // none are ("нет: …"); empty where nobody said (an analysis, an older scan).
    QString Controls;
    bool ControlsHeld = false; // some are held, and watched for changes
    QString ControlsNotHeld; // what the camera would not hold, "name: cause; …"
    QString ControlsFrom; // the operator's values of the held controls, as Controls= lists them
    QString ControlsCamera; // the camera holding them: its id, else its device node
    // The scan's key in the journal and Uuid= of its scan.ini section; made by Begin when null.
    QUuid Id;
    // The scan an analysis of recorded material re-measured, by its Id; null for a live scan.
    QUuid AnalysisOf;
    double LightingLimit = kDefaultLightingLimit; // ΔE00 of a reference card
    StandardChoice Standard; // the standard tube; off unless the operator turned it on
    // Tubes 2…N (tube n is Tubes[n - 2]), at most kMaxTubes - 1; empty: one tube, today's scan.
    std::vector<ExtraTube> Tubes;
    // Parallel determinations of one sample: tubes 1…Parallels are sample 1, the next sample 2…
    int32_t Parallels = 1;
    // When the reagent was added: the operator's stamp, or the lead typed in the passport
    // (seconds before the scan's start); the result counts from it (method/MethodResult.h).
    std::optional<QDateTime> ReagentStamp;
    std::optional<int32_t> ReagentLeadTypedSeconds;
    // The profile the passport's method names, read from methods.ini at the start; none where
    // no profile holds the name (UnlistedMethod stands).
    std::optional<MethodProfile> Method;
    // The reagent's lead as resolved at the start or read back from scan.ini; none: resolved
    // from ReagentStamp and ReagentLeadTypedSeconds when asked (scan/ScanResult.h).
    std::optional<ReagentLead> Lead;
    // The measuring instrument: the station's name with the camera's own name and id, and the
    // date its check is valid until (invalid: none given).
    QString Instrument;
    QDate InstrumentValidUntil;
    // Who ran it: the operating-system account as AccountText gives it; Begin fills it in.
    QString OsUser;
    // The lab thermometer read beside the readings; none: the scan has no temperatures.
    std::optional<ScanThermometer> Thermometer;
    // The end points by eye stamped during the scan, tube n's at [n - 1]; shorter where the
    // later tubes have none.
    std::vector<std::optional<VisualMatch>> Visual;
};

// Tube n's end point by eye (n from 1); none where it was not stamped.
inline std::optional<VisualMatch> VisualMatchOf(const ScanDescription& d, int tube)
{
    return tube >= 1 && size_t(tube - 1) < d.Visual.size() ? d.Visual[size_t(tube - 1)]
                                                           : std::nullopt;
}

// The id as the journal and scan.ini write it: "xxxxxxxx-xxxx-…" without braces.
inline QString IdText(const QUuid& id)
{
    return id.isNull() ? QString() : id.toString(QUuid::WithoutBraces);
}

// The demo camera as scan.ini and the report name it.
inline constexpr char kDemoCameraName[] = "демо-камера";

// The camera source as the records name it: the demo camera in Russian.
inline QString CameraText(const ScanDescription& d)
{
    return d.Demo ? QString::fromUtf8(kDemoCameraName) : d.CameraSource;
}

// How a scan ended; RecordingEnd: an analysis of recorded material reached its end;
// Shutdown: the program was asked to end (a shutdown, a logout, a signal); Interrupted: the
// program was killed or the power cut, and the scan was finished from its records later.
enum class ScanEnd { Stopped, TimeLimit, Lange, CameraOff, RecordingEnd, Shutdown, Interrupted };

// One scanning reading of one tube, as it was recorded. A further tube's reading is whole too:
// its own smoothed sample, as read, hues, index, Lange mark and normalised colour; White, Black
// and Markers are the reading's, shared with tube 1.
struct ScanReading
{
    int64_t ElapsedMs = 0;
    ColorTriple Sample; // smoothed
    ColorTriple SampleRead; // as read, before smoothing
    ColorTriple White;
    ColorTriple Black;
    int32_t Hue255 = 0;
    int32_t Hue360 = 0;
    int32_t RgIndex = 0;
    bool LangeNow = false;
    MarkerSet Markers;
    // The hue before its rounding to Hue360, to the thousandth (0 up to 360); the Lange time
    // is interpolated on it.
    double Hue = 0;
    // The smoothed sample corrected by this reading's white and black (0..255 a channel), its
    // CIELAB and its hue (0 up to 360): what stays when the light or the camera drifts.
    RgbLevels Normalised;
    LabColour NormalisedLab;
    double NormalisedHue = 0;
    // With the standard tube on: its colour as read (never smoothed) and ΔE00 between the
    // normalised sample and the normalised standard, to the hundredth. A further tube's reading
    // carries the same standard and its own ΔE00 to it.
    std::optional<ColorTriple> Standard;
    std::optional<double> DeltaE;
    // With a thermometer: the sample's temperature (°C) when a fresh one was there, and the age
    // of the value the reading found (ms), stale or not; both empty before any value.
    std::optional<double> TemperatureC;
    std::optional<int64_t> TemperatureAgeMs;
};

// A held camera control seen at another value during the scan, first at ElapsedMs.
struct ControlChange
{
    QString Key; // "white_balance_temperature"
    QString Title; // the source dialog's label
    int32_t From = 0;
    int32_t To = 0;
    int64_t ElapsedMs = 0;
};

// The first reading of a scan whose hue lies in the Lange window; found once per scan.
class LangeDetector
{
public:
    bool LangeFound = false;
    // True when this reading is the scan's Lange reading.
    bool Check(int32_t hue360);
    // The same for a reading found by another rule (the standard's match).
    bool Take(bool found);
    // The card-corrected hue window met cards that are not distinct: the hue as read is judged
    // from then on.
    bool CardsFellBack = false;
    void Restart() { LangeFound = false, CardsFellBack = false; }
};

// The scan in progress or last ended, and its readings. Listeners learn of a scan's start,
// of each scanning reading once its records are written, and of its end; they are called
// from inside the measuring tick and must not pump events. Tube 1's readings are Readings(),
// as in a one-tube scan; tubes 2…N have theirs in TubeReadings(), told by TubeReadingTaken
// after ReadingTaken of the same tick, each tube's Lange reading marked LangeNow as tube 1's.
class ScanSession : public QObject
{
    Q_OBJECT
public:
    // The description's Id is made here when it has none.
    void Begin(const ScanDescription& description);
    // Tube 1's reading and tubes 2…N's of the same tick (as many as the description has, in
    // its order; fewer only for a tick that read none).
    void Announce(const ScanReading& reading, const std::vector<ScanReading>& tubes = {});
    // The frame size of the scan's first reading goes into its description.
    void NoteFrameSize(QSize frame);
    // Once per scan; a second call, or one without a scan, does nothing.
    void Finish(ScanEnd how, int64_t elapsedMs);
    // A reading whose records could not all be written, with the cause; an empty cause once
    // a later reading's records were written again.
    void NoteUnrecorded(int64_t elapsedMs, const QString& cause);
    void NoteRecorded();
    // A held control moved; its listeners learn of it.
    void NoteControlChange(const ControlChange& change);
    // The operator's end point by eye for tube n (n from 1) of the running scan, replacing an
    // earlier one, which is returned; false in the pair when there is no such tube or no scan.
    std::pair<bool, std::optional<VisualMatch>> NoteVisualMatch(int tube, const VisualMatch& match);
    // The reading's whole frame, for the report's picture: the finding reading's is converted
    // at once and kept; until there is one, the latest reading's is held as it came and
    // converted only when the scan ends.
    void KeepFrame(const HeldFrame& frame, bool finding);

    bool Running() const { return running_; }
    const ScanDescription& Description() const { return description_; }
    const std::vector<ScanReading>& Readings() const { return readings_; }
    // Tubes 2…N's readings: TubeReadings()[n - 2] is tube n's; as many as Description().Tubes.
    const std::vector<std::vector<ScanReading>>& TubeReadings() const { return tubeReadings_; }
    ScanEnd EndedBy() const { return end_; }
    // The readings whose records could not all be written, by their elapsed times.
    const std::vector<int64_t>& Unrecorded() const { return unrecorded_; }
    // The held controls that moved during the scan, in the order they were seen.
    const std::vector<ControlChange>& ControlChanges() const { return controlChanges_; }
    // Why the records are not being written now; empty while they are.
    const QString& RecordProblem() const { return recordProblem_; }
    int64_t EndElapsedMs() const { return endElapsedMs_; }
    // Once the scan has ended: the whole frame of its finding reading, else of its last
    // reading; null when no reading had a frame.
    const QImage& Picture() const { return picture_; }
    bool PictureIsFinding() const { return pictureIsFinding_; }

Q_SIGNALS:
    void Started(const ScanDescription& description);
    void ReadingTaken(const ScanReading& reading);
    // Tube n's reading (n from 2), after ReadingTaken of the same tick.
    void TubeReadingTaken(int tube, const ScanReading& reading);
    void Ended(ScanEnd how, int64_t elapsedMs);
    // RecordProblem changed.
    void RecordProblemChanged(const QString& cause);
    void ControlChanged(const ControlChange& change);
    // Tube n's end point by eye was stamped (n from 1).
    void VisualMatchNoted(int tube);

private:
    ScanDescription description_;
    std::vector<ScanReading> readings_;
    std::vector<std::vector<ScanReading>> tubeReadings_;
    bool running_ = false;
    ScanEnd end_ = ScanEnd::Stopped;
    int64_t endElapsedMs_ = 0;
    std::vector<int64_t> unrecorded_;
    std::vector<ControlChange> controlChanges_;
    QString recordProblem_;
    HeldFrame lastFrame_; // the latest reading's, while no finding has been seen
    QImage picture_;
    bool pictureIsFinding_ = false;
};
