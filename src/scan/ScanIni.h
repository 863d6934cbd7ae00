#pragma once

#include "scan/LangeTime.h"
#include "scan/ScanFolder.h"
#include "scan/ScanSession.h"
#include "scan/StandardTube.h"

#include <QDateTime>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

// scan.ini of a scan folder: one section per scan that wrote into the folder, "[Scan HH-mm-ss]"
// after its start's time of day (" (2)", " (3)", … for a later scan started in the same
// second). UTF-8, written whole through a synced temporary file; the other scans' sections
// stay byte for byte.
//
// The camera's controls, where a hold was asked for: at the start Controls=name=value, …
// (the held values, names as camera.ini keys them: "auto_exposure=1,
// exposure_time_absolute=250"), or "нет: <why>" for a source without controls, or
// "не удерживаются: …" with the hold switched off; ControlsNotHeld=name…: cause; … for what the
// camera refused; where some are held, ControlsFrom= the operator's values of the same controls
// at the start and ControlsCamera= the camera's id (else its device node), so that a start after
// a kill can give them back. At the end of a scan that held some: ControlsChanged=HH:mm:ss name
// old→new, … (each control once, at the reading where it was first seen moved; "нет" when none
// moved), and ControlsNotRestored=name…: cause; … when the operator's settings did not all go back.
//
// Further tubes, where the scan had any: at the start TubeN=X,Y (N from 2, the marker over the
// preview), with TubeNId= and TubeNBatch= when the tube has its own sample code or batch; at the
// end LangeN= and LangeInterpolatedN= for each tube that found its end point, as Lange= and
// LangeInterpolated= are for tube 1. A one-tube scan has none of these keys.
//
// The result as the method states it, only where a method profile, parallels above one or the
// reagent's lead is in play (scan/ScanResult.h): at the start Parallels=N, and with a lead
// ReagentLead= its seconds ("18.3") and, for a stamp, ReagentAdded= its moment
// ("2027-01-03T10:15:02.345"); at the end, for each sample n, ResultN= the result in minutes as
// rounded ("21", "14,7", "более 15"; none without one), TimesN= the parallels' minutes to the
// tenth ("26,7; 21,0", "—" for none), MeanN=, DivergenceN= ("5,7 мин", "4,2 %"), StatusN=
// (SampleStatusCode) and VerdictN= the verdict in words.
// The protocol's particulars, each only where given: Product=, Grade=, ProtocolNumber=,
// SampleReceived= (yyyy-MM-dd), Permanganate=, StandardSolution= after the passport's keys;
// Instrument= and InstrumentValidUntil= (yyyy-MM-dd) after the method's start keys.
//
// A lab thermometer, where the scan had one: at the start Thermometer= (its source, and its
// name in brackets), ThermometerValidUntil= (yyyy-MM-dd, when given) and TemperatureStart= (°C,
// two decimals; empty without a fresh value); at the end TemperatureMin=, TemperatureMax=,
// TemperatureMean= over the readings that had one (empty when none had), and TemperatureOut=
// "HH:mm:ss, N": the first reading outside the tolerance and how many were, or "нет". A scan
// without a thermometer has none of these keys.

// How the scan ended as End= spells it: Stopped, TimeLimit, Lange, CameraOff, RecordingEnd,
// Shutdown, Interrupted.
QString ScanEndWord(ScanEnd how);

// Adds the scan's section with what is known at its start (the sample's passport and the norm
// among it, the journal's Uuid last) and returns its name. program is
// "photocolorimeter <version>". Throws RecordError naming scan.ini and the cause; a failure
// leaves the file as it was.
QString WriteScanStart(
    const QString& scanDir, const ScanDescription& description, const QString& program);

// Adds how the scan ended to its section (and its frame size, when the start had none): End,
// Elapsed, how many readings there were and when the last was (Readings, LastReading), the
// readings whose records could not be written (Unrecorded, when there were any), the end
// point's times (Lange, LangeInterpolated) and, with the standard on, its match and closest
// approach, what became of the held controls (above), and the light: the largest ΔE00 of a
// reference card against the first reading (LightingDeltaE, whenever there were readings with
// their references) and the first time it passed the description's limit (LightingChanged,
// only then), the further tubes' end points (tube n's readings at [n - 2]). Throws RecordError
// as WriteScanStart does.
struct ScanEndDetails
{
    std::vector<int64_t> Unrecorded; // the readings whose records could not be written
    std::vector<ControlChange> ControlChanges;
    QString ControlsNotRestored;
    bool ReferencesKnown = true; // false: the readings carry no cards (a protocol alone)
    std::vector<std::vector<ScanReading>> TubeReadings;
};
void WriteScanEnd(const QString& scanDir, const QString& section,
    const ScanDescription& description, ScanEnd how, int64_t elapsedMs,
    const std::vector<ScanReading>& readings, const ScanEndDetails& details = {});

// The operator's end point by eye for tube n (n from 1): VisualMatch= (VisualMatchN= for tube
// n > 1) "HH:mm:ss,d" and VisualMatchBy= (VisualMatchByN=) the account, replacing earlier ones.
// Throws RecordError as WriteScanStart does.
void WriteVisualMatch(
    const QString& scanDir, const QString& section, int tube, const VisualMatch& match);

// A finished scan's passport and note amended in its section (the other keys and sections stay
// byte for byte). Throws RecordError as WriteScanStart does.
void WriteScanPassport(const QString& scanDir, const QString& section,
    const SamplePassport& passport, const QString& note);

// "00:03:12 white_balance_temperature 4600→5000, …", "нет" for none: ControlsChanged's value.
QString ControlChangesText(const std::vector<ControlChange>& changes);

// "00:00:03, 00:00:04": elapsed times as scan.ini and the report list them.
QString TimeList(const std::vector<int64_t>& elapsedMs, const QLocale& locale = QLocale::c());

// One section read back; fields the section lacks or spells wrongly stay unset.
struct ScanIniSection
{
    QString Name; // "Scan 14-03-07"
    QDateTime Start; // Date and Start together
    std::optional<MarkerSet> Markers; // all three present and whole
    QSize Preview;
    QString Note;
    int32_t PeriodSeconds = 0;
    std::optional<RecordChoices> Records; // all eight record choices present and yes or no
    std::optional<int64_t> Readings; // how many readings it took, once it has ended
    bool Ended = false; // it has its End: the scan was finished
    QString End; // End as written: Stopped, TimeLimit, Lange, …; empty while it runs
    std::optional<int64_t> ElapsedMs; // Elapsed, in whole seconds' milliseconds
    QUuid Id; // Uuid; null in a folder written before scans had one
    bool StopOnTime = false;
    int32_t TimeLimitMinutes = 0;
    bool StopOnLange = false;
    QSize Frame;
    QString Camera;
    QString User; // the account that ran it, as written
    SamplePassport Passport; // Id, Batch, Operator, Temperature, Laboratory, Method
    int32_t NormMinutes = 0; // Norm
    std::optional<ColorTriple> PrevSample; // the smoothing history at the start: "R,G,B"
    QString Controls; // as written
    QString ControlsChanged; // as written at the end, empty without it
    QString ControlsFrom; // as written, empty without it
    QString ControlsCamera; // as written, empty without it
    std::optional<double> LightingLimit; // the ΔE00 the scan's light was judged by
    // Standard, StandardThreshold, StandardDecides: on when Standard holds a position.
    StandardChoice Standard;
    // TubeN, TubeNId, TubeNBatch from N = 2 on, up to the first N without a whole TubeN.
    std::vector<ExtraTube> Tubes;
    int32_t Parallels = 1; // Parallels
    std::optional<ReagentLead> Lead; // ReagentLead and ReagentAdded
    QString Instrument;
    QDate InstrumentValidUntil;
    // Thermometer= (with ThermometerValidUntil= and TemperatureStart=); none without it. The
    // tolerance is not kept: it is the passport method's.
    std::optional<ScanThermometer> Thermometer;
    // VisualMatch=/VisualMatchBy= (VisualMatchN=/VisualMatchByN=): tube n's end point by eye at
    // [n - 1], up to the last tube stamped; unset where a time is missing or misspelt.
    std::vector<std::optional<VisualMatch>> Visual;
};

// The scan as its section describes it, in scanDir; what the section lacks stays empty.
ScanDescription DescriptionOf(const ScanIniSection& section, const QString& scanDir);

// The scan sections of scanDir/scan.ini in the file's order; empty when there is no file.
// Throws RecordError when the file exists but cannot be read.
std::vector<ScanIniSection> ReadScanIni(const QString& scanDir);

// "<left>,<top>", "<w>x<h>" as scan.ini holds them; nullopt for anything else.
std::optional<MarkerPos> ParseMarkerPos(const QString& text);
std::optional<QSize> ParseSize(const QString& text);
// "HH:mm:ss" (hours past 23 too) as scan.ini holds times, in milliseconds.
std::optional<int64_t> ParseHms(const QString& text);
// "HH:mm:ss,d" (a dot too) as VisualMatch= holds it, in tenths of a second.
std::optional<int64_t> ParseHmsTenths(const QString& text);
// A lighting limit (ΔE00): a positive number, a dot or a comma before its decimals; nullopt for
// anything else.
std::optional<double> ParseLightingLimit(const QString& text);
// A ΔE00 threshold from kMinStandardThreshold to kMaxStandardThreshold, with a decimal point or
// comma; nullopt for anything else.
std::optional<double> ParseThreshold(const QString& text);
// "R,G,B" of bytes as scan.ini holds a colour; nullopt for anything else.
std::optional<ColorTriple> ParseColour(const QString& text);
