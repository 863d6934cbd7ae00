/*
 * Writes short videos to a temporary folder, analyses them and checks the readings that come out.
 * In each test SceneFrames makes the frames, PlanAnalysis turns a request into a plan, and
 * RunAnalysis carries the plan out, reporting through callbacks on the way and through its result
 * at the end. The tests cover a complete video, one cut in half and one cancelled midway. The
 * temporary folder has to outlive the run, because its destructor deletes the video.
 */
#include "analysis/RecordingAnalysis.h"

#include "common/TestVideo.h"
#include "scan/TimeText.h"

#include <QTemporaryDir>

#include <thread>

namespace {

const QColor kViolet(200, 60, 120);
const QColor kSalmonTurn(220, 150, 80);
const MarkerSet kTestMarkers { { 150, 110 }, { 40, 110 }, { 260, 110 } };

// Allows a difference of 4 in each channel: for an expected red of 200, 196 to 204 pass and 205
// fails.
bool Near(ColorTriple c, QColor expected)
{
    return std::abs(c.R - expected.red()) <= 4 && std::abs(c.G - expected.green()) <= 4
        && std::abs(c.B - expected.blue()) <= 4;
}

// Frames every 0.3 s, so most reading times fall between two frames; the sample turns from
// violet to salmon-orange with the frame at 10.2 s. Smoothed, the hue enters the Lange
// window on the third reading after the turn.
TEST(VideoAnalysis, ReadsTheFrameShownAtEachPeriodFromTheFirstFramesTime)
{
    // The second pass starts the video's clock at 5 s. The expectations stay the same, so elapsed
    // times have to count from the first frame and not from timestamp zero.
    for (const int64_t offsetMs : { 0, 5000 }) {
        SCOPED_TRACE(offsetMs);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tube.mkv"));
        std::vector<TestFrame> frames = SceneFrames(
            300, 21000, [](int64_t ms) { return ms < 10200 ? kViolet : kSalmonTurn; });
        for (TestFrame& f : frames)
            f.PtsMs += offsetMs;
        WriteTestVideo(path, frames);
        // HasFailure covers the whole test so far, so a failed expectation in the first pass also
        // ends the second one here.
        ASSERT_FALSE(HasFailure());

        AnalysisRequest request;
        request.Path = path;
        request.Markers = kTestMarkers;
        request.PeriodSeconds = 2;
        const AnalysisPlan plan = PlanAnalysis(request);
        std::vector<double> progress;
        AnalysisCallbacks callbacks;
        callbacks.Progress = [&](double done) { progress.push_back(done); };
        const AnalysisResult result = RunAnalysis(plan, callbacks);

        ASSERT_EQ(result.Readings.size(), 11u) << "0, 2, … 20 s of a 21 s video";
        for (size_t i = 0; i < result.Readings.size(); ++i) {
            const ScanReading& r = result.Readings[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(r.ElapsedMs, int64_t(i) * 2000);
            // At 10 s the frame of 9.9 s is shown, not the nearer one of 10.2 s.
            EXPECT_TRUE(Near(r.SampleRead, i <= 5 ? kViolet : kSalmonTurn))
                << int(r.SampleRead.R) << ' ' << int(r.SampleRead.G) << ' ' << int(r.SampleRead.B);
            EXPECT_TRUE(Near(r.White, QColor(235, 235, 235)));
            EXPECT_TRUE(Near(r.Black, QColor(15, 15, 15)));
            // Readings 6, 7 and 8, at 12, 14 and 16 s, are the first three after the turn, so
            // index 8 alone is marked.
            EXPECT_EQ(r.LangeNow, i == 8);
        }
        EXPECT_EQ(result.Readings[0].Sample, result.Readings[0].SampleRead)
            << "smoothing starts from the first reading, not from black";
        ASSERT_TRUE(result.Lange.Found);
        EXPECT_EQ(result.Lange.ReadingMs, 16000);
        // The moment is given in tenths of a second and lies after the reading at 14 s (140) and
        // no later than the one at 16 s (160).
        EXPECT_GT(result.Lange.Tenths, 140);
        EXPECT_LE(result.Lange.Tenths, 160);
        EXPECT_LT(result.DecodedFrames, int64_t(frames.size())) << "only around the readings";
        EXPECT_FALSE(result.Damaged) << "read to its end";
        ASSERT_FALSE(progress.empty());
        // Equal neighbours pass as sorted, so progress may repeat a value but may not go back.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), 1.0);
    }
}

// Cut in half, the file still declares its whole length: the frames stop short of it.
TEST(VideoAnalysis, AVideoCutShortIsReadToItsLastDecodableFrameAndMarkedDamaged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tube.mkv"));
    WriteTestVideo(path, SceneFrames(100, 30000, [](int64_t) { return kViolet; }));
    ASSERT_FALSE(HasFailure());
    QFile file(path);
    // QFile resizes by name without being opened, so no handle is left on the file when the
    // analysis reads it.
    ASSERT_TRUE(file.resize(file.size() / 2));
    AnalysisRequest request;
    request.Path = path;
    request.Markers = kTestMarkers;
    request.PeriodSeconds = 1;
    const AnalysisResult result = RunAnalysis(PlanAnalysis(request));
    EXPECT_TRUE(result.Damaged);
    // Half the bytes hold only roughly half the time, hence a range instead of an exact count.
    ASSERT_GE(result.Readings.size(), 13u);
    EXPECT_LE(result.Readings.size(), 16u) << "about half of 30 s";
    for (const ScanReading& r : result.Readings)
        EXPECT_TRUE(Near(r.SampleRead, kViolet)) << r.ElapsedMs << " read as black";
    EXPECT_EQ(AnalysisDamageLine(result),
        QStringLiteral("запись прочитана до %1: дальше она повреждена")
            .arg(FormatTime(u"HH:mm:ss", result.EndElapsedMs)));
}

TEST(VideoAnalysis, CancelledFromAnotherThreadItStopsEarly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tube.mkv"));
    WriteTestVideo(path, SceneFrames(500, 60000, [](int64_t) { return kViolet; }));
    ASSERT_FALSE(HasFailure());
    AnalysisRequest request;
    request.Path = path;
    request.Markers = kTestMarkers;
    request.PeriodSeconds = 1;
    std::atomic<bool> cancel { false };
    AnalysisCallbacks callbacks;
    callbacks.Reading = [&](const ScanReading& r) {
        // Joining inside the callback makes sure the flag is set before RunAnalysis goes on.
        // Without the wait, the number of readings would depend on thread timing.
        if (r.ElapsedMs >= 3000)
            std::thread([&] { cancel = true; }).join();
    };
    const AnalysisResult result = RunAnalysis(PlanAnalysis(request), callbacks, &cancel);
    EXPECT_TRUE(result.Cancelled);
    // The readings at 0, 1, 2 and 3 s: the one that triggered the cancel is kept, and none follows
    // it.
    EXPECT_EQ(result.Readings.size(), 4u);
}

} // namespace
