/*
 * Checks four text jobs of the capture code: reading camera.ini into settings, writing it back,
 * turning a source text into something that can be opened, and listing formats from a GStreamer
 * caps string. The reading tests go through one path, text to IniDocument to ReadCameraSettings,
 * and then look at the value and the warnings. A bad value is expected to fall back to its default
 * with a warning, so both are usually checked together. The source tests use hand-made camera
 * records and need no hardware.
 */
#include "capture/CameraIni.h"
#include "capture/CameraSources.h"
#include "capture/GstService.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Whatever Parse makes of a bad line is not checked here; it shows up later among the warnings of
// ReadCameraSettings, as "broken line" does in DemoKeys.
IniDocument Ini(const QString& text)
{
    IniDocument ini;
    ini.Parse(text);
    return ini;
}

// An absent section, an absent key and an empty value all mean auto. Section and key names ignore
// case, blanks around the value are dropped, and of two Source lines the first wins. Only the
// first "=" splits a line, so the pipeline keeps its own "width=320". A byte order mark before the
// first section and CRLF line ends must not hide the section or stick to the value.
TEST(CameraIni, SourceValues)
{
    struct Case
    {
        const char* text;
        const char* source;
    } cases[] = {
        { "", "auto" },
        { "[Camera]\n", "auto" },
        { "[Camera]\nSource=\n", "auto" },
        { "[camera]\nsource = demo \n", "demo" },
        { "[Camera]\nSource=pipeline:videotestsrc ! video/x-raw,width=320\n",
            "pipeline:videotestsrc ! video/x-raw,width=320" },
        { "; note\n[Camera]\nSource=/dev/video2\nSource=/dev/video5\n", "/dev/video2" },
        { "\xEF\xBB\xBF[Camera]\r\nSource=demo\r\n", "demo" },
        { "[Other]\nSource=demo\n", "auto" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            ReadCameraSettings(Ini(QString::fromUtf8(c.text))).Source, QString::fromUtf8(c.source))
            << c.text;
}

// A format counts only as a whole: a pixel format, a width and a height, with Framerate optional.
// The rate is kept as a fraction, so "15/2" becomes 15 and 2, and a plain "30" becomes 30 and 1.
TEST(CameraIni, FormatKeys)
{
    const CameraSettings full = ReadCameraSettings(
        Ini("[Camera]\nFormat=YUY2\nWidth=1280\nHeight=720\nFramerate=15/2\n"));
    // Stops the test here when there is no format, since the next line dereferences it.
    ASSERT_TRUE(full.Format);
    // The extra parentheses keep the commas inside the braces from being taken for separate macro
    // arguments.
    EXPECT_EQ(*full.Format, (VideoFormat { "video/x-raw", "YUY2", 1280, 720, 15, 2 }));
    EXPECT_TRUE(full.Warnings.isEmpty());

    // "mjpeg" is accepted in lower case and changes the media type as well: it gives image/jpeg
    // with MJPG, and the caps text then carries no format field.
    const CameraSettings jpeg
        = ReadCameraSettings(Ini("[Camera]\nFormat=mjpeg\nWidth=640\nHeight=480\nFramerate=30\n"));
    ASSERT_TRUE(jpeg.Format);
    EXPECT_EQ(*jpeg.Format, (VideoFormat { "image/jpeg", "MJPG", 640, 480, 30, 1 }));
    EXPECT_EQ(FormatCaps(*jpeg.Format), "image/jpeg,width=640,height=480,framerate=30/1");
    // 15/2 is shown as 7,5, with a decimal comma.
    EXPECT_EQ(FormatText(*full.Format), "1280 × 720, 7,5 кадров/с, YUY2");

    // Each malformed format is reported and leaves the format to the camera.
    for (const char* text :
        { "Format=XYZ9\nWidth=640\nHeight=480\n", "Format=YUY2\nWidth=abc\nHeight=480\n",
            "Format=YUY2\nWidth=640\n", "Format=YUY2\nWidth=640\nHeight=480\nFramerate=fast\n",
            "Format=YUY2\nWidth=-640\nHeight=480\n", "Width=640\nHeight=480\n" }) {
        const CameraSettings s = ReadCameraSettings(Ini(QStringLiteral("[Camera]\n") + text));
        EXPECT_FALSE(s.Format) << text;
        // One warning for the whole format, not one for each key that is missing or wrong.
        EXPECT_EQ(s.Warnings.size(), 1) << text;
    }
}

TEST(CameraIni, DemoKeys)
{
    const CameraSettings none = ReadCameraSettings(Ini(""));
    EXPECT_EQ(none.Demo, DemoParams {});
    EXPECT_EQ(none.Demo.LangeSeconds, 90.0);

    const CameraSettings set
        = ReadCameraSettings(Ini("[Demo]\nLangeSeconds=10\nNoise=0\nFlicker=2,5\n"));
    // "2,5" reads as 2.5, so a decimal comma is as good as a point. Comparing whole structs also
    // proves that the keys left out kept their defaults.
    EXPECT_EQ(set.Demo, (DemoParams { 10.0, 0.0, 2.5 }));

    const CameraSettings bad
        = ReadCameraSettings(Ini("[Demo]\nLangeSeconds=soon\nNoise=-1\nFlicker=99\nbroken line\n"));
    EXPECT_EQ(bad.Demo, DemoParams {});
    // Three for the rejected values (a word, a negative noise, a flicker out of range) and one for
    // the line without "=".
    EXPECT_EQ(bad.Warnings.size(), 4);
}

// The drift may be negative, unlike Noise: -3,5 is taken as it is. 80 is out of range and is not
// clamped to the nearest limit; the default 0.2 comes back with one warning.
TEST(CameraIni, TheDemoThermometersDrift)
{
    EXPECT_EQ(ReadCameraSettings(Ini("")).Demo.TemperatureDrift, 0.2);
    EXPECT_EQ(
        ReadCameraSettings(Ini("[Demo]\nTemperatureDrift=-3,5\n")).Demo.TemperatureDrift, -3.5);
    const CameraSettings bad = ReadCameraSettings(Ini("[Demo]\nTemperatureDrift=80\n"));
    EXPECT_EQ(bad.Demo.TemperatureDrift, 0.2);
    EXPECT_EQ(bad.Warnings.size(), 1);
}

// The key counts only in [Demo]. The last row puts it in [Camera], where it changes nothing and
// raises no warning.
TEST(CameraIni, TheDemoLampDriftsOnlyWhenAsked)
{
    const struct
    {
        const char* text;
        bool drift;
        int warnings;
    } cases[] = {
        { "", false, 0 },
        { "[Demo]\nLightDrift=yes\n", true, 0 },
        { "[Demo]\nLightDrift=no\n", false, 0 },
        { "[Demo]\nLightDrift=slowly\n", false, 1 },
        { "[Camera]\nLightDrift=yes\n", false, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const CameraSettings s = ReadCameraSettings(Ini(c.text));
        EXPECT_EQ(s.Demo.LightDrift, c.drift);
        EXPECT_EQ(s.Warnings.size(), c.warnings);
    }
}

// Values outside 1 to 6 are not clamped, and 2.5 is not cut to 2: each falls back to a single tube
// with one warning. Blanks around the 6 do no harm.
TEST(CameraIni, TheDemoTubesAreAWholeNumberFromOneToSix)
{
    const struct
    {
        const char* text;
        int tubes;
        int warnings;
    } cases[] = {
        { "", 1, 0 },
        { "[Demo]\nTubes=3\n", 3, 0 },
        { "[Demo]\nTubes= 6 \n", 6, 0 },
        { "[Demo]\nTubes=7\n", 1, 1 },
        { "[Demo]\nTubes=0\n", 1, 1 },
        { "[Demo]\nTubes=2.5\n", 1, 1 },
        { "[Demo]\nTubes=three\n", 1, 1 },
    };
    for (const auto& c : cases) {
        // Adds the ini text to each failure in this pass, which tells the rows apart.
        SCOPED_TRACE(c.text);
        const CameraSettings s = ReadCameraSettings(Ini(c.text));
        EXPECT_EQ(s.Demo.Tubes, c.tubes);
        EXPECT_EQ(s.Warnings.size(), c.warnings);
    }
}

// Off unless asked for. "yes" in either case and "1" turn it on; an empty value counts as not set
// and stays silent, while an unknown word also leaves it off but is reported.
TEST(CameraIni, LoopKey)
{
    const struct
    {
        const char* text;
        bool loop;
        int warnings;
    } cases[] = {
        { "", false, 0 },
        { "Loop=yes\n", true, 0 },
        { "loop = YES \n", true, 0 },
        { "Loop=1\n", true, 0 },
        { "Loop=no\n", false, 0 },
        { "Loop=\n", false, 0 },
        { "Loop=always\n", false, 1 },
    };
    for (const auto& c : cases) {
        const CameraSettings s = ReadCameraSettings(Ini(QStringLiteral("[Camera]\n") + c.text));
        EXPECT_EQ(s.Loop, c.loop) << c.text;
        EXPECT_EQ(s.Warnings.size(), c.warnings) << c.text;
    }
}

// The default is the reverse of Loop's, so an empty value leaves this one on. Only "no" and "0"
// turn it off here.
TEST(CameraIni, HoldDuringScanKeyIsOnUnlessSaidNo)
{
    const struct
    {
        const char* text;
        bool hold;
    } cases[] = {
        { "", true },
        { "HoldDuringScan=no\n", false },
        { "holdduringscan = 0\n", false },
        { "HoldDuringScan=yes\n", true },
        { "HoldDuringScan=\n", true },
    };
    for (const auto& c : cases) {
        const CameraSettings s = ReadCameraSettings(Ini(QStringLiteral("[Camera]\n") + c.text));
        EXPECT_EQ(s.HoldDuringScan, c.hold) << c.text;
        EXPECT_TRUE(s.Warnings.isEmpty()) << c.text;
    }
    const CameraSettings odd = ReadCameraSettings(Ini("[Camera]\nHoldDuringScan=maybe\n"));
    EXPECT_TRUE(odd.HoldDuringScan);
    // The text is compared whole: it names the file, repeats the value and says which setting is
    // used instead.
    EXPECT_EQ(odd.Warnings,
        QStringList { "camera.ini: HoldDuringScan=maybe is neither yes nor no; yes is used" });
}

// Follows one document through edits, a save, a load and more edits. The comment line and the
// [Other] section, which none of the writes concern, must come through unchanged.
TEST(CameraIni, WritesKeepWhatTheOperatorWrote)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("camera.ini");
    IniDocument ini;
    ini.Parse(
        "; our lab camera\n[Camera]\nSource=/dev/video0\nFormat=YUY2\nWidth=640\nHeight=480\n\n"
        "[Other]\nKey=kept\n");
    // Without a format the old Format, Width and Height lines have to go, or the next source would
    // inherit 640 × 480 from the previous camera.
    WriteSource(ini, "demo", std::nullopt);
    WriteDemoParams(ini, { 12.5, 1, 0 });
    ini.SetValue(ControlsSection("/dev/video0"), "exposure_auto", "1");
    QString error;
    ASSERT_TRUE(ini.Save(path, &error)) << error.toStdString();

    IniDocument back;
    ASSERT_TRUE(back.Load(path, &error));
    // Sections that did not exist are added at the end in the order they were written, each after
    // a blank line; [Camera] is edited in place.
    EXPECT_EQ(back.Text(),
        "; our lab camera\n[Camera]\nSource=demo\n\n[Other]\nKey=kept\n\n"
        "[Demo]\nLangeSeconds=12.5\nNoise=1\nFlicker=0\n\n"
        "[Controls /dev/video0]\nexposure_auto=1\n");
    const CameraSettings s = ReadCameraSettings(back);
    EXPECT_EQ(s.Source, "demo");
    EXPECT_FALSE(s.Format);
    EXPECT_EQ(s.Demo.LangeSeconds, 12.5);

    // Edits the loaded document in memory only. The format keys removed above are created again
    // and must read back to the same struct, including the image/jpeg type.
    WriteSource(back, "/dev/video1", VideoFormat { "image/jpeg", "MJPG", 1920, 1080, 30, 1 });
    const CameraSettings again = ReadCameraSettings(back);
    EXPECT_EQ(again.Source, "/dev/video1");
    EXPECT_EQ(again.Format, (VideoFormat { "image/jpeg", "MJPG", 1920, 1080, 30, 1 }));

    // The key was written in lower case, so removal has to ignore case too.
    back.RemoveKey(ControlsSection("/dev/video0"), "EXPOSURE_AUTO");
    EXPECT_TRUE(back.Keys(ControlsSection("/dev/video0")).isEmpty());
}

// The second camera has neither Id nor BusPath, so it can be found only by name or path. Order
// matters: "auto" is expected to pick the first.
std::vector<CameraDevice> TwoCameras()
{
    CameraDevice a;
    a.Name = "HD Webcam C270";
    a.Path = "/dev/video0";
    a.Id = "046d_0825_2A1B3C4D";
    a.BusPath = "pci-0000:00:14.0-usb-0:1:1.0";
    CameraDevice b;
    b.Name = "USB2.0 Camera";
    b.Path = "/dev/video2";
    return { a, b };
}

// "auto" or an empty text falls back to the demo when no camera is present, but a camera asked for
// by name, id or path never does: it is reported as missing. A path may also resolve without being
// in the list, as /dev/null does.
TEST(CameraSources, ResolveNamesTheDocumentedSource)
{
    const auto cams = TwoCameras();
    struct Case
    {
        QString source;
        std::vector<CameraDevice> cameras;
        SourceKind kind;
        QString path; // for a camera
        QString problem; // for a missing one
    } cases[] = {
        { "auto", cams, SourceKind::Camera, "/dev/video0", "" },
        { "AUTO", {}, SourceKind::Demo, "", "" },
        { "", {}, SourceKind::Demo, "", "" },
        { "demo", cams, SourceKind::Demo, "", "" },
        { "046d_0825_2A1B3C4D", cams, SourceKind::Camera, "/dev/video0", "" },
        { "pci-0000:00:14.0-usb-0:1:1.0", cams, SourceKind::Camera, "/dev/video0", "" },
        { "usb2.0 camera", cams, SourceKind::Camera, "/dev/video2", "" },
        { "/dev/video3", cams, SourceKind::Missing, "", "Камера не найдена: /dev/video3" },
        { "Logitech BRIO", cams, SourceKind::Missing, "", "Камера не найдена: Logitech BRIO" },
        { "pipeline:", cams, SourceKind::Missing, "", "Описание источника в camera.ini пусто" },
        { "/dev/null", {}, SourceKind::Camera, "/dev/null", "" },
    };
    for (const Case& c : cases) {
        const ResolvedSource r = ResolveSource(c.source, c.cameras);
        EXPECT_EQ(r.Kind, c.kind) << c.source.toStdString();
        // Checked for all kinds: the path stays empty unless a camera was found.
        EXPECT_EQ(r.Camera.Path, c.path) << c.source.toStdString();
        EXPECT_EQ(r.Problem, c.problem) << c.source.toStdString();
    }
    // A file's path is taken as written after the prefix, relative to camera.ini's folder.
    const struct
    {
        QString source;
        QString file;
    } files[] = {
        { "file:video.mkv", "/srv/lab/video.mkv" },
        { "  FILE:  two blanks, a ! and a \" .mkv ", "/srv/lab/  two blanks, a ! and a \" .mkv " },
        { "file:../up/v.mp4", "/srv/up/v.mp4" },
        { "file:/media/usb/Пробирка 3.webm", "/media/usb/Пробирка 3.webm" },
    };
    for (const auto& f : files) {
        // The prefix may have blanks before it and any case, but blanks after it belong to the
        // file name and stay. From /srv/lab, "../up/v.mp4" becomes /srv/up/v.mp4, while an
        // absolute path ignores the folder.
        const ResolvedSource r = ResolveSource(f.source, cams, QStringLiteral("/srv/lab"));
        EXPECT_EQ(r.Kind, SourceKind::File) << f.source.toStdString();
        EXPECT_EQ(r.File, f.file) << f.source.toStdString();
        EXPECT_EQ(SourceLogName(r), QStringLiteral("file:") + f.file);
        EXPECT_FALSE(SourceNeedsCameraList(f.source));
    }
    EXPECT_EQ(ResolveSource("file:", cams).Problem, "Путь к видеофайлу в camera.ini пуст");

    // Unlike a file name, a pipeline description is trimmed at both ends.
    const ResolvedSource p = ResolveSource(" pipeline: videotestsrc is-live=true ", cams);
    EXPECT_EQ(p.Kind, SourceKind::Pipeline);
    EXPECT_EQ(p.Description, "videotestsrc is-live=true");
}

TEST(CameraSources, FormatsFromRecordedCaps)
{
    // Comes first because GStreamer has to be initialised before caps can be parsed.
    ASSERT_TRUE(EnsureCaptureService(nullptr));
    // As a UVC camera reports itself, plus a range and a memory kind the program cannot map.
    const QString caps = "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
                         "pixel-aspect-ratio=(fraction)1/1, "
                         "framerate=(fraction){ 30/1, 15/1 }; "
                         "image/jpeg, width=(int)1280, height=(int)720, "
                         "pixel-aspect-ratio=(fraction)1/1, framerate=(fraction)30/1; "
                         "video/x-raw(memory:DMABuf), format=(string)NV12, width=(int)640, "
                         "height=(int)480, framerate=(fraction)30/1; "
                         "video/x-raw, format=(string){ NV12, I420 }, width=(int)[ 100, 700 ], "
                         "height=(int)[ 100, 500 ], "
                         "framerate=(fraction)[ 1/1, 24/1 ]";
    // Order counts. A list of rates gives one entry per rate, and the DMABuf entry gives none.
    // Ranges are filled with common values that fit: three sizes, and the rates 20, 15, 10 and 5,
    // since 30 exceeds 24. Two pixel formats by three sizes by four rates make 24 entries, after
    // the three exact ones.
    const std::vector<VideoFormat> want = {
        { "video/x-raw", "YUY2", 640, 480, 30, 1 },
        { "video/x-raw", "YUY2", 640, 480, 15, 1 },
        { "image/jpeg", "MJPG", 1280, 720, 30, 1 },
        { "video/x-raw", "NV12", 160, 120, 20, 1 },
        { "video/x-raw", "NV12", 160, 120, 15, 1 },
        { "video/x-raw", "NV12", 160, 120, 10, 1 },
        { "video/x-raw", "NV12", 160, 120, 5, 1 },
        { "video/x-raw", "NV12", 320, 240, 20, 1 },
        { "video/x-raw", "NV12", 320, 240, 15, 1 },
        { "video/x-raw", "NV12", 320, 240, 10, 1 },
        { "video/x-raw", "NV12", 320, 240, 5, 1 },
        { "video/x-raw", "NV12", 640, 480, 20, 1 },
        { "video/x-raw", "NV12", 640, 480, 15, 1 },
        { "video/x-raw", "NV12", 640, 480, 10, 1 },
        { "video/x-raw", "NV12", 640, 480, 5, 1 },
        { "video/x-raw", "I420", 160, 120, 20, 1 },
        { "video/x-raw", "I420", 160, 120, 15, 1 },
        { "video/x-raw", "I420", 160, 120, 10, 1 },
        { "video/x-raw", "I420", 160, 120, 5, 1 },
        { "video/x-raw", "I420", 320, 240, 20, 1 },
        { "video/x-raw", "I420", 320, 240, 15, 1 },
        { "video/x-raw", "I420", 320, 240, 10, 1 },
        { "video/x-raw", "I420", 320, 240, 5, 1 },
        { "video/x-raw", "I420", 640, 480, 20, 1 },
        { "video/x-raw", "I420", 640, 480, 15, 1 },
        { "video/x-raw", "I420", 640, 480, 10, 1 },
        { "video/x-raw", "I420", 640, 480, 5, 1 },
    };
    EXPECT_EQ(FormatsFromCaps(caps), want);
    // Text that cannot be parsed and caps without video both give an empty list.
    EXPECT_TRUE(FormatsFromCaps("not caps at all ,,,").empty());
    EXPECT_TRUE(FormatsFromCaps("audio/x-raw, rate=(int)48000").empty());
}

} // namespace
