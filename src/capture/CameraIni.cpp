// camera.ini: the capture driver's own settings, read at every connect and written
// by the format and source dialogs. UTF-8; "; " or "# " start a comment line.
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
//
// [Demo]               the demo camera's scene
// LangeSeconds=90      seconds after connect at which the sample's hue is at the middle
//                      of the Lange window (25 degrees); 1..86400
// Noise=2              sensor noise, standard deviation in levels; 0..50
// Flicker=1.5          brightness flicker, percent; 0..20
//
// [Controls <camera>]  one section per camera (its id, else its device path): the
// exposure_auto=1      values set in the source dialog, keyed by the control's name in
// ...                  lower case with "_" for other characters (as v4l2-ctl names
//                      them); applied again and read back at every connect.
//
// A malformed or out-of-range value is reported on standard error and its default is
// used; a malformed format leaves the format to the camera.

#include "capture/CameraIni.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <gst/video/video.h>

#include <cmath>

namespace {

bool IsComment(const QString& trimmed)
{
    return trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}

bool IsHeader(const QString& trimmed)
{
    return trimmed.startsWith(u'[') && trimmed.endsWith(u']');
}

QString HeaderName(const QString& trimmed)
{
    return trimmed.mid(1, trimmed.size() - 2).trimmed();
}

bool Same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

bool IniDocument::Load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.exists()) {
        Parse(QString());
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        Parse(QString());
        return false;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(file.readAll());
    Parse(text);
    return true;
}

void IniDocument::Parse(const QString& text)
{
    QString body = text;
    if (body.startsWith(QChar(0xFEFF)))
        body.remove(0, 1);
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines_ = body.split(u'\n');
    if (!lines_.isEmpty() && lines_.last().isEmpty())
        lines_.removeLast();
    malformed_.clear();
    for (int i = 0; i < lines_.size(); ++i) {
        const QString t = lines_[i].trimmed();
        if (IsComment(t) || IsHeader(t))
            continue;
        const int eq = t.indexOf(u'=');
        if (eq <= 0)
            malformed_ << QStringLiteral("line %1: %2").arg(i + 1).arg(t);
    }
}

QString IniDocument::Text() const
{
    QString text;
    for (const QString& line : lines_)
        text += line + u'\n';
    return text;
}

bool IniDocument::Save(const QString& path, QString* error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = Text().toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

int IniDocument::SectionStart(const QString& section) const
{
    for (int i = 0; i < lines_.size(); ++i) {
        const QString t = lines_[i].trimmed();
        if (IsHeader(t) && Same(HeaderName(t), section))
            return i;
    }
    return -1;
}

int IniDocument::SectionEnd(int headerLine) const
{
    int i = headerLine + 1;
    while (i < lines_.size() && !IsHeader(lines_[i].trimmed()))
        ++i;
    return i;
}

int IniDocument::FindKey(const QString& section, const QString& key) const
{
    const int start = SectionStart(section);
    if (start < 0)
        return -1;
    const int end = SectionEnd(start);
    for (int i = start + 1; i < end; ++i) {
        const QString t = lines_[i].trimmed();
        if (IsComment(t))
            continue;
        const int eq = t.indexOf(u'=');
        if (eq > 0 && Same(t.left(eq).trimmed(), key))
            return i;
    }
    return -1;
}

std::optional<QString> IniDocument::Value(const QString& section, const QString& key) const
{
    const int line = FindKey(section, key);
    if (line < 0)
        return std::nullopt;
    const QString t = lines_[line].trimmed();
    return t.mid(t.indexOf(u'=') + 1).trimmed();
}

void IniDocument::SetValue(const QString& section, const QString& key, const QString& value)
{
    const QString entry = key + u'=' + value;
    const int line = FindKey(section, key);
    if (line >= 0) {
        lines_[line] = entry;
        return;
    }
    int start = SectionStart(section);
    if (start < 0) {
        if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty())
            lines_ << QString();
        lines_ << u'[' + section + u']' << entry;
        return;
    }
    // After the section's last key, before the blank lines that separate it from the next.
    int at = SectionEnd(start);
    while (at > start + 1 && lines_[at - 1].trimmed().isEmpty())
        --at;
    lines_.insert(at, entry);
}

void IniDocument::RemoveKey(const QString& section, const QString& key)
{
    for (int line = FindKey(section, key); line >= 0; line = FindKey(section, key))
        lines_.removeAt(line);
}

QStringList IniDocument::Keys(const QString& section) const
{
    QStringList keys;
    const int start = SectionStart(section);
    if (start < 0)
        return keys;
    const int end = SectionEnd(start);
    for (int i = start + 1; i < end; ++i) {
        const QString t = lines_[i].trimmed();
        const int eq = t.indexOf(u'=');
        if (IsComment(t) || eq <= 0)
            continue;
        const QString key = t.left(eq).trimmed();
        bool seen = false;
        for (const QString& k : keys)
            seen = seen || Same(k, key);
        if (!seen)
            keys << key;
    }
    return keys;
}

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
    const DemoParams def;
    s.Demo.LangeSeconds
        = ReadDemoNumber(ini, "LangeSeconds", 1, 86400, def.LangeSeconds, s.Warnings);
    s.Demo.Noise = ReadDemoNumber(ini, "Noise", 0, 50, def.Noise, s.Warnings);
    s.Demo.Flicker = ReadDemoNumber(ini, "Flicker", 0, 20, def.Flicker, s.Warnings);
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
