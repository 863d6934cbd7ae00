// Several tubes in one picture through the scan controller: each tube read, smoothed, judged
// and recorded on its own, from a scripted camera whose tubes turn salmon at different readings.
#include "ini/Cp1251.h"
#include "measure/ReadingEngine.h"
#include "measure/uGBlur.h"
#include "scan/LangeTime.h"
#include "scan/ReadingsFile.h"
#include "scan/Records.h"
#include "scan/ScanController.h"
#include "scan/ScanIni.h"
#include "scan/ScanStep.h"
#include "scan/StandardMatch.h"

#include "common/HueColours.h"
#include "common/TestFiles.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

// A tube at hue 35 has no Lange point yet and one at hue 25 has, so repainting a tube from the
// first colour to the second is what makes it find its point.
const ColorTriple kBefore = WithHue(35);
const ColorTriple kSalmon = WithHue(25);
// Half the camera's 640 x 480 in each direction. Markers are given in preview points, so a marker
// at 80 stands over frame pixel 160, and Paint doubles its coordinates for this reason. Changing
// this size or the frame's alone would put the paint beside the markers.
const QSize kPreview(320, 240);
const MarkerSet kMarkers { { 20, 100 }, { 20, 20 }, { 80, 20 } };
// Tubes 2, 3 and 4 under their markers, tube 1 under the sample's.
const MarkerPos kTubeMarkers[] = { { 80, 100 }, { 140, 100 }, { 200, 100 } };

// The camera: a 640 x 480 picture of the cards and the tubes, each tube painted its colour.
class RackSource : public FrameSource
{
public:
    // Public, because the edge test paints its own gradient straight into it.
    QImage Frame { 640, 480, QImage::Format_BGR888 };

    RackSource()
    {
        // The picture is filled first and the two cards painted over it. The tubes are left grey
        // here, since Take paints all four before each reading.
        Frame.fill(Qt::gray);
        Paint(kMarkers.White, { 235, 235, 235 });
        Paint(kMarkers.Black, { 12, 12, 12 });
    }
    void Paint(MarkerPos m, ColorTriple c)
    {
        // Fills a square of 48 frame pixels that starts 8 before the marker's corner, so that a
        // patch read there meets one colour only. For the marker { 80, 100 } that is x 152 to 199
        // and y 192 to 239. The next tube's square starts at x 272, so neighbours do not overlap.
        // There is no clipping, so a marker must lie at least 4 points inside the preview's left
        // and top edges.
        for (int y = 2 * m.Top - 8; y < 2 * m.Top + 40; ++y)
            for (int x = 2 * m.Left - 8; x < 2 * m.Left + 40; ++x)
                Frame.setPixelColor(x, y, QColor(c.R, c.G, c.B));
    }
    void GrabFrame() override { }
    bool FetchFrame(HeldFrame& target) override
    {
        // A picture is ready at every call, so a reading never fails for want of a frame and the
        // tests need no waiting.
        target = Frame;
        return true;
    }
};

RecordChoices EveryRecord()
{
    // The tests count protocol rows, colour pictures and photos, so every kind of record has to be
    // on. Otherwise a missing folder could mean a choice switched off and not a tube without
    // photos.
    RecordChoices c;
    c.IsSaveR = c.IsSaveG = c.IsSaveB = c.IsSaveH255 = c.IsSaveH360 = c.IsSaveRG = true;
    c.IsSaveColor = c.IsSaveFoto = true;
    return c;
}

// Runs a whole scan without a camera or a clock. Begin opens the scan in a temporary folder and
// seeds the engine, and each Take paints the rack, reads it and passes the result through the
// controller as one tick. The members keep what the controller reported, so that a test can look
// at the signals, the messages and the files side by side.
class Tubes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Both message hooks only collect, so a test can demand that nothing was reported or count
        // how often it was. They hold references to this fixture's members.
        scan.SetHooks({ [&](const QString& e) { errors.push_back(e); },
            [&](const QString& e) { later.push_back(e); }, {}, QStringLiteral("pc 1") });
    }

    // A scan of four tubes, tube 3 with its own sample code; turnsAt[n - 1] is the reading at
    // which tube n turns salmon (none: never).
    void Begin(bool stopOnLange = false)
    {
        d.Start = QDateTime(QDate(2024, 5, 17), QTime(14, 3, 7));
        d.PeriodSeconds = 5;
        d.StopOnLange = stopOnLange;
        d.Note = QStringLiteral("Партия");
        d.Records = EveryRecord();
        d.Markers = kMarkers;
        d.Preview = kPreview;
        d.Tubes = { { kTubeMarkers[0], {}, {} },
            { kTubeMarkers[1], QStringLiteral("К-17"), QStringLiteral("П-3") },
            { kTubeMarkers[2], {}, {} } };
        // The folder's path has to be in the description before Begin receives it, and In and
        // IniValue build their paths from the same field.
        d.ScanDir = scan.MakeFolder(dir.path(), d.Start, d.Records, false);
        scan.Begin(d, false);
        scan.WriteStart();
        // Tube 1's smoothing is seeded with the colour before the turn, so it lags by a reading
        // even when it turns at reading 0. The other tubes get no seed and start from their own
        // first reading.
        engine.Restart(kBefore);
        engine.RestartTubes();
        // Both signals write into one list, tube 1 as 1 and the others by their number, so the
        // list shows the order between the two signals as well as their count. Connecting twice
        // would double the entries, so Begin is meant to run once in a test.
        QObject::connect(&scan.Session(), &ScanSession::ReadingTaken,
            [&](const ScanReading&) { heard.push_back(1); });
        QObject::connect(&scan.Session(), &ScanSession::TubeReadingTaken,
            [&](int tube, const ScanReading&) { heard.push_back(tube); });
    }

    // Reading k (from 0), five seconds apart, with each tube painted as turnsAt says.
    ScanStepRecords Take(int k, const std::map<int, int>& turnsAt)
    {
        for (int tube = 1; tube <= 4; ++tube) {
            const auto at = turnsAt.find(tube);
            // A tube that has turned stays salmon for all later readings, and a tube missing from
            // the map never turns.
            const bool salmon = at != turnsAt.end() && k >= at->second;
            // Tube 1 sits under the sample's marker. Tube n from 2 on uses entry n - 2, so tube 4
            // takes the third marker, { 200, 100 }.
            source.Paint(
                tube == 1 ? kMarkers.Sample : kTubeMarkers[tube - 2], salmon ? kSalmon : kBefore);
        }
        TubeMarkers tubes;
        // Taken from the session's description, so the order of the patches follows the order of
        // the scan's tubes and entry i is tube i + 2 throughout.
        for (const ExtraTube& t : scan.Session().Description().Tubes)
            tubes.Samples.push_back(t.Marker);
        PatchReading reading;
        ColorTriple read;
        engine.Read(source, kMarkers, kPreview, reading, &read, tubes);
        // The steps go from judging to recording to announcing, and each takes the result of the
        // one before. The time is made from the index, so reading 2 is at 10000 ms whatever the
        // real time, which is what makes the file names and the ini times below predictable.
        const ScanStepRecords step = scan.Step(reading, read, k * 5000, kMarkers);
        scan.Record(step, reading);
        scan.Announce(step, reading.Frame);
        return step;
    }

    QString In(const QString& path) const { return d.ScanDir + u'/' + path; }
    QString IniValue(const char* key) const
    {
        // The text is cut at line feeds only, so a line may still end in a carriage return, which
        // trimmed() removes.
        const QString ini = QString::fromUtf8(ReadAll(ScanIniPath(d.ScanDir)));
        // The equals sign belongs to the match, so asking for "Lange" does not find "Lange2=" or
        // "LangeInterpolated2=". Sections are ignored and the first match wins. A missing key and
        // an empty value both come back as empty text.
        for (const QString& line : ini.split(u'\n'))
            if (line.startsWith(QString::fromLatin1(key) + u'='))
                return line.mid(int(qstrlen(key)) + 1).trimmed();
        return {};
    }

    QTemporaryDir dir;
    // Declared before the controller, and members are destroyed in reverse order, so the vectors
    // outlive the hooks that write into them.
    std::vector<QString> errors, later;
    ScanController scan;
    ScanDescription d;
    ReadingEngine engine;
    RackSource source;
    std::vector<int> heard;
};

// One reading for the smoothing to carry a tube into the window after it turns.
constexpr int kLag = 1;

TEST_F(Tubes, EachTubeFindsItsOwnPointAndKeepsItsOwnRecords)
{
    Begin();
    // Tube 1 turns at reading 1, tube 2 at 3, tube 3 at 5; tube 4 never.
    const std::map<int, int> turns { { 1, 1 }, { 2, 3 }, { 3, 5 } };
    std::map<int, int> foundAt;
    for (int k = 0; k < 9; ++k) {
        const ScanStepRecords step = Take(k, turns);
        // Three entries for four tubes, because tube 1's result is in step.Reading and not in this
        // list.
        ASSERT_EQ(step.Tubes.size(), 3u);
        // A second finding at a later reading would overwrite the entry, so the comparison after
        // the loop also fails when a tube is found twice.
        if (step.Reading.LangeNow)
            foundAt[1] = k;
        for (size_t i = 0; i < step.Tubes.size(); ++i) {
            EXPECT_TRUE(step.Tubes[i].LogLine.isEmpty()) << "the log is tube 1's";
            if (step.Tubes[i].Reading.LangeNow)
                foundAt[int(i) + 2] = k;
        }
        EXPECT_EQ(scan.AllTubesFound(), false) << "tube 4 never finds its point";
    }
    // Tube 1 turns at reading 1 and is found at reading 2, which is 10 seconds. Tubes 2 and 3
    // follow at readings 4 and 6, so 20 and 30 seconds. These are the times expected in the file
    // names and the ini keys.
    EXPECT_EQ(foundAt, (std::map<int, int> { { 1, 1 + kLag }, { 2, 3 + kLag }, { 3, 5 + kLag } }));
    EXPECT_EQ(heard.size(), 9u * 4);
    EXPECT_EQ(std::vector<int>(heard.begin(), heard.begin() + 4), (std::vector<int> { 1, 2, 3, 4 }))
        << "tube 1's reading first, then the others' of the same tick";
    ASSERT_EQ(scan.Session().TubeReadings().size(), 3u);
    EXPECT_EQ(scan.Session().Readings().size(), 9u);
    ASSERT_TRUE(scan.End(ScanEnd::Stopped));

    // Tube 1 at the root, as a one-tube scan; tube n in "Проба n", without photos of its own.
    const QStringList protocol = QString::fromLatin1(ReadAll(In("protocol.csv"))).split("\r\n");
    // Asserted, not expected, since protocol[1] is used as the header in the loop below.
    ASSERT_GE(protocol.size(), 3);
    // One photo for each of the nine readings, kept once for the whole rack at the scan's root.
    EXPECT_EQ(QDir(In("photos")).entryList(QDir::Files).size(), 9);
    EXPECT_TRUE(QFileInfo::exists(In("colors/00-00-10 - Ланга.bmp")));
    // Tube 3 has a code of its own, so its note ends in that code where the others end in their
    // tube number.
    const struct
    {
        int tube;
        const char* note;
        const char* langeImage; // none: the tube never found its point
    } tubes[] = { { 2, "Партия — проба 2", "00-00-20 - Ланга.bmp" },
        { 3, "Партия — К-17", "00-00-30 - Ланга.bmp" }, { 4, "Партия — проба 4", nullptr } };
    for (const auto& t : tubes) {
        SCOPED_TRACE(t.tube);
        const QString tubeDir = TubeDir(d.ScanDir, t.tube);
        // The raw bytes are kept, because the note is compared in the file's own encoding while
        // the rows are compared as text.
        const QByteArray bytes = ReadAll(ProtocolPath(tubeDir));
        // The protocol is in Windows-1251 and its Cyrillic letters would not survive decoding as
        // UTF-8. The marking word is therefore swapped for an ASCII one first, so that the filter
        // for ";Lange;" can find it.
        const QStringList lines
            = QString::fromUtf8(QByteArray(bytes).replace("\xcb\xe0\xed\xe3\xe0", "Lange"))
                  .split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), 9 + 3) << "note, header, nine rows and the last line's end";
        EXPECT_EQ(bytes.left(bytes.indexOf('\r')), EncodeCp1251(QString::fromUtf8(t.note)));
        // The two sides were decoded differently, one as Latin-1 and one as UTF-8. They can be
        // compared because both give the same text for ASCII.
        EXPECT_EQ(lines[1], protocol[1]) << "the same header";
        EXPECT_EQ(lines.filter(QStringLiteral(";Lange;")).size(), t.langeImage ? 1 : 0);
        // Nine files including the one named after Lange, so the finding's picture takes the place
        // of that reading's usual one and is not an extra file.
        EXPECT_EQ(QDir(tubeDir + "/colors").entryList(QDir::Files).size(), 9);
        if (t.langeImage) {
            EXPECT_TRUE(QFileInfo::exists(tubeDir + "/colors/" + QString::fromUtf8(t.langeImage)));
        }
        EXPECT_FALSE(QFileInfo::exists(tubeDir + "/photos"));
        const auto scans = ParseReadings(ReadAll(ReadingsPath(tubeDir)));
        ASSERT_EQ(scans.size(), 1u);
        // The readings in memory are the reference for what the file gave back. The list begins
        // with tube 2, hence the shift by two.
        const std::vector<ScanReading>& kept = scan.Session().TubeReadings()[size_t(t.tube - 2)];
        ASSERT_EQ(scans[0].Readings.size(), kept.size());
        for (size_t k = 0; k < kept.size(); ++k) {
            // The smoothed colour, the colour as read and the finding are each compared, since the
            // file has to restore all three.
            EXPECT_EQ(scans[0].Readings[k].Sample, kept[k].Sample);
            EXPECT_EQ(scans[0].Readings[k].SampleRead, kept[k].SampleRead);
            EXPECT_EQ(scans[0].Readings[k].LangeNow, kept[k].LangeNow);
        }
    }

    // The place is written in preview points, just as it was given, and not in frame pixels.
    EXPECT_EQ(IniValue("Tube2"), QStringLiteral("80,100"));
    EXPECT_EQ(IniValue("Tube3Id"), QStringLiteral("К-17"));
    EXPECT_EQ(IniValue("Tube3Batch"), QStringLiteral("П-3"));
    // IniValue cannot tell an absent key from an empty one, so this holds for both.
    EXPECT_TRUE(IniValue("Tube2Id").isEmpty());
    EXPECT_EQ(IniValue("Lange"), QStringLiteral("00:00:10"));
    EXPECT_EQ(IniValue("Lange2"), QStringLiteral("00:00:20"));
    EXPECT_EQ(IniValue("Lange3"), QStringLiteral("00:00:30"));
    EXPECT_FALSE(IniValue("LangeInterpolated3").isEmpty());
    EXPECT_TRUE(IniValue("Lange4").isEmpty()) << "no point, no key";
    EXPECT_TRUE(IniValue("LangeInterpolated4").isEmpty());
    // Checked again before entry 0, which is tube 2, is taken from the list.
    ASSERT_EQ(scan.Session().TubeReadings().size(), 3u);
    const LangeTime tube2
        = EndPointOf(scan.Session().TubeReadings()[0], scan.Session().Description().Standard);
    // The expected time is worked out anew from the readings kept in memory, so the ini has to
    // agree with the end point the same readings give later.
    EXPECT_EQ(IniValue("LangeInterpolated2"), TenthsCommaText(tube2.Tenths, QLocale::c()));

    const std::vector<ScanIniSection> sections = ReadScanIni(d.ScanDir);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].Tubes, d.Tubes) << "read back whole, for the analysis and the recovery";
    // The tubes must come through both steps, from the ini to a section and from the section to a
    // description.
    EXPECT_EQ(DescriptionOf(sections[0], d.ScanDir).Tubes, d.Tubes);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(later.empty());
}

TEST_F(Tubes, StopOnLangeWaitsForTheLastTube)
{
    Begin(true);
    // The tubes turn out of their numeric order, with tube 2 last, so a stop that watched only
    // tube 1 or tube 4 would come too early.
    const std::map<int, int> turns { { 1, 0 }, { 2, 4 }, { 3, 1 }, { 4, 2 } };
    int allAt = -1;
    std::map<int, std::vector<int>> foundAt;
    // Tube 2 is found at reading 5. Readings 6 and 7 are there to show that the finished state
    // holds and that no tube is reported again.
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const ScanStepRecords step = Take(k, turns);
        const TickOutcome outcome = scan.Decide(step, true);
        // Only readings with a finding are entered, so the map compared at the end also proves
        // that the other readings had none.
        if (!outcome.Found.empty())
            foundAt[k] = outcome.Found;
        EXPECT_EQ(outcome.Alert(), !outcome.Found.empty());
        EXPECT_EQ(outcome.SampleFound(), k == kLag) << "T3 is tube 1's, once";
        EXPECT_EQ(outcome.AllFound, scan.AllTubesFound()) << "and stays so after";
        EXPECT_EQ(outcome.Stop, outcome.AllFound);
        // Asked again for the same step with stopping switched off, so this holds at reading 5 and
        // after it as well, when every tube has its point.
        EXPECT_FALSE(scan.Decide(step, false).Stop) << "without stop on Lange, never";
        if (outcome.AllFound && allAt < 0)
            allAt = k;
        // Unlike SampleFound, which is true for one reading, this state stays on from reading 1.
        EXPECT_EQ(scan.Lange().LangeFound, k >= kLag);
    }
    EXPECT_EQ(allAt, 4 + kLag) << "tube 2 is the last";
    EXPECT_EQ(foundAt,
        (std::map<int, std::vector<int>> {
            { 0 + kLag, { 1 } }, { 1 + kLag, { 3 } }, { 2 + kLag, { 4 } }, { 4 + kLag, { 2 } } }))
        << "each tube's finding once, at its own reading";
}

TEST_F(Tubes, AnExtraTubesHistoryStartsFromItsOwnFirstReading)
{
    Begin();
    const ScanStepRecords first = Take(0, { { 2, 0 } });
    // Tube 2 is salmon from the start. Had it been given kBefore as history, as tube 1 was, its
    // first smoothed colour would lie between the two.
    EXPECT_EQ(first.Tubes[0].Reading.Sample, kSalmon) << "smoothed against itself";
    EXPECT_EQ(first.Tubes[1].Reading.Sample, kBefore);
    EXPECT_EQ(first.Tubes[0].Reading.SampleRead, kSalmon);
    const ScanStepRecords second = Take(1, { { 2, 0 }, { 3, 1 } });
    ColorTriple history = kBefore;
    // Tube 3 read kBefore at reading 0, so that is the history its first salmon reading must be
    // smoothed against.
    EXPECT_EQ(second.Tubes[1].Reading.Sample, SmoothSample(kSalmon, history))
        << "then against its own previous reading";
    EXPECT_EQ(second.Tubes[0].Reading.Sample, kSalmon);
}

TEST_F(Tubes, ATubesRecordErrorIsTheReadingsAndTheOthersGoOn)
{
    Begin();
    // One good reading first, so that tube 3's protocol exists and has a row before it is taken
    // away.
    Take(0, {});
    // Tube 3's protocol cannot be appended to: a folder stands where it goes.
    const QString blocked = ProtocolPath(TubeDir(d.ScanDir, 3));
    ASSERT_TRUE(QFile::remove(blocked));
    // A folder of the same name cannot be opened for writing even by root, which a change of
    // permissions would not ensure.
    ASSERT_TRUE(QDir().mkpath(blocked));
    Take(1, {});
    Take(2, {});
    // The failed readings are listed by their time, 1 x 5000 and 2 x 5000 ms, although only one
    // tube's file failed.
    EXPECT_EQ(scan.Session().Unrecorded(), (std::vector<int64_t> { 5000, 10000 }));
    ASSERT_EQ(later.size(), 1u) << "said once per cause";
    EXPECT_TRUE(later[0].contains(QStringLiteral("Проба 3"))) << later[0].toStdString();
    // Two lines for the note and the header, and three for the readings at 0, 5 and 10 seconds.
    // Tube 1 lost none of them.
    EXPECT_EQ(QString::fromLatin1(ReadAll(ProtocolPath(d.ScanDir))).count("\r\n"), 2 + 3);
    EXPECT_EQ(
        QString::fromLatin1(ReadAll(ProtocolPath(TubeDir(d.ScanDir, 4)))).count("\r\n"), 2 + 3)
        << "the tube after the failing one is written too";
    ASSERT_TRUE(QDir(blocked).removeRecursively());
    // The problem is cleared by the next reading that is written, with no other call needed.
    Take(3, {});
    EXPECT_TRUE(scan.Session().RecordProblem().isEmpty()) << "written again";
}

// A marker dragged to the picture's edge, or past it, reads the tube there as the sample's
// marker reads it: the same patch, clamped the same way.
TEST(TubeReading, AMarkerAtTheEdgeReadsLikeTheSamplesMarkerThere)
{
    RackSource source;
    // Red grows to the right and green downwards, so a patch shifted or clamped differently would
    // average to another colour. On a plain picture the comparison would prove nothing.
    for (int y = 0; y < source.Frame.height(); ++y)
        for (int x = 0; x < source.Frame.width(); ++x)
            source.Frame.setPixelColor(x, y, QColor(x * 255 / 639, y * 255 / 479, 90));
    // The corner, a place 16 points from the far edges, the last point of the 320 x 240 preview,
    // and two places with one coordinate below zero.
    const MarkerPos places[] = { { 0, 0 }, { 304, 224 }, { 319, 239 }, { -6, 230 }, { 310, -4 } };
    for (const MarkerPos p : places) {
        SCOPED_TRACE(testing::Message() << p.Left << "," << p.Top);
        MarkerSet markers = kMarkers;
        markers.Sample = p;
        TubeMarkers tubes;
        tubes.Standard = MarkerPos { 150, 120 };
        // The tested place is the second entry and so tube 3. Tube 2 stays well inside the picture
        // for contrast.
        tubes.Samples = { { 100, 100 }, p };
        // A new engine for each place, so that nothing is carried over from the place before.
        ReadingEngine engine;
        PatchReading reading;
        ColorTriple read;
        engine.Read(source, markers, kPreview, reading, &read, tubes);
        // Two sample tubes and the standard's one share this list.
        ASSERT_EQ(reading.Tubes.size(), 3u);
        EXPECT_EQ(reading.SampleTube(3).Colour, read);
        EXPECT_EQ(reading.SampleTube(3).Rect, reading.SampleRect);
        EXPECT_NE(reading.SampleTube(2).Colour, read) << "each tube its own place";
        // Addresses are compared here and below, so the accessors must return the very element the
        // index functions name and not a copy with equal values.
        EXPECT_EQ(reading.StandardTube(), &reading.Tubes[tubes.StandardIndex()]);
        EXPECT_EQ(&reading.SampleTube(3), &reading.Tubes[tubes.SampleIndex(3)]);
    }
}

} // namespace
