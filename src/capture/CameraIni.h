#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A camera.ini kept line by line, so that the operator's comments and unknown keys
// survive the dialogs' writes. Sections and keys match without regard to case; of
// duplicate keys the first one counts.
class IniDocument
{
public:
    // A missing file is an empty document; an unreadable one is an error.
    bool Load(const QString& path, QString* error);
    void Parse(const QString& text);
    bool Save(const QString& path, QString* error) const;
    QString Text() const;

    std::optional<QString> Value(const QString& section, const QString& key) const;
    void SetValue(const QString& section, const QString& key, const QString& value);
    void RemoveKey(const QString& section, const QString& key);
    QStringList Keys(const QString& section) const;

    // Lines that are neither a section, a key nor a comment, as "line N: text".
    const QStringList& Malformed() const { return malformed_; }

private:
    int SectionStart(const QString& section) const; // index of the header line, or -1
    int SectionEnd(int headerLine) const; // one past the section's last line
    int FindKey(const QString& section, const QString& key) const;

    QStringList lines_;
    QStringList malformed_;
};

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
    friend bool operator==(const DemoParams&, const DemoParams&) = default;
};

struct CameraSettings
{
    QString Source = QStringLiteral("auto");
    std::optional<VideoFormat> Format;
    DemoParams Demo;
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
