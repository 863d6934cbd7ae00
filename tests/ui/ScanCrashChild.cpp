// A scan that runs until it is killed: the real window offscreen in the folder given as
// the argument, every record on, photos included, ticks driven as fast as they go, the
// scan's clock moved on a second every tenth tick. It starts as the program does: the data
// folder's lock taken (exit 5 when a running copy holds it), then the scans that earlier kills
// left are finished.
// Prints "starting" before the window is built, "scanning <scan folder>" once the scan has
// started, then the log line of every tick that has returned.
#include "ScanRig.h"
#include "app/DataDir.h"
#include "common/ChildOutput.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString appDir = ChildAppDir(argc, argv);
    if (appDir.isEmpty())
        return 2;
    const FileLock lock = LockDataDir(appDir);
    if (!lock.Held())
        return 5;
    Say(QStringLiteral("starting"));
    TMainForm form(appDir);
    form.FinishInterruptedScans();
    form.ePS->setText(QStringLiteral("Прогон; с обрывом"));
    MemorySource source;
    if (!StartFullScan(form, source))
        return 3;
    Say(QStringLiteral("scanning ") + form.Scan.ScanDir());

    const auto start = std::chrono::steady_clock::now();
    for (uint32_t tick = 0;; ++tick) {
        // A new second every tenth tick: some bitmaps are new, some replace their namesakes.
        form.Scan.Clock().StartAt(start - std::chrono::seconds(tick / 10));
        // Always blue, far from the Lange window: no alert is started, since a process killed
        // while a sound server's client library holds its shared lock leaves that lock behind.
        source.Frame.fill(
            QColor(int(tick * 7 % 100), int(tick * 13 % 100), 150 + int(tick * 3 % 100)));
        try {
            form.Timer1Timer();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tick %u: %s\n", tick, e.what());
            return 4;
        }
        Say(LastLogLine(form.Memo1));
    }
}
