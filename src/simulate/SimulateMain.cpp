// photocolorimeter-simulate: a test's tubes before a camera, with a known true end point, as a
// scan folder that `photocolorimeter --analyse` measures or as a video for a file: camera.
#include "simulate/Simulation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace {

// The defaults in brackets repeat by hand those of SimulationParams, such as 900 for --true-end
// and 5 for --fps, so a change to one must be made in both.
const char kUsage[] = "Использование: photocolorimeter-simulate --out ПАПКА [параметры]\n"
                      "Пишет папку сканирования (photos/, scan.ini) или видео и truth.json с "
                      "истинной точкой.\n"
                      "  --out ПАПКА                  папка сканирования и truth.json\n"
                      "  --illuminant d65|a|fluorescent|led   свет (d65)\n"
                      "  --white-balance fixed|auto   баланс белого камеры (fixed)\n"
                      "  --exposure steady|drifting   экспозиция (steady)\n"
                      "  --noise УРОВНИ               шум сенсора, σ в уровнях 0–255 (1)\n"
                      "  --true-end СЕКУНДЫ           истинная точка (900)\n"
                      "  --period N                   период снимков, с (10)\n"
                      "  --duration СЕКУНДЫ           длительность (1,5 × истинная точка + 60)\n"
                      "  --video ФАЙЛ.mkv             видео вместо снимков (MJPEG в Matroska)\n"
                      "  --fps N                      кадров в секунду видео (5)\n"
                      "  --mjpeg                      снимки через JPEG, как у камеры MJPEG\n"
                      "  --seed N                     зерно шума (1)\n";

void Say(FILE* to, const QString& text)
{
    std::fputs(text.toUtf8().constData(), to);
}

// Returns the exit code as well as printing, so that main can end with return Refuse(...) at any
// point.
int Refuse(const QString& sentence)
{
    Say(stderr, QStringLiteral("photocolorimeter-simulate: %1\n").arg(sentence));
    return 2;
}

// Accepts a decimal comma as well as a point: "1,5" becomes "1.5" and gives 1.5. The whole text
// must be a number, so "10s" gives nullopt. Ranges are left to Prepare.
std::optional<double> Number(const QString& text)
{
    bool ok = false;
    const double v = QString(text).replace(u',', u'.').toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    SimulationParams p;
    QString out, video;
    // Arguments are taken left to right: a repeated option overrides the earlier one, and --help
    // or --version ends the run at once, before later arguments are looked at.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--help" || a == u"-h") {
            Say(stdout, QString::fromUtf8(kUsage));
            return 0;
        }
        if (a == u"--version") {
            Say(stdout, QStringLiteral("photocolorimeter-simulate %1\n").arg(PC_VERSION));
            return 0;
        }
        if (a == u"--mjpeg") {
            p.Mjpeg = true;
            continue;
        }
        // The options without a value have been dealt with above, so whatever remains must be
        // followed by one.
        if (i + 1 >= args.size())
            return Refuse(
                QStringLiteral("Параметру %1 нужно значение; --help перечисляет параметры.")
                    .arg(a));
        // Stepping i here makes the next pass start after the value. The value is taken as it
        // stands, even when it begins with dashes.
        const QString v = args[++i];
        // Tried for every option, text ones included; an empty n matters only to the numeric
        // branches, which test it in their conditions.
        const std::optional<double> n = Number(v);
        const auto bad = [&] {
            return Refuse(QStringLiteral("Значение «%1» параметра %2 не принято; --help "
                                         "перечисляет допустимые.")
                              .arg(v, a));
        };
        if (a == u"--out") {
            out = v;
        } else if (a == u"--video") {
            video = v;
        } else if (a == u"--illuminant") {
            const auto light = ParseIlluminant(v);
            if (!light)
                return bad();
            p.Light = *light;
        } else if (a == u"--white-balance") {
            if (v != u"fixed" && v != u"auto")
                return bad();
            p.Balance = v == u"auto" ? WhiteBalance::Auto : WhiteBalance::Fixed;
        } else if (a == u"--exposure") {
            if (v != u"steady" && v != u"drifting")
                return bad();
            p.ExposureDrift = v == u"drifting";
        } else if (a == u"--noise" && n) {
            p.NoiseLevels = *n;
        } else if (a == u"--true-end" && n) {
            p.TrueEndSeconds = *n;
        } else if (a == u"--period" && n && *n == std::floor(*n)) {
            // Only whole seconds pass: "10,5" parses as 10.5, differs from its floor, and ends in
            // bad() rather than being cut to 10.
            p.PeriodSeconds = int32_t(*n);
        } else if (a == u"--duration" && n) {
            p.DurationSeconds = *n;
        } else if (a == u"--fps" && n) {
            p.VideoFps = *n;
        } else if (a == u"--seed" && n && *n >= 0 && *n == std::floor(*n) && *n < 4294967296.0) {
            // The bound is 2^32, so every value let through fits uint32_t and the cast loses
            // nothing.
            p.Seed = uint32_t(*n);
        } else if (a.startsWith(u"--")
            && !(a == u"--noise" || a == u"--true-end" || a == u"--period" || a == u"--duration"
                || a == u"--fps" || a == u"--seed")) {
            // The numeric options are excluded from this branch because they come this far only
            // when their value failed its test; they go on to bad(), which names the value instead
            // of calling the option unknown.
            return Refuse(
                QStringLiteral("Неизвестный параметр %1; --help перечисляет параметры.").arg(a));
        } else {
            return bad();
        }
    }
    // Checked after the loop so that --out may stand anywhere among the options.
    if (out.isEmpty())
        return Refuse(QStringLiteral("Нужна папка: --out ПАПКА."));
    try {
        if (!video.isEmpty()) {
            // A relative video path is taken from the --out folder, not from the working
            // directory: --out run --video a.mkv writes run/a.mkv, next to truth.json.
            const QString file = QFileInfo(video).isAbsolute() ? video : QDir(out).filePath(video);
            WriteVideo(file, out, p);
            Say(stdout, QStringLiteral("Видео: %1\n").arg(file));
        } else {
            WriteScanFolder(out, p);
            Say(stdout, QStringLiteral("Папка сканирования: %1\n").arg(out));
        }
    } catch (const std::exception& e) {
        // Parameters out of range are reported here too, since Prepare throws for them; they exit
        // with 2 like a malformed argument.
        return Refuse(QString::fromUtf8(e.what()));
    }
    Say(stdout, QStringLiteral("Истина: %1/truth.json\n").arg(out));
    return 0;
}
