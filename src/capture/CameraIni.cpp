// camera.ini: the capture driver's own settings, read at every connect and written
// by the format and source dialogs, with the rules of IniDocument (those of tavrimex.ini):
// UTF-8, or Windows-1251 when not valid UTF-8; ";" or "#" start a comment line.
//
// [Camera]
// Source=auto          auto (also a missing file or key): the first camera the device
//                      monitor lists, else the demo camera; demo: the demo camera;
//                      /dev/videoN (or a /dev/v4l/... link): that camera; any other
//                      text: a camera whose id (serial), bus path or name it is;
//                      pipeline:<launch description>: a GStreamer source with exactly
//                      one free output, followed by the program's own sink.
// Format=YUY2          the camera's pixel format: a GStreamer raw format name, or MJPG
// Width=640            frame size in pixels, with Format
// Height=480
// Framerate=30/1       frames a second, N/D or N; may be left out
//                      Without Format the driver asks for 640 x 480 when the camera
//                      offers it and otherwise takes the camera's first format. The
//                      format keys apply to cameras only (not demo, not pipeline:).
// HoldDuringScan=yes   at a scan's start the camera's automatic exposure, white balance,
//                      gain and autofocus are switched to manual at the values they have
//                      then, and the operator's settings come back at its end; no leaves
//                      the camera alone. Read at each scan's start.
//
// [Demo]               the demo camera's scene
// LangeSeconds=90      seconds after connect at which the sample's hue is at the middle
//                      of the Lange window (25 degrees); 1..86400
// Noise=2              sensor noise, standard deviation in levels; 0..50
// Flicker=1.5          brightness flicker, percent; 0..20
// LightDrift=no        yes: the lamp slowly dims and warms (DemoLightGain); yes or no
// Tubes=1              sample tubes in the scene, 1..6 (DemoTubeLangeSeconds)
// TemperatureDrift=0.2 the demo thermometer's drift from 20 °C over LangeSeconds; −50..50
//
// [Controls <camera>]  one section per camera (its id, else its device path): the
// exposure_auto=1      values set in the source dialog, keyed by the control's name in
// ...                  lower case with "_" for other characters (as v4l2-ctl names
//                      them); applied again and read back at every connect.
//
// A malformed or out-of-range value is reported on standard error and its default is
// used; a malformed format leaves the format to the camera.

#include "capture/CameraIni.h"

#include "ini/IniFile.h"

#include <gst/video/video.h>

#include <cmath>

QString FormatText(const VideoFormat& format)
{
    QString text = QStringLiteral("%1 × %2").arg(format.Width).arg(format.Height);
    if (format.FpsN > 0 && format.FpsD > 0) {
        const double fps = double(format.FpsN) / format.FpsD;
        QString number = QString::number(fps, 'g', 4);
        number.replace(u'.', u',');
        text += QStringLiteral(", %1 кадров/с").arg(number);
    }
    text += QStringLiteral(", ")
        + (format.Media == QLatin1String("image/jpeg") ? QStringLiteral("MJPEG") : format.Format);
    return text;
}

QString FormatCaps(const VideoFormat& format)
{
    QString caps = format.Media;
    if (format.Media == QLatin1String("video/x-raw"))
        caps += QStringLiteral(",format=") + format.Format;
    caps += QStringLiteral(",width=%1,height=%2").arg(format.Width).arg(format.Height);
    if (format.FpsN > 0 && format.FpsD > 0)
        caps += QStringLiteral(",framerate=%1/%2").arg(format.FpsN).arg(format.FpsD);
    return caps;
}

namespace {

std::optional<int> ParseInt(const QString& text, int lo, int hi)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < lo || v > hi)
        return std::nullopt;
    return v;
}

std::optional<double> ParseNumber(QString text, double lo, double hi)
{
    text = text.trimmed();
    text.replace(u',', u'.');
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < lo || v > hi)
        return std::nullopt;
    return v;
}

bool ParseFramerate(const QString& text, int& n, int& d)
{
    const QStringList parts = text.trimmed().split(u'/');
    if (parts.size() > 2)
        return false;
    const auto num = ParseInt(parts[0], 1, 1000000);
    const auto den = parts.size() == 2 ? ParseInt(parts[1], 1, 1000000) : std::optional<int>(1);
    if (!num || !den)
        return false;
    n = *num;
    d = *den;
    return true;
}

std::optional<VideoFormat> ReadFormat(const IniDocument& ini, QStringList& warnings)
{
    const auto format = ini.Value(kCameraSection, QStringLiteral("Format"));
    const auto width = ini.Value(kCameraSection, QStringLiteral("Width"));
    const auto height = ini.Value(kCameraSection, QStringLiteral("Height"));
    const auto rate = ini.Value(kCameraSection, QStringLiteral("Framerate"));
    if (!format || format->isEmpty()) {
        if (width || height || rate)
            warnings << QStringLiteral("camera.ini: Width, Height or Framerate without Format; "
                                       "the camera's own format is used");
        return std::nullopt;
    }
    VideoFormat f;
    const QString name = format->trimmed();
    if (name.compare(QLatin1String("MJPG"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("MJPEG"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("JPEG"), Qt::CaseInsensitive) == 0) {
        f.Media = QStringLiteral("image/jpeg");
        f.Format = QStringLiteral("MJPG");
    } else if (gst_video_format_from_string(name.toUtf8().constData())
        != GST_VIDEO_FORMAT_UNKNOWN) {
        f.Media = QStringLiteral("video/x-raw");
        f.Format = name;
    } else {
        warnings << QStringLiteral("camera.ini: Format=%1 is not a pixel format; the camera's own "
                                   "format is used")
                        .arg(name);
        return std::nullopt;
    }
    const auto w = width ? ParseInt(*width, 1, 16384) : std::nullopt;
    const auto h = height ? ParseInt(*height, 1, 16384) : std::nullopt;
    if (!w || !h) {
        warnings << QStringLiteral("camera.ini: Width=%1, Height=%2 is not a frame size; the "
                                   "camera's own format is used")
                        .arg(width.value_or(QString()), height.value_or(QString()));
        return std::nullopt;
    }
    f.Width = *w;
    f.Height = *h;
    if (rate && !rate->isEmpty() && !ParseFramerate(*rate, f.FpsN, f.FpsD)) {
        warnings << QStringLiteral("camera.ini: Framerate=%1 is not a frame rate; the camera's "
                                   "own format is used")
                        .arg(*rate);
        return std::nullopt;
    }
    return f;
}

double ReadDemoNumber(const IniDocument& ini, const char* key, double lo, double hi, double def,
    QStringList& warnings)
{
    const auto text = ini.Value(kDemoSection, QLatin1String(key));
    if (!text)
        return def;
    const auto v = ParseNumber(*text, lo, hi);
    if (!v) {
        warnings << QStringLiteral(
            "camera.ini: [Demo] %1=%2 is not a number within %3..%4; %5 is used")
                        .arg(QLatin1String(key), *text)
                        .arg(lo)
                        .arg(hi)
                        .arg(def);
        return def;
    }
    return *v;
}

// A yes/no key of [Camera]; missing or empty gives def.
bool ReadSwitch(const IniDocument& ini, const char* key, bool def, QStringList& warnings)
{
    const auto text = ini.Value(kCameraSection, QLatin1String(key));
    if (!text || text->trimmed().isEmpty())
        return def;
    if (const auto yes = ParseYesNo(*text))
        return *yes;
    warnings << QStringLiteral("camera.ini: %1=%2 is neither yes nor no; %3 is used")
                    .arg(QLatin1String(key), *text, YesNoText(def));
    return def;
}

} // namespace

CameraSettings ReadCameraSettings(const IniDocument& ini)
{
    CameraSettings s;
    for (const QString& line : ini.Malformed())
        s.Warnings
            << QStringLiteral("camera.ini: %1 is not a key=value line and is ignored").arg(line);
    const QString source = ini.Value(kCameraSection, QStringLiteral("Source")).value_or(QString());
    s.Source = source.isEmpty() ? QStringLiteral("auto") : source;
    s.Format = ReadFormat(ini, s.Warnings);
    s.Loop = ReadSwitch(ini, "Loop", false, s.Warnings);
    s.HoldDuringScan = ReadSwitch(ini, "HoldDuringScan", true, s.Warnings);
    const DemoParams def;
    s.Demo.LangeSeconds
        = ReadDemoNumber(ini, "LangeSeconds", 1, 86400, def.LangeSeconds, s.Warnings);
    s.Demo.Noise = ReadDemoNumber(ini, "Noise", 0, 50, def.Noise, s.Warnings);
    s.Demo.Flicker = ReadDemoNumber(ini, "Flicker", 0, 20, def.Flicker, s.Warnings);
    s.Demo.TemperatureDrift
        = ReadDemoNumber(ini, "TemperatureDrift", -50, 50, def.TemperatureDrift, s.Warnings);
    if (const auto tubes = ini.Value(kDemoSection, QStringLiteral("Tubes"))) {
        bool whole = false;
        const int n = tubes->trimmed().toInt(&whole);
        if (whole && n >= 1 && n <= DemoParams::kMaxDemoTubes)
            s.Demo.Tubes = n;
        else
            s.Warnings << QStringLiteral(
                "camera.ini: [Demo] Tubes=%1 is not a whole number within 1..%2; 1 is used")
                              .arg(*tubes)
                              .arg(DemoParams::kMaxDemoTubes);
    }
    if (const auto drift = ini.Value(kDemoSection, QStringLiteral("LightDrift"))) {
        if (const auto yes = ParseYesNo(*drift))
            s.Demo.LightDrift = *yes;
        else if (!drift->trimmed().isEmpty())
            s.Warnings << QStringLiteral(
                "camera.ini: [Demo] LightDrift=%1 is neither yes nor no; no is used")
                              .arg(*drift);
    }
    return s;
}

void WriteSource(IniDocument& ini, const QString& source, const std::optional<VideoFormat>& format)
{
    ini.SetValue(kCameraSection, QStringLiteral("Source"), source);
    if (!format) {
        for (const char* key : { "Format", "Width", "Height", "Framerate" })
            ini.RemoveKey(kCameraSection, QLatin1String(key));
        return;
    }
    ini.SetValue(kCameraSection, QStringLiteral("Format"), format->Format);
    ini.SetValue(kCameraSection, QStringLiteral("Width"), QString::number(format->Width));
    ini.SetValue(kCameraSection, QStringLiteral("Height"), QString::number(format->Height));
    if (format->FpsN > 0)
        ini.SetValue(kCameraSection, QStringLiteral("Framerate"),
            QStringLiteral("%1/%2").arg(format->FpsN).arg(format->FpsD));
    else
        ini.RemoveKey(kCameraSection, QStringLiteral("Framerate"));
}

void WriteDemoParams(IniDocument& ini, const DemoParams& demo)
{
    ini.SetValue(kDemoSection, QStringLiteral("LangeSeconds"), QString::number(demo.LangeSeconds));
    ini.SetValue(kDemoSection, QStringLiteral("Noise"), QString::number(demo.Noise));
    ini.SetValue(kDemoSection, QStringLiteral("Flicker"), QString::number(demo.Flicker));
}

QString ControlsSection(const QString& cameraKey)
{
    return QStringLiteral("Controls ") + cameraKey;
}
