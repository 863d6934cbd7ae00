// The scanning tick with the chart window open and an hour's points drawn, against the same
// tick with the window closed, side by side in one scan: after 3,600 readings at N = 1 the
// window is closed and opened in turns of 25 ticks, so that both sides see the same folder,
// files and disk. A tick's cost is its handler and the events it leaves (the chart's
// repaint); the open window's tick is also timed early in the scan, at a few hundred points,
// to show that a point costs the same at any length. Argument 2: every record on, photos
// included; 1: the window's default records (protocol and colour bitmaps); 0: the log line
// only, the lightest tick, where the chart's share is largest.
#include "QtBenchmarkMain.h"
#include "ScanRig.h"
#include "ui/ChartWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int kHour = 3600;
constexpr int kTurns = 16;
constexpr int kTurnTicks = 25;

double Mean(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void BM_TickWithTheChart(benchmark::State& state)
{
    const int64_t records = state.range(0);
    for (auto _ : state) {
        QTemporaryDir appDir;
        const QString appPath = appDir.path() + u'/';
        TMainForm form(appPath);
        MemorySource source;
        WriteAbsentCameraIni(appPath);
        form.show();
        QCoreApplication::processEvents();
        if (records != 1)
            for (QCheckBox* box : { form.IsSaveR, form.IsSaveG, form.IsSaveB, form.IsSaveH255,
                     form.IsSaveH360, form.IsSaveRG, form.IsSaveColor, form.IsSaveFoto })
                box->setChecked(records == 2);
        form.OpenChart();
        form.FrameSourceOverride = &source;
        form.IsStopOnTime->setChecked(false);
        form.UpDown1->SetPosition(1);
        form.btnCamClick();
        form.btnStartClick();
        if (form.btnStart->Tag != 1) {
            state.SkipWithError("the scan did not start");
            return;
        }

        std::vector<double> early;
        std::vector<double> open;
        std::vector<double> closed;
        // The tick's handler alone: its own pumps paint the chart, what is left after it is little.
        std::vector<double> closedHandler;
        std::vector<double> openHandler;
        int points = 0;
        const int ticks = kHour + kTurns * kTurnTicks;
        for (int tick = 0; tick < ticks; ++tick) {
            const int turn = tick < kHour ? -1 : (tick - kHour) / kTurnTicks;
            const bool first = tick >= kHour && (tick - kHour) % kTurnTicks == 0;
            if (first) {
                if (turn % 2 == 0) {
                    points = int(form.ChartView->Chart().HueLine().DrawnPoints().size());
                    form.ChartView->close();
                } else {
                    form.OpenChart(); // draws the scan anew, outside the measured ticks
                }
                QCoreApplication::processEvents();
            }
            form.Scan.Clock().StartAt(
                std::chrono::steady_clock::now() - std::chrono::seconds(tick));
            // A hue that wanders over the chart's range, with a Lange point on the way.
            source.Frame.fill(QColor::fromHsv((330 + tick / 20) % 360, 160, 200));
            const auto begun = std::chrono::steady_clock::now();
            form.Timer1Timer();
            const auto mid = std::chrono::steady_clock::now();
            QCoreApplication::processEvents();
            const auto ended = std::chrono::steady_clock::now();
            if (turn >= 0 && !first)
                (turn % 2 == 0 ? closedHandler : openHandler)
                    .push_back(std::chrono::duration<double, std::milli>(mid - begun).count());
            form.Memo1->clear(); // the log's own growth is the scan benchmark's
            const double ms = std::chrono::duration<double, std::milli>(ended - begun).count();
            if (turn >= 0 && !first)
                (turn % 2 == 0 ? closed : open).push_back(ms);
            else if (tick >= 200 && tick < 400)
                early.push_back(ms);
        }
        form.btnCamClick();
        if (points < kHour) {
            state.SkipWithError("the chart did not draw the hour");
            return;
        }
        state.counters["points"] = points;
        state.counters["closed_mean_ms"] = Mean(closed);
        state.counters["open_mean_ms"] = Mean(open);
        state.counters["open_at_300_points_mean_ms"] = Mean(early);
        state.counters["closed_median_ms"] = Median(closed);
        state.counters["open_median_ms"] = Median(open);
        state.counters["closed_handler_mean_ms"] = Mean(closedHandler);
        state.counters["open_handler_mean_ms"] = Mean(openHandler);
        state.counters["ratio_mean"] = Mean(open) / Mean(closed);
        state.counters["ratio_median"] = Median(open) / Median(closed);
    }
}
BENCHMARK(BM_TickWithTheChart)->Arg(2)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return RunQtBenchmarks(argc, argv, false);
}
