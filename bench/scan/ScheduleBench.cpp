// A scan at N = 1 driven by the real timers for a given number of seconds (an hour unless
// told): the start-to-start period's mean, p99 and maximum, the seconds the records skip or
// repeat, and the ticks that start before their slot. Run by hand, never by CI:
//   QT_QPA_PLATFORM=offscreen build/bench/scan/bench_schedule [seconds]
#include "ScanRig.h"
#include "scan/ScanSession.h"
#include "scan/TimeText.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 3600;

    QTemporaryDir appDir;
    const QString appPath = appDir.path() + u'/';
    TMainForm form(appPath);
    MemorySource source;
    if (!WriteAbsentCameraIni(appPath)) {
        std::fprintf(stderr, "camera.ini could not be written\n");
        return 1;
    }
    form.show();
    // The photo of every second is the crash test's business; a lab's scan keeps the rest.
    form.IsSaveFoto->setChecked(false);
    std::vector<double> elapsedMs;
    QObject::connect(&form.Scan.Session(), &ScanSession::ReadingTaken, [&](const ScanReading& r) {
        elapsedMs.push_back(double(r.ElapsedMs));
        // Blue to violet: never the Lange window, so no alert sound takes part.
        source.Frame.fill(QColor(int(elapsedMs.size() * 7 % 128), 90, 200));
    });
    if (!StartFullScan(form, source)) {
        std::fprintf(stderr, "the scan did not start\n");
        return 1;
    }
    form.IsSaveFoto->setChecked(false);
    QTimer::singleShot(seconds * 1000 + 500, &app, &QCoreApplication::quit);
    app.exec();
    form.btnCamClick();

    if (elapsedMs.size() < 3) {
        std::fprintf(stderr, "too few readings: %zu\n", elapsedMs.size());
        return 1;
    }
    std::vector<double> periods;
    for (size_t i = 1; i < elapsedMs.size(); ++i)
        periods.push_back(elapsedMs[i] - elapsedMs[i - 1]);
    std::vector<double> sorted = periods;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double p : periods)
        sum += p;
    std::set<QString> names;
    int repeated = 0;
    for (double ms : elapsedMs)
        if (!names.insert(FormatTime(u"HH-mm-ss", int64_t(ms))).second)
            ++repeated;
    int skipped = 0;
    const int lastSecond = int(elapsedMs.back() / 1000.0);
    for (int s = int(std::ceil(elapsedMs.front() / 1000.0)); s <= lastSecond; ++s)
        if (!names.count(FormatTime(u"HH-mm-ss", s * 1000LL)))
            ++skipped;
    // Against the slots of the first reading; the clocks' own millisecond steps are no lateness.
    int early = 0;
    double mostEarly = 0;
    double mostLate = 0;
    for (size_t k = 0; k < elapsedMs.size(); ++k) {
        const double off = elapsedMs[k] - (elapsedMs.front() + 1000.0 * double(k));
        mostEarly = std::min(mostEarly, off);
        mostLate = std::max(mostLate, off);
        if (off < -1.0)
            ++early;
    }
    std::printf("readings %zu over %d s\n", elapsedMs.size(), seconds);
    std::printf("period ms: mean %.3f  p99 %.0f  max %.0f  min %.0f\n",
        sum / double(periods.size()), sorted[size_t(double(sorted.size() - 1) * 0.99)],
        sorted.back(), sorted.front());
    std::printf(
        "skipped seconds %d  repeated seconds %d  early ticks %d\n", skipped, repeated, early);
    std::printf("against the slots: from %.0f to %+.0f ms\n", mostEarly, mostLate);
    return 0;
}
