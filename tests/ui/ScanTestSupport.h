#pragma once

#include "UiTestSupport.h"
#include "common/HueColours.h"
#include "measure/uGBlur.h"

#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QtEndian>

#include <chrono>

inline QByteArray Slurp(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the headers of a 24-bit BMP file say; Problem is empty when the file is whole
// and consistent.
struct BmpInfo
{
    int Width = 0;
    int Height = 0;
    QString Problem;
};

inline BmpInfo ParseBmp(const QByteArray& b)
{
    BmpInfo info;
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(b.constData() + at); };
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(b.constData() + at); };
    if (b.size() < 54 || !b.startsWith("BM")) {
        info.Problem = QStringLiteral("no BMP headers");
        return info;
    }
    info.Width = int(u32(18));
    info.Height = int(u32(22));
    const qint64 rowBytes = (qint64(info.Width) * 3 + 3) / 4 * 4;
    if (u32(2) != quint32(b.size()))
        info.Problem = QStringLiteral("size field %1 for %2 bytes").arg(u32(2)).arg(b.size());
    else if (u32(10) != 54 || u32(14) != 40 || u16(26) != 1)
        info.Problem = QStringLiteral("unexpected header fields");
    else if (u16(28) != 24 || u32(30) != 0)
        info.Problem = QStringLiteral("not 24 bits per pixel, uncompressed");
    else if (b.size() != 54 + rowBytes * info.Height)
        info.Problem = QStringLiteral("pixel data of the wrong length");
    return info;
}

// One line of the log, "   HH:mm:ss;   R;   G;   B;" with " *;" on the Lange reading.
struct LogEntry
{
    bool Valid = false;
    QString Time;
    int R = 0, G = 0, B = 0;
    bool Lange = false;
};

inline LogEntry ParseLogLine(const QString& line)
{
    static const QRegularExpression re(
        QStringLiteral("^   (\\d\\d:\\d\\d:\\d\\d);   (\\d{3});   (\\d{3});   (\\d{3});( \\*;)?$"));
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return {};
    return { true, m.captured(1), m.captured(2).toInt(), m.captured(3).toInt(),
        m.captured(4).toInt(), !m.captured(5).isEmpty() };
}

inline QString ThreeDigits(int v)
{
    return QStringLiteral("%1").arg(v, 3, 10, QLatin1Char('0'));
}

// Notes the window's state at the moment each message box is shown.
class BoxShowProbe : public QObject
{
public:
    struct Seen
    {
        QString Text;
        int CamTag;
        bool CaptureWindow;
        bool AnyTimer;
    };

    explicit BoxShowProbe(TMainForm& form)
        : form_(form)
    {
        qApp->installEventFilter(this);
    }
    ~BoxShowProbe() override { qApp->removeEventFilter(this); }
    const std::vector<Seen>& Shown() const { return shown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                shown_.push_back({ box->text(), form_.btnCam->Tag, form_.CaptureWnd != nullptr,
                    form_.Timer1->isActive() || form_.Timer2->isActive()
                        || form_.Timer3->isActive() });
        return false;
    }

private:
    TMainForm& form_;
    std::vector<Seen> shown_;
};

// The camera on with a scripted source; ticks are driven by calling the handler.
class ScanTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        form->FrameSourceOverride = &source;
        Paint({ 200, 100, 50 });
        CameraOn();
        form->UpDown1->SetPosition(1);
        form->IsStopOnTime->setChecked(false);
    }

    // Every fetch delivers a scene of this sample colour, and smoothing holds it exactly.
    void Paint(ColorTriple sample)
    {
        source.Frame = Scene(sample, { 230, 230, 230 }, { 10, 10, 10 });
        form->Engine.PrevSample = sample;
    }

    void Start()
    {
        form->btnStartClick();
        ASSERT_EQ(form->btnStart->Tag, 1);
    }

    // The scan's clock put back, as if it had started that long ago.
    void Elapse(std::chrono::milliseconds since)
    {
        form->Scan.Clock().StartAt(std::chrono::steady_clock::now() - since);
    }

    // A tick as its timer runs it: an error ends it in the event entry's message box.
    void Tick()
    {
        form->Entry([this] { form->Timer1Timer(); });
    }

    QStringList Log() const
    {
        return form->Memo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString InScan(const QString& relative) const { return form->Scan.ScanDir() + u'/' + relative; }

    ScriptedSource source;
};

// A scan that leaves its folder (the R channel kept): its scan.ini and report.
class FolderScanTest : public ScanTest
{
protected:
    void SetUp() override
    {
        ScanTest::SetUp();
        if (HasFatalFailure())
            return;
        form->IsSaveR->setChecked(true);
    }
};
