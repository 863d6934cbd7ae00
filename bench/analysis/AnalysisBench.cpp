// Analyses a video file as --analyse does, without writing its folder, and says what it
// cost against the video's own length and how many of its frames were decoded.
//   bench_analysis VIDEO [PERIOD [X,Y X,Y X,Y]]
#include "analysis/RecordingAnalysis.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

// CPU time of the whole process, summed over its threads, so decoding done on other threads is
// counted and the figure may exceed the wall time.
double CpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_analysis VIDEO [PERIOD [X,Y X,Y X,Y]]\n");
        return 2;
    }
    try {
        AnalysisRequest request;
        request.Path = args[0];
        request.PeriodSeconds = args.size() > 1 ? ParsePeriodArgument(args[1]) : 1;
        // Separate arguments arrive as separate list entries, while the default is one entry
        // holding all three pairs.
        request.Markers = ParseMarkersArgument(args.size() > 2
                ? args.mid(2)
                : QStringList { QStringLiteral("150,110 40,110 260,110") });
        // Both clocks start after the arguments are parsed and before the plan is made, so
        // planning is part of the cost.
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = CpuSeconds();
        const AnalysisPlan plan = PlanAnalysis(request);
        const AnalysisResult result = RunAnalysis(plan);
        const double cpu = CpuSeconds() - cpu0;
        const double wall
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        // One period is added to the end time, which also keeps the divisor above zero when that
        // time is 0: 59000 ms at a period of 1 s counts as 60 s.
        const double videoSeconds = double(result.EndElapsedMs) / 1000.0 + plan.PeriodSeconds;
        std::printf("video %s, period %d s\n", qPrintable(plan.Path), plan.PeriodSeconds);
        std::printf("readings %zu, frames decoded %lld, frame %dx%d\n", result.Readings.size(),
            static_cast<long long>(result.DecodedFrames), result.Frame.width(),
            result.Frame.height());
        std::printf("wall %.2f s, CPU %.2f s for about %.0f s of video\n", wall, cpu, videoSeconds);
        // With 60 s of video analysed in 3 s of wall time this prints 3.00 s per video minute and
        // 20.0 times real time.
        std::printf("%.2f s per video minute, %.1f times real time\n", wall * 60.0 / videoSeconds,
            videoSeconds / wall);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_analysis: %s\n", e.what());
        return 1;
    }
    return 0;
}
