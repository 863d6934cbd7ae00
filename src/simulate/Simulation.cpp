/*
 * Turns a set of parameters into a rendered colour test with a known answer, written as a folder
 * of photos or as a video. Both writers first call Prepare, which checks the parameters and
 * derives the decay rate, the standard's mixture and the true end time. They then step one
 * CameraRun forward through time, whose gains and exposure carry over from frame to frame, so
 * frames must be asked for in order. Surfaces are laid out in preview coordinates in one fixed
 * drawing order, shared by the grey-world average and the painting. The truth file is written
 * last, once the photos or the video are complete.
 */
#include "simulate/Simulation.h"

#include "gst/GstSupport.h"
#include "scan/RecordFiles.h"
#include "scan/ScanFolder.h"
#include "scan/ScanIni.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>

#include <gst/app/gstappsrc.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

constexpr double kPanel = 0.45;
constexpr double kScreen = 0.9;
constexpr double kWhiteCard = 0.9;
constexpr double kBlackCard = 0.04;
constexpr double kExposureTarget = 0.82;
constexpr double kBalanceLag = 20;
// Marker positions and every Layout rectangle are in these units; FrameAt scales them to the real
// frame.
constexpr QSize kPreview(320, 240);

// The scene's surfaces over the preview.
struct Layout
{
    QRect Screen, Sample, Standard, White, Black;
};

// Derives every surface from the markers, so moving a marker moves its tube or card. A tube leaves
// 6 px either side of the 16 px marker (6 + 16 + 6 = 28), a card 4 px (4 + 16 + 4 = 24). The
// screen is the box around both tubes with a margin. With the default markers it spans x 134 to
// 279, so the cards overlap it and must be drawn after it.
Layout LayoutOf(const SimulationParams& p)
{
    const auto tube = [](MarkerPos m) { return QRect(m.Left - 6, m.Top - 60, 28, 140); };
    const auto card = [](MarkerPos m) { return QRect(m.Left - 4, m.Top - 14, 24, 44); };
    Layout l;
    l.Sample = tube(p.Markers.Sample);
    l.Standard = tube(p.StandardMarker);
    l.Screen = l.Sample.united(l.Standard).adjusted(-12, -20, 12, 20);
    l.White = card(p.Markers.White);
    l.Black = card(p.Markers.Black);
    return l;
}

// The surfaces in the order they are drawn, each over those before it.
enum Surface { Panel, Screen, SampleTube, StandardTube, WhiteCard, BlackCard, kSurfaces };

// The order must be that of the Surface enum, since callers index the result by it.
std::array<QRect, kSurfaces> Rects(const Layout& l)
{
    return { QRect(QPoint(0, 0), kPreview), l.Screen, l.Sample, l.Standard, l.White, l.Black };
}

// The share of the frame each surface shows, as drawn.
std::array<double, kSurfaces> Shares(const Layout& l)
{
    const std::array<QRect, kSurfaces> rects = Rects(l);
    std::array<double, kSurfaces> shares {};
    for (int y = 0; y < kPreview.height(); ++y)
        for (int x = 0; x < kPreview.width(); ++x)
            for (int s = kSurfaces - 1; s >= 0; --s)
                if (rects[size_t(s)].contains(x, y)) {
                    // Surfaces are tried from the topmost down and the first hit takes the pixel,
                    // so a covered part counts for nothing. The panel fills the whole preview, so
                    // each pixel finds an owner and the shares add up to 1.
                    shares[size_t(s)] += 1.0 / (kPreview.width() * kPreview.height());
                    break;
                }
    return shares;
}

Spectrum Scaled(const Spectrum& s, double by)
{
    Spectrum out;
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = s[i] * by;
    return out;
}

QString Mode(WhiteBalance b)
{
    return b == WhiteBalance::Fixed ? u"fixed"_qs : u"auto"_qs;
}

void Require(bool ok, const char* sentence)
{
    if (!ok)
        throw SimulationError(sentence);
}

void WriteTruth(const QString& dir, const SimulationParams& params, const SimulationTruth& truth)
{
    const QByteArray json = QJsonDocument(TruthJson(params, truth)).toJson();
    QFile file(dir + u"/truth.json"_qs);
    // QFile buffers what it is given, so a full disk may show only at the flush; without that test
    // the destructor would swallow the failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size()
        || !file.flush())
        throw SimulationError(QStringLiteral("Не удалось записать %1: %2.")
                                  .arg(file.fileName(), file.errorString())
                                  .toStdString());
}

QImage ThroughJpeg(const QImage& frame)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    frame.save(&buffer, "JPEG", 80);
    // The decoder chooses its own pixel format, so the image is brought back to the one FrameAt
    // produces.
    return QImage::fromData(bytes, "JPEG").convertToFormat(QImage::Format_BGR888);
}

} // namespace

// Everything is checked before anything is computed. The tests state what is allowed, so a NaN,
// which fails every comparison, is refused as well. The steps after them depend on one another:
// the end fraction gives the rate and the colour the standard must match, and the rate and the
// standard together give the time of the nearest match.
SimulationTruth Prepare(const SimulationParams& p)
{
    Require(p.TrueEndSeconds >= 10 && p.TrueEndSeconds <= 24 * 3600,
        "Истинная точка (--true-end) задаётся числом секунд от 10 до 86400.");
    Require(p.PeriodSeconds >= 1 && p.PeriodSeconds <= 60,
        "Период (--period) задаётся целым числом секунд от 1 до 60.");
    Require(p.NoiseLevels >= 0 && p.NoiseLevels <= 50,
        "Шум (--noise) задаётся числом уровней от 0 до 50.");
    Require(p.VideoFps >= 1 && p.VideoFps <= 30,
        "Частота кадров видео (--fps) задаётся числом от 1 до 30.");
    // Goes through Duration() so that the default is checked too: 900 s gives 1.5 × 900 + 60 =
    // 1410 s. The run must outlast the true end, or the end would not be in the pictures.
    Require(p.Duration() > p.TrueEndSeconds && p.Duration() <= 48 * 3600,
        "Длительность (--duration) должна быть больше истинной точки и не больше 48 ч.");
    SimulationTruth t;
    t.EndFraction = EndFraction(p.Tubes);
    // First-order decay solved for k: e^(−kT) = f gives k = ln(1/f)/T. With f = 0.2 and T = 900 s,
    // k = 1.609/900 ≈ 0.00179 per second.
    t.Rate = std::log(1 / t.EndFraction) / p.TrueEndSeconds;
    t.Standard = SolveStandard(SampleTransmittance(p.Tubes, t.EndFraction), &t.StandardDeltaE);
    // The truth is searched for rather than copied from TrueEndSeconds, because the standard
    // matches the sample only as closely as the solver could bring it.
    t.Truth = NearestToStandard(p.Tubes, t.Rate, t.Standard, p.Duration());
    return t;
}

// Keeps references to params and truth, so both must outlive the run. The gains start as the
// daylight preset whatever the light; Fixed never changes them, while Auto replaces them at the
// first frame.
CameraRun::CameraRun(const SimulationParams& params, const SimulationTruth& truth)
    : params_(params)
    , truth_(truth)
    , light_(IlluminantSpectrum(params.Light))
    , correction_(ColourCorrection(params.Camera))
    , gains_(WhiteGains(params.Camera, Reference().D65))
{
}

// Moves the camera's state to time t. The gains come first, because the starting exposure is
// computed from them; last_ is set at the end, because its negative initial value marks the first
// frame for both steps.
void CameraRun::Advance(double t)
{
    const Layout l = LayoutOf(params_);
    const double tau = 2 * std::numbers::pi;
    if (params_.Balance == WhiteBalance::Auto) {
        // grey world: the frame's mean raw colour, each surface by its area
        const Spectrum sample = SampleTransmittance(params_.Tubes, FractionAt(truth_.Rate, t));
        const Spectrum standard = StandardTransmittance(truth_.Standard);
        // The list below is written by hand in enum order; a surface added to the enum alone would
        // otherwise leave an element without its reflectance.
        static_assert(kSurfaces == 6);
        const Spectrum factors[kSurfaces]
            = { Constant(kPanel), Constant(kScreen), Scaled(sample, kScreen),
                  Scaled(standard, kScreen), Constant(kWhiteCard), Constant(kBlackCard) };
        const std::array<double, kSurfaces> shares = Shares(l);
        RawRgb mean {};
        for (size_t s = 0; s < kSurfaces; ++s) {
            const RawRgb raw = RawOf(params_.Camera, light_, factors[s]);
            for (size_t c = 0; c < 3; ++c)
                mean[c] += raw[c] * shares[s];
        }
        // The gains that bring mean red and blue to the level of mean green: a mean of (0.2, 0.4,
        // 0.5) asks for 2, 1 and 0.8.
        RawRgb target { mean[1] / mean[0], 1, mean[1] / mean[2] };
        const double hunt = 0.05 * std::sin(tau * t / 211);
        target[0] *= 1 + hunt;
        target[2] *= 1 - 0.05 * std::sin(tau * t / 211 + 0.7);
        // An exponential approach, so the lag does not depend on how far apart the frames are. Ten
        // seconds cover 1 − e^(−10/20) ≈ 39 % of the gap; the first frame takes the target at
        // once.
        const double follow = last_ < 0 ? 1 : 1 - std::exp(-(t - last_) / kBalanceLag);
        for (size_t c = 0; c < 3; ++c)
            gains_[c] += (target[c] - gains_[c]) * follow;
    }
    // Done once, with the gains of the first frame: if the card's brightest channel comes to 0.5,
    // the exposure is 0.82/0.5 = 1.64. Later changes of the gains do not readjust it.
    if (last_ < 0) {
        const RawRgb white = RawOf(params_.Camera, light_, Constant(kWhiteCard));
        double brightest = 0;
        for (size_t c = 0; c < 3; ++c)
            brightest = std::max(brightest, white[c] * gains_[c]);
        exposure0_ = kExposureTarget / brightest;
    }
    // Each frame starts again from the initial exposure, so the drift stays within ±15 % of it and
    // does not build up.
    exposure_ = exposure0_;
    if (params_.ExposureDrift)
        exposure_ *= 1 + 0.10 * std::sin(tau * t / 173) + 0.05 * std::sin(tau * t / 61);
    last_ = t;
}

RgbLevels CameraRun::Render(const Spectrum& factor) const
{
    RawRgb raw = RawOf(params_.Camera, light_, factor);
    for (size_t c = 0; c < 3; ++c)
        raw[c] *= gains_[c] * exposure_;
    return Encode(correction_, raw);
}

QImage CameraRun::FrameAt(double t)
{
    // Must come before any Render below, which reads the gains and the exposure set here.
    Advance(t);
    const Layout l = LayoutOf(params_);
    const Spectrum sample
        = Scaled(SampleTransmittance(params_.Tubes, FractionAt(truth_.Rate, t)), kScreen);
    const std::array<QRect, kSurfaces> rects = Rects(l);
    const RgbLevels colours[kSurfaces] = { Render(Constant(kPanel)), Render(Constant(kScreen)),
        Render(sample), Render(Scaled(StandardTransmittance(truth_.Standard), kScreen)),
        Render(Constant(kWhiteCard)), Render(Constant(kBlackCard)) };
    const QSize size = params_.Frame;
    const double sx = double(size.width()) / kPreview.width();
    const double sy = double(size.height()) / kPreview.height();
    // each frame its own noise, the same for the same seed
    std::mt19937 random(params_.Seed * 1000003u + uint32_t(frames_++));
    std::normal_distribution<double> noise(0, 1);
    QImage frame(size, QImage::Format_BGR888);
    // Painted in enum order, later surfaces over earlier ones. The panel covers the whole frame
    // and so initialises every pixel of the image, whose memory QImage leaves undefined.
    for (size_t s = 0; s < kSurfaces; ++s) {
        const QRect& r = rects[s];
        const RgbLevels& colour = colours[s];
        const int x0 = std::max(0, int(std::lround(r.left() * sx)));
        // QRect::right() is the last column inside, hence the + 1 for an exclusive bound. The
        // default sample tube, columns 146 to 173 at scale 2, fills frame columns 292 up to but
        // not including 348. The clamps keep a surface that reaches past the edge inside the
        // image.
        const int x1 = std::min(size.width(), int(std::lround((r.right() + 1) * sx)));
        const int y0 = std::max(0, int(std::lround(r.top() * sy)));
        const int y1 = std::min(size.height(), int(std::lround((r.bottom() + 1) * sy)));
        for (int y = y0; y < y1; ++y) {
            uchar* row = frame.scanLine(y);
            for (int x = x0; x < x1; ++x) {
                // Blue first, as the bytes lie in Format_BGR888.
                const double levels[3] = { colour.B, colour.G, colour.R };
                for (int c = 0; c < 3; ++c) {
                    const double v = levels[c] + params_.NoiseLevels * noise(random);
                    // Clamped before the cast: noise can carry a bright level to 258, which uchar
                    // would wrap round to 2.
                    row[3 * x + c] = uchar(std::clamp(std::lround(v), 0l, 255l));
                }
            }
        }
    }
    return frame;
}

QJsonObject TruthJson(const SimulationParams& p, const SimulationTruth& t)
{
    const auto markers = [](MarkerPos m) { return QJsonArray { m.Left, m.Top }; };
    QJsonObject camera {
        { "peaks_nm", QJsonArray { p.Camera.PeakNm[0], p.Camera.PeakNm[1], p.Camera.PeakNm[2] } },
        { "widths_nm",
            QJsonArray { p.Camera.WidthNm[0], p.Camera.WidthNm[1], p.Camera.WidthNm[2] } },
        { "white_balance", Mode(p.Balance) }, { "exposure_drift", p.ExposureDrift },
        { "noise_levels", p.NoiseLevels }, { "mjpeg_photos", p.Mjpeg },
        { "frame", QJsonArray { p.Frame.width(), p.Frame.height() } }
    };
    QJsonObject tubes { { "path_cm", p.Tubes.PathCm }, { "kmno4_mol_per_l", p.Tubes.Kmno4Molar },
        { "mno2_absorptivity_390nm", p.Tubes.Mno2PeakAbsorptivity },
        { "end_hue_deg", p.Tubes.EndHue }, { "end_fraction", t.EndFraction },
        { "rate_per_s", t.Rate }, { "standard_cobalt_510nm_absorbance", t.Standard.Cobalt },
        { "standard_chromium_372nm_absorbance", t.Standard.Chromium },
        { "standard_cobalt_band_sigma_nm", t.Standard.CobaltWidthNm },
        { "standard_delta_e_at_end", t.StandardDeltaE } };
    // true_end_s is the match found by the search, requested_true_end_s the time the rate was
    // computed from; the two may differ slightly. The seed is widened to qint64 because a uint32_t
    // may not fit an int.
    return { { "true_end_s", t.Truth.AtSeconds }, { "true_end_delta_e", t.Truth.DeltaE },
        { "requested_true_end_s", p.TrueEndSeconds }, { "illuminant", IlluminantName(p.Light) },
        { "period_s", p.PeriodSeconds }, { "duration_s", p.Duration() },
        { "video_fps", p.VideoFps }, { "seed", qint64(p.Seed) }, { "tubes", tubes },
        { "camera", camera },
        { "markers",
            QJsonObject { { "sample", markers(p.Markers.Sample) },
                { "white", markers(p.Markers.White) }, { "black", markers(p.Markers.Black) },
                { "standard", markers(p.StandardMarker) } } },
        { "preview", QJsonArray { kPreview.width(), kPreview.height() } } };
}

void WriteScanFolder(const QString& dir, const SimulationParams& params)
{
    // Comes before the folder is touched, so refused parameters leave nothing on the disk.
    const SimulationTruth truth = Prepare(params);
    // a second run into the same folder would mix two scans' photos
    if (QFileInfo::exists(dir)
        && !QDir(dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        throw SimulationError(QStringLiteral("Папка %1 не пуста: симуляция пишется в новую папку.")
                                  .arg(dir)
                                  .toStdString());
    if (!QDir().mkpath(PhotosDir(dir)))
        throw SimulationError(
            QStringLiteral("Не удалось создать папку %1.").arg(PhotosDir(dir)).toStdString());
    ScanDescription d;
    // a second back, so that every photo is written after the scan's start
    d.Start = QDateTime::currentDateTime().addSecs(-1);
    // Drops the milliseconds, leaving a start in whole seconds between one and two seconds back.
    d.Start.setTime(QTime(d.Start.time().hour(), d.Start.time().minute(), d.Start.time().second()));
    d.PeriodSeconds = params.PeriodSeconds;
    d.StopOnTime = true;
    // Rounded up so that the limit is never shorter than the run: 1410 s is 23.5 minutes and
    // becomes 24.
    d.TimeLimitMinutes = int32_t(std::ceil(params.Duration() / 60));
    d.Note = QStringLiteral("Симуляция: свет %1, баланс белого %2, экспозиция %3, шум %4")
                 .arg(IlluminantName(params.Light), Mode(params.Balance),
                     params.ExposureDrift ? u"плывёт"_qs : u"постоянна"_qs)
                 .arg(params.NoiseLevels);
    d.Records.IsSaveFoto = true;
    d.Markers = params.Markers;
    d.Preview = kPreview;
    d.Frame = params.Frame;
    d.CameraSource = QStringLiteral("photocolorimeter-simulate");
    d.Controls = QStringLiteral("нет: симуляция");
    d.Standard.Enabled = true;
    d.Standard.Marker = params.StandardMarker;
    d.ScanDir = dir;
    d.ReadingsFile = false;
    d.Id = QUuid::createUuid();
    std::vector<ScanReading> readings;
    try {
        const QString section = WriteScanStart(dir, d, QStringLiteral("photocolorimeter-simulate"));
        CameraRun camera(params, truth);
        // Counted in whole milliseconds, so times do not gather rounding errors and each photo's
        // name and reading share one number. Both ends are included: 1410 s every 10 s gives 142
        // photos. The pass at 0 always runs, so readings.back() below has an element.
        for (int64_t ms = 0; ms <= int64_t(params.Duration() * 1000);
             ms += int64_t(params.PeriodSeconds) * 1000) {
            QImage frame = camera.FrameAt(double(ms) / 1000);
            if (params.Mjpeg)
                frame = ThroughJpeg(frame);
            WriteNewBitmapFile(PhotoFilePath(dir, ImageFileName(ms, false)), frame);
            ScanReading r;
            r.ElapsedMs = ms;
            readings.push_back(r);
        }
        ScanEndDetails details;
        // the simulator measures nothing: the analysis does
        details.ReferencesKnown = false;
        WriteScanEnd(
            dir, section, d, ScanEnd::TimeLimit, readings.back().ElapsedMs, readings, details);
    } catch (const RecordError& e) {
        // Callers are promised SimulationError, so the record writer's error is rethrown as one.
        // Photos already written stay, but without a truth.json.
        throw SimulationError(e.what());
    }
    WriteTruth(dir, params, truth);
}

void WriteVideo(const QString& file, const QString& truthDir, const SimulationParams& params)
{
    const SimulationTruth truth = Prepare(params);
    // exists() follows links and is false for one whose target is missing, so links are tested
    // separately; otherwise the video would be written through to that target.
    if (QFileInfo::exists(file) || QFileInfo(file).isSymLink())
        throw SimulationError(QStringLiteral("Файл %1 уже есть: видео пишется в новый файл.")
                                  .arg(file)
                                  .toStdString());
    QString why;
    if (!EnsureGstreamer(&why))
        throw SimulationError(
            QStringLiteral("GStreamer не запускается: %1.").arg(why).toStdString());
    if (!QDir().mkpath(truthDir))
        throw SimulationError(
            QStringLiteral("Не удалось создать папку %1.").arg(truthDir).toStdString());
    GErrorPtr error;
    GError* raw = nullptr;
    // block=true makes a push wait while the source's queue is full, so frames do not pile up in
    // memory when encoding is slower than rendering. format=time makes the buffers' timestamps
    // count as stream time.
    GstElementPtr pipeline = AdoptFloating(gst_parse_launch(
        "appsrc name=frames format=time block=true ! videoconvert ! jpegenc ! matroskamux ! "
        "filesink name=file",
        &raw));
    error.reset(raw);
    // gst_parse_launch can return a pipeline and still set an error, so both are tested.
    if (!pipeline || error)
        throw SimulationError(QStringLiteral("Не удалось собрать конвейер видео: %1.")
                                  .arg(GstErrorText(error.get()))
                                  .toStdString());
    GstElementPtr source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "frames"));
    GstElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "file"));
    g_object_set(sink.get(), "location", QFile::encodeName(file).constData(), nullptr);
    // The rate is passed as a fraction over 1000 so that fractional ones survive: 29.97 becomes
    // 29970/1000.
    const int fpsTimes1000 = int(std::lround(params.VideoFps * 1000));
    GstCapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", "width",
        G_TYPE_INT, params.Frame.width(), "height", G_TYPE_INT, params.Frame.height(), "framerate",
        GST_TYPE_FRACTION, fpsTimes1000, 1000, nullptr));
    // Raw buffers do not describe themselves; BGR with this size is the layout of the frames
    // FrameAt returns.
    gst_app_src_set_caps(GST_APP_SRC(source.get()), caps.get());
    GstBusPtr bus(gst_element_get_bus(pipeline.get()));
    // GStreamer requires a pipeline to be in the NULL state before its last reference goes, so
    // every way out from here on, by return or by throw, has to pass through this.
    const auto stop = [&] { gst_element_set_state(pipeline.get(), GST_STATE_NULL); };
    // Never returns: it takes the text from the message, stops the pipeline and throws.
    const auto failure = [&](GstMessage* msg) {
        const GstBusNote note = ParseBusNote(msg);
        stop();
        throw SimulationError(
            QStringLiteral("Видео %1 не записано: %2.").arg(file, note.Text()).toStdString());
    };
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        stop();
        throw SimulationError(QStringLiteral("Видео %1 не записывается: файл не открывается.")
                                  .arg(file)
                                  .toStdString());
    }
    CameraRun camera(params, truth);
    // The extra one is the frame at time 0: 1410 s at 5 fps gives 7051 frames, the last at 1410 s.
    const int64_t frames = int64_t(std::floor(params.Duration() * params.VideoFps)) + 1;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / params.VideoFps;
        const QImage frame = camera.FrameAt(t);
        // The size includes the padding of each row. QImage and GStreamer's default BGR layout
        // both round rows up to 4 bytes, so one copy of the whole block fits widths that are not a
        // multiple of 4 too.
        const gsize bytes = gsize(frame.sizeInBytes());
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        gst_buffer_fill(buffer, 0, frame.constBits(), bytes);
        // Computed from the frame's index, not summed from durations, so rounding does not add up:
        // frame 7 at 5 fps is at 1 400 000 000 ns.
        GST_BUFFER_PTS(buffer) = GstClockTime(std::llround(t * GST_SECOND));
        GST_BUFFER_DURATION(buffer) = GstClockTime(std::llround(GST_SECOND / params.VideoFps));
        // The push takes ownership of the buffer whatever it returns, so it is not released here.
        // After a refusal the wait below finds the pipeline's error on the bus and reports it.
        if (gst_app_src_push_buffer(GST_APP_SRC(source.get()), buffer) != GST_FLOW_OK)
            break;
        // A zero timeout only looks at what has already arrived, so an error ends the run early
        // without slowing the frames.
        DrainBus(bus.get(), GST_MESSAGE_ERROR, std::chrono::nanoseconds(0), [&](GstMessage* m) {
            failure(m);
            return false;
        });
    }
    // Lets the muxer complete the file; stopping without it would leave the Matroska headers
    // unfinished.
    gst_app_src_end_of_stream(GST_APP_SRC(source.get()));
    bool ended = false;
    // the muxer finishes within seconds; a pipeline silent for a minute has hung
    for (int wait = 0; wait < 12 && !ended; ++wait)
        DrainBus(bus.get(), GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR),
            std::chrono::seconds(5), [&](GstMessage* m) {
                if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR)
                    failure(m);
                // Reached only for the end of the stream, since failure() throws on an error.
                ended = true;
                return false;
            });
    // Comes before the test so that the pipeline is also shut down when the wait has run out.
    stop();
    if (!ended)
        throw SimulationError(QStringLiteral("Видео %1 не дописано: конвейер не закончил файл.")
                                  .arg(file)
                                  .toStdString());
    WriteTruth(truthDir, params, truth);
}
