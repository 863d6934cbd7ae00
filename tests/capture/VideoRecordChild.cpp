// Records an evidence video in real time into the folder given, at a preview's pace, until
// it is killed. Prints "recording <file>", then "taken <elapsed ms>" for every frame taken.
#include "capture/GstService.h"
#include "capture/VideoRecorder.h"
#include "common/ChildOutput.h"
#include "common/Waits.h"

#include <QColor>
#include <QImage>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    QString why;
    if (argc != 2 || !EnsureCaptureService(&why)) {
        std::fprintf(stderr, "usage: %s <folder> (%s)\n", argv[0], why.toUtf8().constData());
        return 2;
    }
    QString path;
    auto recorder = VideoRecorder::Start(
        QString::fromLocal8Bit(argv[1]), QStringLiteral("12-00-00"), &path, &why);
    if (!recorder) {
        std::fprintf(stderr, "%s: %s\n", path.toUtf8().constData(), why.toUtf8().constData());
        return 3;
    }
    Say(QStringLiteral("recording ") + path);
    const auto start = std::chrono::steady_clock::now();
    QImage frame(640, 480, QImage::Format_BGR888);
    for (int n = 0;; ++n) {
        frame.fill(QColor::fromHsv(n * 7 % 360, 200, 200));
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        if (recorder->Offer(frame, elapsed))
            Say(QStringLiteral("taken %1").arg(elapsed.count()));
        PauseFor(std::chrono::milliseconds(66));
    }
}
