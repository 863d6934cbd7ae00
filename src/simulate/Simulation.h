#pragma once

#include "measure/ReadingEngine.h"
#include "simulate/Camera.h"
#include "simulate/Chemistry.h"

#include <QImage>
#include <QJsonObject>
#include <QSize>
#include <QString>
#include <cstdint>
#include <stdexcept>

// One simulated test: the tubes, the cards and the light before the camera, and the truth.
//
// The scene over the 320 × 240 preview the markers lie over (the frame is 640 × 480): a grey
// panel (reflectance 0.45); before it a white screen (0.9) with the sample tube and the standard
// tube standing against it, light passing through each and off the screen; a white card (0.9)
// and a black card (0.04) beside the sample tube. Each tube and card reaches past its marker's
// 16 × 16 square on every side.
//
// The white balance: "fixed" is the camera's daylight preset (the gains that make white white
// under D65), kept whatever the light; "auto" is a grey-world balance over the whole frame that
// follows its target with a lag (τ 20 s) and hunts about it (red gain × (1 + 0.05 sin(2πt/211 s)),
// blue × (1 − 0.05 sin(2πt/211 s + 0.7))). The exposure is set at the start so that the white
// card's brightest channel is at 82 % of full scale; "drifting" hunts about it by
// × (1 + 0.10 sin(2πt/173 s) + 0.05 sin(2πt/61 s)).

// A request the simulator cannot carry out: what() is one Russian sentence.
class SimulationError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class WhiteBalance { Fixed, Auto };

struct SimulationParams
{
    Illuminant Light = Illuminant::D65;
    WhiteBalance Balance = WhiteBalance::Fixed;
    bool ExposureDrift = false;
    double NoiseLevels = 1.0; // σ of the sensor noise, 8-bit levels
    double TrueEndSeconds = 900;
    int32_t PeriodSeconds = 10; // between the scan folder's photos
    double DurationSeconds = 0; // 0: 1.5 × the true end and one minute more
    double VideoFps = 5;
    bool Mjpeg = false; // the scan folder's photos through JPEG as an MJPEG camera's are
    uint32_t Seed = 1;
    Chemistry Tubes;
    CameraModel Camera;
    QSize Frame { 640, 480 };
    // Where the window's markers lie before anyone drags them, so that a video played as a
    // camera measures as it comes.
    MarkerSet Markers { { 152, 112 }, { 120, 80 }, { 184, 80 } };
    MarkerPos StandardMarker { 246, 112 };

    double Duration() const
    {
        return DurationSeconds > 0 ? DurationSeconds : 1.5 * TrueEndSeconds + 60;
    }
};

// What follows from the parameters: the kinetics, the standard's mixture and the truth.
struct SimulationTruth
{
    double EndFraction = 0; // permanganate left at the end colour
    double Rate = 0; // 1/s
    StandardMixture Standard;
    double StandardDeltaE = 0; // ΔE00 of the solved standard to the sample at the end colour
    NearestMatch Truth; // the time the sample is nearest the standard, under D65
};

// Throws SimulationError for parameters out of range, SpectraError for a damaged table.
SimulationTruth Prepare(const SimulationParams& params);

// The camera's state from the start up to a time, step by step as its frames come.
class CameraRun
{
public:
    CameraRun(const SimulationParams& params, const SimulationTruth& truth);
    // The frame at t seconds (t never going back), Format_BGR888.
    QImage FrameAt(double t);
    // The colour the camera renders a surface of reflectance factor at, before noise, with the
    // state of the last frame.
    RgbLevels Render(const Spectrum& factor) const;

private:
    void Advance(double t);
    const SimulationParams& params_;
    const SimulationTruth& truth_;
    Spectrum light_;
    Matrix3 correction_;
    RawRgb gains_;
    double exposure0_ = 1;
    double exposure_ = 1;
    double last_ = -1;
    uint64_t frames_ = 0;
};

// The scan folder: photos/ as the program names them, one every period, and scan.ini with the
// markers on the tubes and cards; truth.json beside them. dir is made when missing; throws
// SimulationError, also for a dir that is not empty.
void WriteScanFolder(const QString& dir, const SimulationParams& params);
// The camera's picture as Matroska MJPEG at params.VideoFps, as the program's evidence video is;
// truth.json into truthDir. Throws SimulationError, also for a file that exists.
void WriteVideo(const QString& file, const QString& truthDir, const SimulationParams& params);

// Every parameter and the truth, true_end_s among them.
QJsonObject TruthJson(const SimulationParams& params, const SimulationTruth& truth);
