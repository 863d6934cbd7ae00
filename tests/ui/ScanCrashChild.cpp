// A scan that runs until it is killed: the real window offscreen in the folder given as
// the argument, every record on, photos included, ticks driven as fast as they go, the
// scan's clock moved on a second every tenth tick.
// Prints "scanning <scan folder>", then the log line of every tick that has returned.
#include "FrameSource.h"
#include "Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <chrono>
#include <cstdio>

namespace {

// One fixed frame of the tick's colour, shared without a copy.
class MemorySource : public FrameSource {
public:
    QImage Frame { 640, 480, QImage::Format_BGR888 };
    void GrabFrame() override { }
    bool FetchFrame(QImage& target) override
    {
        target = Frame;
        return true;
    }
};

void Say(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <application folder>\n", argv[0]);
        return 2;
    }
    const QString appDir = QString::fromLocal8Bit(argv[1]) + u'/';
    QFile ini(appDir + QStringLiteral("camera.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return 2;
    ini.write("[Camera]\nSource=/dev/photocolorimeter-no-such-camera\n");
    ini.close();

    TMainForm form(appDir);
    MemorySource source;
    form.FrameSourceOverride = &source;
    for (QCheckBox* box : { form.IsSaveR, form.IsSaveG, form.IsSaveB, form.IsSaveH255,
             form.IsSaveH360, form.IsSaveRG, form.IsSaveColor, form.IsSaveFoto })
        box->setChecked(true);
    form.IsStopOnTime->setChecked(false);
    form.ePS->setText(QStringLiteral("Прогон; с обрывом"));
    form.UpDown1->SetPosition(1);
    form.btnCamClick();
    form.btnStartClick();
    if (form.btnStart->Tag != 1)
        return 3;
    Say(QStringLiteral("scanning ") + form.ScanDir);

    const auto start = std::chrono::steady_clock::now();
    for (uint32_t tick = 0;; ++tick) {
        // A new second every tenth tick: some bitmaps are new, some replace their namesakes.
        form.ScanClock.StartAt(start - std::chrono::seconds(tick / 10));
        source.Frame.fill(QColor(int(tick * 7 % 256), int(tick * 13 % 256), int(tick * 3 % 256)));
        try {
            form.Timer1Timer();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tick %u: %s\n", tick, e.what());
            return 4;
        }
        Say(form.Memo1->document()->lastBlock().text());
    }
}
