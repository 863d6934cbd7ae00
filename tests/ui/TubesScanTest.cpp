// Several tubes through the window's tick: tube 1 keeps the log, the swatch and T3, and "stop
// on Lange" waits for the last tube.
#include "ScanTestSupport.h"

#include "ini/IniFile.h"
#include "scan/ScanControl.h"
#include "scan/ScanIni.h"
#include "scan/ScanStep.h"

#include <QLabel>

namespace {

// Markers are in preview coordinates, half the frame's scale, so PaintRack doubles them. Its
// patches are 48 frame pixels wide and begin 8 before the doubled place: 32 to 79 for the one at
// 20 and 112 to 159 for the one at 60, so they never overlap.
const MarkerPos kTube2 { 20, 180 };
const MarkerPos kTube3 { 60, 180 };
// Hue 35 lies outside the Lange window and hue 25 inside it, so repainting a patch from kBefore to
// kSalmon makes that tube turn.
const ColorTriple kBefore = WithHue(35);
const ColorTriple kSalmon = WithHue(25);

class TubesScan : public ScanTest
{
protected:
    // Tube 1 (the whole picture but the cards) in sample, tubes 2 and 3 under their markers.
    void PaintRack(ColorTriple sample, ColorTriple tube2, ColorTriple tube3)
    {
        // The whole picture goes first; painted later, it would cover the patches of tubes 2 and
        // 3.
        Paint(sample);
        for (const auto& [m, c] : { std::pair { kTube2, tube2 }, std::pair { kTube3, tube3 } })
            for (int y = 2 * m.Top - 8; y < 2 * m.Top + 40; ++y)
                for (int x = 2 * m.Left - 8; x < 2 * m.Left + 40; ++x)
                    source.Frame.setPixelColor(x, y, QColor(c.R, c.G, c.B));
    }

    // The scan begun again with two more tubes, as a scan of three tubes is described.
    void StartWithTubes()
    {
        // The ordinary start fills in the description and puts the window into its scanning state;
        // only then is the scan begun again with the tubes added.
        Start();
        // A copy, so it can be changed and handed back to Begin, which replaces the session's own
        // description.
        ScanDescription d = form->Scan.Session().Description();
        d.Tubes = { { kTube2, {}, {} }, { kTube3, {}, {} } };
        form->Scan.Begin(d, false);
    }

    // Reads from the last section of scan.ini. An empty string comes back both for a file with no
    // sections and for an absent key, so the isEmpty checks below mean "nothing was recorded".
    QString IniValue(const QString& key) const
    {
        const std::vector<ScanIniSection> sections = ReadScanIni(form->Scan.ScanDir());
        return sections.empty()
            ? QString()
            : IniFile(ScanIniPath(form->Scan.ScanDir())).ReadString(sections.back().Name, key, {});
    }
};

TEST_F(TubesScan, StopOnLangeWaitsForTheLastTubeAndSaysItOnce)
{
    form->IsStopOnLange->setChecked(true);
    PaintRack(kSalmon, kBefore, kBefore);
    StartWithTubes();
    Tick();
    EXPECT_TRUE(form->Scan.Lange().LangeFound) << "tube 1 found its point at once";
    EXPECT_EQ(form->T3->text(), LangeLabelText(0));
    EXPECT_EQ(form->btnStart->Tag, 1) << "the other tubes are still waiting";
    PaintRack(kSalmon, kBefore, kSalmon);
    // Starts at 1 for the Tick already made above, so that the count can be compared with the log
    // and the protocols at the end. The bounds 6 and 12 keep a scan in the wrong state from
    // looping forever.
    int ticks = 1;
    for (; ticks < 6 && form->btnStart->Tag == 1; ++ticks)
        Tick();
    EXPECT_EQ(form->btnStart->Tag, 1) << "tube 2 has not turned";
    EXPECT_TRUE(boxes.Boxes().empty());
    // Tube 2 is the last to turn here, although tube 3 has the higher number: "last" goes by time,
    // not by position.
    PaintRack(kSalmon, kSalmon, kSalmon);
    for (; ticks < 12 && form->btnStart->Tag == 1; ++ticks)
        Tick();
    EXPECT_EQ(form->btnStart->Tag, 0) << "stopped once the last tube found its point";
    ASSERT_TRUE(boxes.WaitFor(1));
    // An assertion that ends the test, because the next line indexes the first box.
    ASSERT_EQ(boxes.Boxes().size(), 1u) << "the message once";
    EXPECT_EQ(boxes.Boxes()[0].Text, QString::fromUtf8(kLangeStopMessage));
    EXPECT_EQ(form->T3->text(), LangeLabelText(0)) << "T3 stays tube 1's";

    const QStringList log = Log();
    EXPECT_EQ(log.size(), ticks) << "one log line a reading, tube 1's";
    EXPECT_EQ(log.filter(QStringLiteral(" *;")).size(), 1);
    EXPECT_EQ(IniValue(QStringLiteral("End")), QStringLiteral("Lange"));
    EXPECT_EQ(IniValue(QStringLiteral("Lange")), QStringLiteral("00:00:00"));
    EXPECT_FALSE(IniValue(QStringLiteral("Lange2")).isEmpty());
    EXPECT_FALSE(IniValue(QStringLiteral("Lange3")).isEmpty());
    for (int tube : { 2, 3 }) {
        const QByteArray protocol = Slurp(ProtocolPath(TubeDir(form->Scan.ScanDir(), tube)));
        // Two line ends come on top of one for each reading, and tubes 2 and 3 get a reading at
        // every tick just as tube 1 does.
        EXPECT_EQ(protocol.count("\r\n"), 2 + ticks) << tube;
        EXPECT_EQ(protocol.count(";\xcb\xe0\xed\xe3\xe0;"), 1) << tube;
    }
}

// The scan's start reads methods.ini as it stands: its refusal is a notice the scan goes on
// under, and the passport's method, the parallels and the profile's end point are the scan's.
TEST_F(TubesScan, TheStartTakesTheMethodAndSaysWhatMethodsIniRefused)
{
    // The file closes when the lambda returns, so its text is on disk before Start reads it. A
    // failed ASSERT leaves only the lambda, not the test.
    const auto write = [&](const char* name, const char* text) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    // Decides=yes is set on purpose: the description is expected to hold false, so the value must
    // have been overruled at the start and not merely copied.
    write("photocolorimeter.ini",
        "[Sample]\nMethod=ГОСТ Р "
        "55878-2013\n[Tubes]\nParallels=2\n[Standard]\nEnabled=yes\nDecides=yes\n");
    write("methods.ini", "[ГОСТ Р 55878-2013]\nОкругление=3\n");
    // Set before Start, since the watcher's 10 ms sweep would otherwise close the notice before
    // OpenNotices is looked at.
    boxes.Hold(true);
    Start();
    const ScanDescription& d = form->Scan.Session().Description();
    ASSERT_TRUE(d.Method);
    EXPECT_EQ(d.Method->Name, QStringLiteral("ГОСТ Р 55878-2013"));
    EXPECT_EQ(d.Parallels, 2);
    EXPECT_FALSE(d.Standard.Decides);
    EXPECT_EQ(IniValue(QStringLiteral("Parallels")), QStringLiteral("2"));
    ASSERT_EQ(form->OpenNotices().size(), 1u);
    const QString said = form->OpenNotices().front()->text();
    EXPECT_TRUE(said.contains(QStringLiteral("ключ «Округление»"))) << said.toStdString();
    EXPECT_EQ(form->btnStart->Tag, 1) << "the scan goes on";
}

TEST_F(TubesScan, ATubeThatNeverFindsItsPointLeavesTheOthersWhole)
{
    form->IsStopOnLange->setChecked(true);
    PaintRack(kBefore, kBefore, kBefore);
    StartWithTubes();
    // One reading at hue 35 before the change, so that tubes 1 and 2 have a reading ahead of their
    // point to interpolate from.
    Tick();
    PaintRack(kSalmon, kSalmon, kBefore);
    for (int k = 0; k < 4; ++k)
        Tick();
    EXPECT_EQ(form->btnStart->Tag, 1) << "tube 3 keeps the scan going";
    form->btnStartClick();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(IniValue(QStringLiteral("End")), QStringLiteral("Stopped"));
    // Both patches change colour between the same two ticks, so the recorded times must be equal.
    EXPECT_EQ(IniValue(QStringLiteral("Lange")), IniValue(QStringLiteral("Lange2")))
        << "tubes 1 and 2 turned together";
    EXPECT_FALSE(IniValue(QStringLiteral("LangeInterpolated2")).isEmpty());
    EXPECT_TRUE(IniValue(QStringLiteral("Lange3")).isEmpty());
    EXPECT_EQ(
        Slurp(ProtocolPath(TubeDir(form->Scan.ScanDir(), 3))).count(";\xcb\xe0\xed\xe3\xe0;"), 0);
}

} // namespace
