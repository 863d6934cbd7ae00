#pragma once

// camera.ini is read and written by the one INI engine.
#include "ini/IniDocument.h"

#include <QString>
#include <QStringList>

#include <optional>

// One camera format, as the camera lists it and camera.ini stores it.
struct VideoFormat
{
    QString Media; // "video/x-raw" or "image/jpeg"
    QString Format; // a raw format name such as "YUY2"; "MJPG" for image/jpeg
    int Width = 0;
    int Height = 0;
    int FpsN = 0;
    int FpsD = 1;
    friend bool operator==(const VideoFormat&, const VideoFormat&) = default;
};

// "640 × 480, 30 кадров/с, YUY2"
QString FormatText(const VideoFormat& format);
// GStreamer caps that ask the source for exactly this format.
QString FormatCaps(const VideoFormat& format);

struct DemoParams
{
    double LangeSeconds = 90.0;
    double Noise = 2.0; // sensor noise, standard deviation in levels
    double Flicker = 1.5; // brightness flicker, percent
    // The lamp slowly dims and warms over the scene's time (DemoLightGain), so that a change of
    // the light can be seen without hardware.
    bool LightDrift = false;
    // Sample tubes in the scene, 1..kMaxDemoTubes: the first under the sample marker, the
    // others in a row of vials below the cards (DemoScene::kTubeLiquids).
    int Tubes = 1;
    static constexpr int kMaxDemoTubes = 6;
    // The demo thermometer's drift from 20 °C, in °C over LangeSeconds; enough to leave the
    // tolerance only when asked.
    double TemperatureDrift = 0.2;
    friend bool operator==(const DemoParams&, const DemoParams&) = default;
};

struct CameraSettings
{
    QString Source = QStringLiteral("auto");
    std::optional<VideoFormat> Format;
    DemoParams Demo;
    bool Loop = false; // a video file source starts again at its end
    bool HoldDuringScan = true; // the camera's automatic controls held still while scanning
    // Why a stored value was not taken, one sentence each; the driver logs them.
    QStringList Warnings;
};

CameraSettings ReadCameraSettings(const IniDocument& ini);
void WriteSource(IniDocument& ini, const QString& source, const std::optional<VideoFormat>& format);
void WriteDemoParams(IniDocument& ini, const DemoParams& demo);

// Where a camera's own control values live: one section per camera.
QString ControlsSection(const QString& cameraKey);

inline constexpr char kCameraSection[] = "Camera";
inline constexpr char kDemoSection[] = "Demo";
