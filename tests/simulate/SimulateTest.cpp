#include "simulate/Simulation.h"

#include "analysis/RecordingAnalysis.h"
#include "common/PdfText.h"
#include "scan/ScanFolder.h"
#include "scan/ScanIni.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// The colour-matching functions and the CIE's illuminants give the CIE's white points.
TEST(SimulatedColour, WhitePointsFromTheTables)
{
    const struct
    {
        Spectrum Light;
        double X, Y;
    } cases[] = { { Reference().D65, 0.3127, 0.3290 }, { Reference().A, 0.4476, 0.4074 } };
    for (const auto& c : cases) {
        const auto [x, y] = Chromaticity(XyzOf(c.Light, Constant(1)));
        EXPECT_NEAR(x, c.X, 0.00005);
        EXPECT_NEAR(y, c.Y, 0.00005);
    }
}

// The sample runs from permanganate's violet-pink through red to the colloid's orange, its
// hue one rising line, which the search for its end colour relies on.
TEST(SimulatedColour, SampleHueRisesFromVioletToOrange)
{
    const Chemistry chemistry;
    const auto rising = [&](double fraction) {
        const double h = HueOfLevels(EyeSrgb(SampleTransmittance(chemistry, fraction)));
        return h >= 180 ? h - 360 : h;
    };
    EXPECT_GT(rising(1), -60.0);
    EXPECT_LT(rising(1), -30.0);
    EXPECT_GT(rising(0), 35.0);
    for (double f = 1; f > 0; f -= 0.02)
        EXPECT_LT(rising(f), rising(f - 0.02)) << f;
    EXPECT_NEAR(rising(EndFraction(chemistry)), chemistry.EndHue, 0.01);
}

// The standard, a different mixture, matches the sample under D65 for the CIE observer at the
// true end point, and the truth found by search is that point, whatever its length.
TEST(SimulatedColour, StandardMatchesTheSampleAtTheTrueEnd)
{
    for (double end : { 300.0, 900.0, 1800.0 }) {
        SimulationParams p;
        p.TrueEndSeconds = end;
        const SimulationTruth t = Prepare(p);
        EXPECT_LT(t.StandardDeltaE, 0.5) << end;
        EXPECT_LT(t.Truth.DeltaE, 0.5) << end;
        EXPECT_NEAR(t.Truth.AtSeconds, end, 1.0);
        // a metamer, not the sample's own spectrum: the spectra differ where the eye is blind
        // to it
        const Spectrum sample = SampleTransmittance(p.Tubes, t.EndFraction);
        const Spectrum standard = StandardTransmittance(t.Standard);
        double largest = 0;
        for (size_t i = 0; i < sample.size(); ++i)
            largest = std::max(largest, std::abs(sample[i] - standard[i]));
        EXPECT_GT(largest, 0.05) << end;
        EXPECT_GE(t.Standard.CobaltWidthNm, kMinCobaltWidth);
        EXPECT_LE(t.Standard.CobaltWidthNm, kMaxCobaltWidth);
    }
    // the colour drawn away from the standard on either side of the truth
    SimulationParams p;
    const SimulationTruth t = Prepare(p);
    const LabColour standard = EyeLab(StandardTransmittance(t.Standard));
    for (double t2 : { p.TrueEndSeconds - 120, p.TrueEndSeconds + 120 })
        EXPECT_GT(
            DeltaE2000(EyeLab(SampleTransmittance(p.Tubes, FractionAt(t.Rate, t2))), standard),
            1.0);
}

// A pure white card renders at the camera's white: equal channels under each light once the
// balance is set for it, and under D65 with the daylight preset at the exposure's level.
TEST(SimulatedCamera, WhiteCardRendersAtTheCamerasWhite)
{
    const CameraModel camera;
    const Matrix3 correction = ColourCorrection(camera);
    for (Illuminant light :
        { Illuminant::D65, Illuminant::A, Illuminant::Fluorescent, Illuminant::Led }) {
        const Spectrum spd = IlluminantSpectrum(light);
        const RawRgb gains = WhiteGains(camera, spd);
        RawRgb raw = RawOf(camera, spd, Constant(1));
        for (size_t c = 0; c < 3; ++c)
            raw[c] *= gains[c] * 0.5;
        const RgbLevels white = Encode(correction, raw);
        EXPECT_NEAR(white.R, white.G, 1e-6) << IlluminantName(light).toStdString();
        EXPECT_NEAR(white.B, white.G, 1e-6) << IlluminantName(light).toStdString();
    }
    SimulationParams p;
    const SimulationTruth truth = Prepare(p);
    CameraRun run(p, truth);
    run.FrameAt(0);
    const RgbLevels card = run.Render(Constant(0.9));
    const double level = EncodeSrgb(0.82);
    EXPECT_NEAR(card.R, level, 1e-6);
    EXPECT_NEAR(card.G, level, 1e-6);
    EXPECT_NEAR(card.B, level, 1e-6);
    // the daylight preset under tungsten: the card turns orange
    p.Light = Illuminant::A;
    CameraRun tungsten(p, truth);
    tungsten.FrameAt(0);
    const RgbLevels orange = tungsten.Render(Constant(0.9));
    EXPECT_GT(orange.R, orange.G + 20);
    EXPECT_GT(orange.G, orange.B + 20);
}

TEST(SimulatedCamera, RefusesParametersOutOfRange)
{
    const auto with = [](auto change) {
        SimulationParams p;
        change(p);
        return p;
    };
    const SimulationParams bad[] = { with([](SimulationParams& p) { p.TrueEndSeconds = 5; }),
        with([](SimulationParams& p) { p.PeriodSeconds = 0; }),
        with([](SimulationParams& p) { p.NoiseLevels = -1; }),
        with([](SimulationParams& p) { p.DurationSeconds = 600; }), // before the true end
        with([](SimulationParams& p) { p.VideoFps = 0; }) };
    for (const SimulationParams& p : bad)
        EXPECT_THROW(Prepare(p), SimulationError);
    EXPECT_FALSE(ParseIlluminant(QStringLiteral("tungsten")));
    EXPECT_EQ(ParseIlluminant(QStringLiteral("LED")), Illuminant::Led);
}

// The folder is a scan as the program leaves one: the analysis reads it as it stands, with
// its markers on the tubes and cards, and finds the sample nearest the standard at the truth.
TEST(SimulatedScan, FolderIsMeasuredAsItStands)
{
    QTemporaryDir temp;
    const QString dir = temp.path() + QStringLiteral("/scan");
    SimulationParams p;
    p.TrueEndSeconds = 120;
    p.PeriodSeconds = 5;
    WriteScanFolder(dir, p);

    const std::vector<ScanIniSection> sections = ReadScanIni(dir);
    ASSERT_EQ(sections.size(), 1u);
    ASSERT_TRUE(sections[0].Standard.Enabled);
    EXPECT_EQ(sections[0].Standard.Marker, p.StandardMarker);
    const int64_t photos = int64_t(p.Duration()) / p.PeriodSeconds + 1;
    EXPECT_EQ(sections[0].Readings, photos);

    QFile truthFile(dir + QStringLiteral("/truth.json"));
    ASSERT_TRUE(truthFile.open(QIODevice::ReadOnly));
    const QJsonObject truth = QJsonDocument::fromJson(truthFile.readAll()).object();
    EXPECT_NEAR(truth[u"true_end_s"].toDouble(), 120, 1);
    EXPECT_EQ(truth[u"illuminant"].toString(), u"d65"_qs);
    EXPECT_TRUE(truth[u"tubes"].toObject().contains(u"path_cm"_qs));

    AnalysisRequest request;
    request.Path = dir;
    const AnalysisResult result = RunAnalysis(PlanAnalysis(request));
    ASSERT_EQ(int64_t(result.Readings.size()), photos);
    // the cards read as cards, the tubes as pale violet at the start and orange at the end
    const ScanReading& first = result.Readings.front();
    EXPECT_GT(first.White.G, 220);
    EXPECT_LT(first.Black.G, 80);
    EXPECT_GT(first.Hue, 290);
    EXPECT_LT(result.Readings.back().Hue, 60);
    ASSERT_TRUE(result.Standard.Closest);
    EXPECT_NEAR(double(result.Standard.Closest->Ms) / 1000, 120, 2.0 * p.PeriodSeconds);
    ASSERT_TRUE(result.Lange.Found);
    EXPECT_LT(result.Lange.Tenths / 10.0, 120);
}

// The video is Matroska MJPEG a file: camera and the analysis both play, at its frame rate.
TEST(SimulatedScan, VideoPlaysAsARecording)
{
    QTemporaryDir temp;
    const QString file = temp.path() + QStringLiteral("/tubes.mkv");
    SimulationParams p;
    p.TrueEndSeconds = 20;
    p.DurationSeconds = 30;
    WriteVideo(file, temp.path(), p);
    ASSERT_TRUE(QFile::exists(temp.path() + QStringLiteral("/truth.json")));

    AnalysisRequest request;
    request.Path = file;
    request.Markers = p.Markers;
    request.Standard = p.StandardMarker;
    request.PeriodSeconds = 5;
    const AnalysisResult result = RunAnalysis(PlanAnalysis(request));
    EXPECT_FALSE(result.Damaged);
    ASSERT_EQ(result.Readings.size(), 7u);
    EXPECT_EQ(result.Readings.back().ElapsedMs, 30000);
    EXPECT_EQ(result.Frame, p.Frame);
    ASSERT_TRUE(result.Standard.Closest);
    EXPECT_NEAR(double(result.Standard.Closest->Ms) / 1000, 20, 5);
}

} // namespace

namespace {

struct ToolRun
{
    int Code = -1;
    QString Err;
};

ToolRun RunSimulator(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(SIMULATOR), args);
    p.waitForFinished(60000);
    return { p.exitCode(), QString::fromUtf8(p.readAllStandardError()) };
}

// The program refuses what it cannot do in one sentence, exit status 2, writing nothing.
TEST(SimulatorProgram, RefusesBadOptionsAndWritesNothing)
{
    QTemporaryDir temp;
    const QString out = temp.path() + QStringLiteral("/scan");
    const struct
    {
        QStringList Args;
        const char* Said;
    } cases[] = {
        { {}, "--out" },
        { { "--out", out, "--illuminant", "tungsten" }, "tungsten" },
        { { "--out", out, "--period", "2.5" }, "2.5" },
        { { "--out", out, "--frobnicate", "1" }, "--frobnicate" },
        { { "--out", out, "--true-end" }, "--true-end" },
        { { "--out", out, "--true-end", "5" }, "от 10 до 86400" },
    };
    for (const auto& c : cases) {
        const ToolRun run = RunSimulator(c.Args);
        EXPECT_EQ(run.Code, 2) << c.Args.join(u' ').toStdString();
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.Said))) << run.Err.toStdString();
        EXPECT_EQ(run.Err.count(u'\n'), 1) << run.Err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    const ToolRun made = RunSimulator({ "--out", out, "--illuminant", "led", "--white-balance",
        "auto", "--exposure", "drifting", "--true-end", "30", "--duration", "40" });
    EXPECT_EQ(made.Code, 0) << made.Err.toStdString();
    EXPECT_EQ(QDir(PhotosDir(out)).entryList(QDir::Files).size(), 5);
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/truth.json")));
    // a second run would mix its photos with the first's
    const ToolRun again = RunSimulator({ "--out", out, "--true-end", "30", "--duration", "40" });
    EXPECT_EQ(again.Code, 2);
    EXPECT_TRUE(again.Err.contains(QStringLiteral("не пуста"))) << again.Err.toStdString();
    EXPECT_EQ(QDir(PhotosDir(out)).entryList(QDir::Files).size(), 5);
}

struct Analysed
{
    int Code = -1;
    QString Out, Err;
    // the last line's interpolated time, s
    std::optional<double> Seconds() const
    {
        static const QRegularExpression last(QStringLiteral(
            "Время Ланга: .* \\(интерполяция (\\d+):(\\d\\d):(\\d\\d),(\\d)\\)\\n$"));
        const auto m = last.match(Out);
        if (!m.hasMatch())
            return std::nullopt;
        return m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt()
            + m.captured(4).toInt() / 10.0;
    }
};

Analysed Analyse(const QString& dataDir, const QString& scan, const QString& rule)
{
    QProcess p;
    p.start(QStringLiteral(PROGRAM),
        { "--data-dir", dataDir, "--analyse", scan, "--quiet", "--end-point", rule });
    p.waitForFinished(120000);
    return { p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
        QString::fromUtf8(p.readAllStandardError()) };
}

// Under tungsten light with the camera's daylight white balance the sample's raw hue is in the
// window from the first reading; corrected by the cards, the analysis finds the end point near
// the truth and its records name the rule.
TEST(SimulatorProgram, TheCardCorrectedWindowFindsTheEndUnderTungsten)
{
    QTemporaryDir temp;
    const QString scan = temp.path() + QStringLiteral("/sim/scan");
    const ToolRun made = RunSimulator({ "--out", scan, "--illuminant", "a", "--white-balance",
        "fixed", "--true-end", "120", "--period", "5" });
    ASSERT_EQ(made.Code, 0) << made.Err.toStdString();
    QFile truthFile(scan + QStringLiteral("/truth.json"));
    ASSERT_TRUE(truthFile.open(QIODevice::ReadOnly));
    const double truth
        = QJsonDocument::fromJson(truthFile.readAll()).object()[u"true_end_s"].toDouble();

    const Analysed raw = Analyse(temp.path() + QStringLiteral("/raw"), scan, "raw");
    ASSERT_EQ(raw.Code, 0) << raw.Err.toStdString();
    EXPECT_EQ(raw.Seconds(), 0.0) << "the cast puts the raw hue in the window at once";
    EXPECT_FALSE(raw.Out.contains(QStringLiteral("Конечная точка")));

    const QString data = temp.path() + QStringLiteral("/corrected");
    const Analysed corrected = Analyse(data, scan, "corrected");
    ASSERT_EQ(corrected.Code, 0) << corrected.Err.toStdString();
    ASSERT_TRUE(corrected.Seconds()) << corrected.Out.toStdString();
    EXPECT_NEAR(*corrected.Seconds(), truth, 30);
    EXPECT_TRUE(
        corrected.Out.contains(QStringLiteral("Конечная точка: окно оттенка по карточкам\n")));

    // its report beside the scan, and the journal
    QStringList said;
    const QString beside = temp.path() + QStringLiteral("/sim");
    for (const QString& dir : QDir(beside).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& pdf : QDir(beside + u'/' + dir).entryList({ "*.pdf" }))
            if (PdfText(beside + u'/' + dir + u'/' + pdf)
                    .contains(QStringLiteral("окно оттенка по карточкам")))
                said << dir;
    EXPECT_EQ(said.size(), 1) << said.join(u' ').toStdString();
    {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rule"));
        db.setDatabaseName(data + QStringLiteral("/.journal/journal.sqlite"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(
            QStringLiteral("SELECT end_point_rule FROM scans WHERE analysis_of IS NOT NULL")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("corrected"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rule"));

    const Analysed bad = Analyse(temp.path() + QStringLiteral("/bad"), scan, "sideways");
    EXPECT_EQ(bad.Code, 2);
    EXPECT_TRUE(bad.Err.contains(QStringLiteral("«sideways»"))) << bad.Err.toStdString();
    EXPECT_EQ(bad.Err.count(u'\n'), 1) << bad.Err.toStdString();
}

} // namespace
