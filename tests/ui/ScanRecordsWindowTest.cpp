/*
 * Runs scans in the window over painted frames and then compares the files a scan leaves in its
 * folder with exact bytes or parsed readings. A test picks its records with Choose, calls Start,
 * then alternates Elapse, Paint and Tick, and ends a scan through btnStartClick. Elapse sets the
 * time since the scan's start, not a step: 1'200ms and then 2'200ms give readings at 00:00:01 and
 * 00:00:02. Boxes gathered by the fixture stay in one list for the whole test, so loops count them
 * from the number seen before the case. The later tests break the folder during a scan and check
 * that measuring goes on, then that readings.csv, protocol.csv and scan.ini tell the same story.
 */
#include "ScanTestSupport.h"
#include "common/FileSizeLimit.h"
#include "common/Waits.h"
#include "ini/IniDocument.h"
#include "scan/LangeTime.h"
#include "scan/ProtocolFile.h"
#include "scan/ReadingsFile.h"
#include "scan/ScanIni.h"
#include "scan/TimeText.h"
#include "ui/ChartWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class ScanRecords : public ScanTest
{
protected:
    // Sets all eight record boxes, clearing those not listed, so a case inherits nothing from the
    // one before it. The order within the list has no effect.
    void Choose(std::initializer_list<QCheckBox*> checked)
    {
        for (QCheckBox* box : { form->IsSaveR, form->IsSaveG, form->IsSaveB, form->IsSaveH255,
                 form->IsSaveH360, form->IsSaveRG, form->IsSaveColor, form->IsSaveFoto })
            box->setChecked(std::find(checked.begin(), checked.end(), box) != checked.end());
    }

    // Takes the time from the memo line, so an expected file row uses the second the reading
    // really fell in.
    static QString TimeOf(const QString& line) { return ParseLogLine(line).Time; }
};

// R 10, G 200, B 0: Hue 117 (83 on the 255 scale), index 19000 (B counts as 1).
const ColorTriple kGreen { 10, 200, 0 };
// R 200, G 130, B 80: Hue 25 (18), index 88 (87.5 to even), inside the Lange window.
const ColorTriple kSalmon { 200, 130, 80 };

// One reading outside the Lange window and one inside it, with every record on, pin down the memo,
// the protocol, the colour patches and the photos together.
TEST_F(ScanRecords, AScansRecordsByteForByte)
{
    Choose({ form->IsSaveR, form->IsSaveG, form->IsSaveB, form->IsSaveH255, form->IsSaveH360,
        form->IsSaveRG, form->IsSaveColor, form->IsSaveFoto });
    form->ePS->setText(QStringLiteral("  Проба; №5 — 日本 "));
    // The tick's two frames differ away from the markers; the photo is of the second.
    source.BeforeFetch = [&] {
        // The mark is drawn into source.Frame itself, in the top left 8 by 8 pixels, so pixel
        // (3,3) tells the frames apart while (320,400) keeps the sample's colour.
        if (source.Fetches % 2 == 0)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    source.Frame.setPixelColor(x, y, QColor(1, 2, 3));
    };
    Start();
    // A start past one minute makes the minutes field count too: 65.3 s is 00:01:05.
    Elapse(65'300ms);
    Paint(kGreen);
    Tick();
    Paint(kSalmon);
    Tick();
    ASSERT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].Text.toStdString();

    const QStringList log = Log();
    ASSERT_EQ(log.size(), 2);
    const QString t1 = TimeOf(log[0]);
    const QString t2 = TimeOf(log[1]);
    // The clock keeps running during the test, so this and the next check accept 00:01:05 to
    // 00:01:09 instead of one exact second.
    ASSERT_TRUE(t1.startsWith(QStringLiteral("00:01:0"))) << log[0].toStdString();
    EXPECT_GE(t1, QStringLiteral("00:01:05"));
    // The memo lists R, G, B, while the protocol's rows below go B, R, G: the same reading is 010,
    // 200, 000 here and 000;010;200 there.
    EXPECT_EQ(log[0], QStringLiteral("   %1;   010;   200;   000;").arg(t1));
    EXPECT_EQ(log[1], QStringLiteral("   %1;   200;   130;   080; *;").arg(t2));
    EXPECT_FALSE(form->Memo1->document()->isUndoAvailable()) << "records are not undone";

    // The text is in Windows-1251. The literal is broken after \xb9 because a hex escape takes in
    // every hex digit that follows, and the 5 would become part of it. The Lange row ends its
    // columns with ';' and then adds ";word;", which leaves an empty field between them.
    const QByteArray expected = QByteArray("  \xcf\xf0\xee\xe1\xe0; \xb9"
                                           "5 \x97 ?? \r\n")
        + "Time;B;R;G;Hue255;Hue360;(R-G)/B;\r\n" + t1.toLatin1() + ";000;010;200;83;117;19000;\r\n"
        + t2.toLatin1() + ";080;200;130;18;25;88;;\xcb\xe0\xed\xe3\xe0;\r\n";
    EXPECT_EQ(Slurp(InScan(QStringLiteral("protocol.csv"))), expected);
    EXPECT_EQ(form->ePS->text(), QStringLiteral("  Проба; №5 — 日本 "))
        << "the edit keeps its text";

    // Colons become hyphens in a file name, on a copy because replace changes the string in place.
    // The suffix of the Lange reading keeps the two names apart even when both readings fall in
    // the same second.
    const struct
    {
        QString name;
        ColorTriple colour;
    } images[] = {
        { QString(t1).replace(u':', u'-') + QStringLiteral(".bmp"), kGreen },
        { QString(t2).replace(u':', u'-') + QStringLiteral(" - Ланга.bmp"), kSalmon },
    };
    for (const auto& image : images) {
        SCOPED_TRACE(image.name.toStdString());
        const QByteArray colourFile = Slurp(InScan(QStringLiteral("colors/") + image.name));
        // A BMP with 54 bytes of headers and 16 rows of 16 pixels at 3 bytes each: 54 + 768 = 822.
        ASSERT_EQ(colourFile.size(), 822);
        const BmpInfo colourInfo = ParseBmp(colourFile);
        EXPECT_TRUE(colourInfo.Problem.isEmpty()) << colourInfo.Problem.toStdString();
        EXPECT_EQ(QSize(colourInfo.Width, colourInfo.Height), QSize(16, 16));
        const QImage patch = QImage::fromData(colourFile, "BMP");
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(patch.pixelColor(x, y), ToColor(image.colour)) << x << "," << y;

        const QByteArray photoFile = Slurp(InScan(QStringLiteral("photos/") + image.name));
        const BmpInfo photoInfo = ParseBmp(photoFile);
        EXPECT_TRUE(photoInfo.Problem.isEmpty()) << photoInfo.Problem.toStdString();
        EXPECT_EQ(QSize(photoInfo.Width, photoInfo.Height), QSize(640, 480));
        const QImage photo = QImage::fromData(photoFile, "BMP");
        EXPECT_EQ(photo.pixelColor(3, 3), QColor(1, 2, 3)) << "the tick's second frame";
        EXPECT_EQ(photo.pixelColor(320, 400), ToColor(image.colour));
    }
    // Exactly two files: neither reading overwrote the other's patch or left an extra one.
    EXPECT_EQ(QDir(InScan(QStringLiteral("colors"))).entryList(QDir::Files).size(), 2);
}

// Each case runs a scan of its own over the same green sample, so the header and the row differ
// only through the boxes ticked.
TEST_F(ScanRecords, TheHeaderAndRowsHoldTheChosenColumnsInTheirFixedOrder)
{
    const struct
    {
        // The array behind the list lives as long as cases, because initialising the aggregate
        // extends it as it would for a reference member. A copy of a case made elsewhere would not
        // extend it.
        std::initializer_list<QCheckBox*> chosen;
        const char* header; // null: no protocol
        // The part of the row after the time. With index and nothing else chosen, the row is the
        // time followed by ";19000;".
        const char* row;
    } cases[] = {
        { { form->IsSaveRG }, "Time;(R-G)/B;", "19000;" },
        { { form->IsSaveH255, form->IsSaveB }, "Time;B;Hue255;", "000;83;" },
        { { form->IsSaveH360, form->IsSaveG, form->IsSaveR }, "Time;R;G;Hue360;", "010;200;117;" },
        { { form->IsSaveColor }, nullptr, nullptr },
    };
    form->ePS->setText(QStringLiteral("Note"));
    Paint(kGreen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header ? c.header : "no protocol");
        Choose(c.chosen);
        Start();
        Tick();
        ASSERT_EQ(Log().size(), 1);
        const QString time = TimeOf(Log()[0]);
        const QString protocol = InScan(QStringLiteral("protocol.csv"));
        // The colour record alone puts no column in the protocol, so then the file must not exist
        // at all, not even with the note in it.
        if (c.header)
            EXPECT_EQ(Slurp(protocol),
                QByteArray("Note\r\n") + c.header + "\r\n" + time.toLatin1() + ';' + c.row
                    + "\r\n");
        else
            EXPECT_FALSE(QFileInfo::exists(protocol));
        EXPECT_EQ(QFileInfo::exists(InScan(
                      QStringLiteral("colors/") + QString(time).replace(u':', u'-') + ".bmp")),
            form->IsSaveColor->isChecked());
        form->btnStartClick();
        // The folder goes after the scan has ended. A next case starting in the same minute would
        // otherwise append to this protocol and find no header of its own.
        ASSERT_TRUE(QDir(form->Scan.ScanDir()).removeRecursively());
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Scans started in one minute share a folder. The second one's rows follow under the first one's
// header even though its columns differ: "time;19000;" stands below "Time;B;R;G;".
TEST_F(ScanRecords, ASecondScanInTheSameMinuteAppendsWithoutASecondHeader)
{
    form->ePS->setText(QStringLiteral("Note"));
    Paint(kGreen);
    // The minute may turn between the two starts; then both go again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Choose({ form->IsSaveR, form->IsSaveG, form->IsSaveB });
        Start();
        Tick();
        form->btnStartClick();
        const QString first = form->Scan.ScanDir();
        Choose({ form->IsSaveRG, form->IsSaveFoto });
        Start();
        // Different folders mean the minute turned between the starts. Both are removed, since the
        // next attempt may land in the second one's minute and must find it empty.
        if (form->Scan.ScanDir() != first) {
            form->btnStartClick();
            QDir(first).removeRecursively();
            QDir(form->Scan.ScanDir()).removeRecursively();
            continue;
        }
        Tick();
        // One time serves both expected rows, because each scan takes its reading right after its
        // own start and so in the same second of its own time.
        const QString time = TimeOf(Log()[0]);
        EXPECT_EQ(Slurp(InScan(QStringLiteral("protocol.csv"))),
            "Note\r\nTime;B;R;G;\r\n" + time.toLatin1() + ";000;010;200;\r\n" + time.toLatin1()
                + ";19000;\r\n");
        EXPECT_TRUE(QFileInfo::exists(InScan(QStringLiteral("photos/")
            + QString(time).replace(u':', u'-') + QStringLiteral(".bmp"))))
            << "the folder the second scan needs is made then";
        EXPECT_TRUE(boxes.Boxes().empty());
        return;
    }
    FAIL() << "the minute turned at every attempt";
}

// Each case goes through three readings: the first fails and is announced, the second fails
// silently for the same cause, and the third is recorded after the mend.
TEST_F(ScanRecords, ARecordThatCannotBeWrittenIsSaidOnceAndTheScanGoesOnMeasuring)
{
    const struct
    {
        const char* what;
        // Called with the scan folder once the scan is running; mend undoes it without stopping
        // the scan.
        std::function<void(const QString& scanDir)> spoil;
        std::function<void(const QString& scanDir)> mend;
        // Text the error box must contain, besides the scan folder's path.
        const char* named;
        // Whether the first reading's protocol row is there at the end. A blocked colour folder
        // leaves the protocol writable, but removing the scan folder takes the place for that row
        // with it.
        bool rowKept;
    } cases[] = {
        { "a file in place of the colour folder",
            [](const QString& scanDir) {
                // An ordinary file under the folder's name makes any path below it impossible to
                // create. The ASSERTs here leave only the lambda, and the test itself goes on.
                QDir(scanDir + QStringLiteral("/colors")).removeRecursively();
                QFile file(scanDir + QStringLiteral("/colors"));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            },
            [](const QString& scanDir) {
                ASSERT_TRUE(QFile::remove(scanDir + QStringLiteral("/colors")));
                ASSERT_TRUE(QDir().mkpath(scanDir + QStringLiteral("/colors")));
            },
            "colors", true },
        { "the scan folder removed",
            [](const QString& scanDir) { ASSERT_TRUE(QDir(scanDir).removeRecursively()); },
            [](const QString& scanDir) { ASSERT_TRUE(QDir().mkpath(scanDir + "/colors")); },
            "protocol.csv", false },
    };
    Paint(kSalmon);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Boxes of earlier cases stay in the list, so the counts below are relative to this.
        const size_t seen = boxes.Boxes().size();
        Start();
        c.spoil(form->Scan.ScanDir());
        Tick();
        // Said once the tick is over, and the tick has armed the next one.
        EXPECT_TRUE(form->Timer1->isActive()) << "measuring goes on";
        ASSERT_TRUE(boxes.WaitFor(seen + 1));
        const auto& box = boxes.Boxes().back();
        EXPECT_EQ(box.Icon, QMessageBox::Critical);
        EXPECT_TRUE(box.Text.contains(QString::fromLatin1(c.named))) << box.Text.toStdString();
        EXPECT_TRUE(box.Text.contains(form->Scan.ScanDir())) << "the whole path";
        ASSERT_EQ(Log().size(), 1);
        EXPECT_TRUE(Log()[0].endsWith(QStringLiteral(" *;")));
        // The Lange result belongs to the measurement and stands although its record failed.
        EXPECT_TRUE(form->Scan.Lange().LangeFound);
        EXPECT_TRUE(
            form->ChartView->Info->text().contains(QStringLiteral("Записи не сохраняются: ")))
            << form->ChartView->Info->text().toStdString();

        // The next reading tries again; the same cause is not said again.
        Elapse(1'200ms);
        Tick();
        DrainPostedEvents();
        EXPECT_EQ(boxes.Boxes().size(), seen + 1) << "once per cause, not once per tick";
        ASSERT_EQ(Log().size(), 2);
        EXPECT_TRUE(form->Timer1->isActive());

        // Mended: the next reading's records are written, and the status line says nothing.
        c.mend(form->Scan.ScanDir());
        Elapse(2'200ms);
        Tick();
        ASSERT_EQ(Log().size(), 3);
        EXPECT_FALSE(
            form->ChartView->Info->text().contains(QStringLiteral("Записи не сохраняются")));
        const QByteArray protocol = Slurp(InScan(QStringLiteral("protocol.csv")));
        // The mark belongs to the first reading inside the window. The third reading has the same
        // colour, yet its row below ends after 88 with no mark.
        EXPECT_EQ(protocol.contains(";\xcb\xe0\xed\xe3\xe0;\r\n"), c.rowKept);
        EXPECT_TRUE(protocol.endsWith("00:00:02;080;200;130;25;88;\r\n")) << protocol.constData();

        form->btnStartClick();
        // A reading counts as unrecorded if part of its records failed: with the colour folder
        // blocked, the first reading is listed although its protocol row was written.
        ASSERT_EQ(form->Scan.Session().Unrecorded().size(), 2u);
        DrainPostedEvents();
        EXPECT_EQ(boxes.Boxes().size(), seen + 1) << "the end is written in the mended folder";
        const QByteArray ini = Slurp(InScan(QStringLiteral("scan.ini")));
        if (c.rowKept) {
            // Listed times are cut to whole seconds, so the reading at 1.2 s appears as 00:00:01.
            EXPECT_TRUE(ini.contains("Unrecorded=00:00:00, 00:00:01\r\n")) << ini.constData();
        }
    }
}

// A record error is a notice that waits for nobody: while it stands open the readings go on at
// the scan's period, each failed one listed in Unrecorded, and its cause gets no second notice.
TEST_F(ScanRecords, ARecordErrorIsANoticeThatTheReadingsDoNotWaitFor)
{
    // The limit and the descriptor outlive the lambdas, because spoil takes them and mend, called
    // several readings later, gives them back.
    std::optional<FileSizeLimit> limit;
    int lockFd = -1;
    // A function and not a stored path, since the scan folder is known only after Start and may
    // change with the case.
    const auto protocol = [this] { return InScan(QStringLiteral("protocol.csv")); };
    const struct
    {
        const char* what;
        std::function<void()> spoil;
        std::function<void()> mend;
        const char* cause;
    } cases[] = {
        { "protocol.csv locked by another descriptor",
            [&] {
                // A flock belongs to the open file description, so this second descriptor blocks
                // the scan's own even within one process. Closing it in mend releases the lock.
                lockFd = ::open(QFile::encodeName(protocol()).constData(), O_RDWR | O_CLOEXEC);
                ASSERT_GE(lockFd, 0);
                ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
            },
            [&] { ::close(std::exchange(lockFd, -1)); }, "занят" },
        { "a FIFO in place of protocol.csv",
            [&] {
                // Opening a FIFO for writing normally waits until a reader appears, so this case
                // also shows that a reading does not hang. Mend merely removes the FIFO; the
                // reading at 4.2 s has to create protocol.csv again, or the second spoil finds
                // nothing to remove.
                ASSERT_TRUE(QFile::remove(protocol()));
                ASSERT_EQ(::mkfifo(QFile::encodeName(protocol()).constData(), 0600), 0);
            },
            [&] { ASSERT_TRUE(QFile::remove(protocol())); }, "protocol.csv" },
        { "a full disk", [&] { limit.emplace(rlim_t(QFileInfo(protocol()).size())); },
            [&] { limit.reset(); }, "protocol.csv" },
        { "the scan folder's name taken by a link",
            [&] {
                // The link still leads to the real folder, so writing through it could succeed;
                // the scan is expected to refuse it and name the link as the cause.
                const QString dir = form->Scan.ScanDir();
                ASSERT_TRUE(QFile::rename(dir, dir + QStringLiteral(".moved")));
                ASSERT_TRUE(QFile::link(dir + QStringLiteral(".moved"), dir));
            },
            [&] {
                const QString dir = form->Scan.ScanDir();
                // The link has to go first, because the rename back needs its name free.
                ASSERT_TRUE(QFile::remove(dir));
                ASSERT_TRUE(QFile::rename(dir + QStringLiteral(".moved"), dir));
            },
            "символическая ссылка" },
    };
    Choose({ form->IsSaveR, form->IsSaveG, form->IsSaveB, form->IsSaveH360, form->IsSaveColor });
    Paint(kGreen);
    // Held boxes stay open over the following ticks, which is the state the notice counts below
    // depend on.
    boxes.Hold(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t seen = boxes.Boxes().size();
        Start();
        // 1.2 s recorded; 2.2 s and 3.2 s not; 4.2 s recorded; 5.2 s not; 6.2 s recorded.
        const auto tickAt = [&](int ms) {
            Elapse(std::chrono::milliseconds(ms));
            Tick();
            EXPECT_TRUE(form->Timer1->isActive()) << "the next reading is armed at " << ms;
            EXPECT_LE(form->Timer1->interval(), 1000) << "at the scan's period";
            DrainPostedEvents();
        };
        tickAt(1'200);
        // Spoiled only after a recorded reading, because the cases need an existing protocol.csv:
        // one opens it without creating it, one removes it, and one takes its size as the limit.
        c.spoil();
        tickAt(2'200);
        tickAt(3'200);
        // The readings at 2.2 s and 3.2 s both failed, yet for one cause there is one notice.
        ASSERT_EQ(form->OpenNotices().size(), 1u) << "one notice, left open";
        EXPECT_TRUE(form->OpenNotices()[0]->text().contains(QString::fromUtf8(c.cause)))
            << form->OpenNotices()[0]->text().toStdString();
        c.mend();
        tickAt(4'200);
        // The same cause again while its notice stands: no second box over it.
        c.spoil();
        // The success at 4.2 s lies between the two failures, and still the open notice covers the
        // second.
        tickAt(5'200);
        EXPECT_EQ(form->OpenNotices().size(), 1u) << "the same cause is not stacked";
        c.mend();
        tickAt(6'200);
        form->btnStartClick();
        DrainPostedEvents();

        // The memo lists the three failed readings as well as the three recorded ones.
        EXPECT_EQ(Log().size(), 6) << "every reading listed";
        ASSERT_EQ(boxes.Boxes().size(), seen + 1);
        EXPECT_FALSE(boxes.Boxes().back().Modal);
        EXPECT_EQ(boxes.Boxes().back().Icon, QMessageBox::Critical);
        const QByteArray ini = Slurp(InScan(QStringLiteral("scan.ini")));
        EXPECT_TRUE(ini.contains("Unrecorded=00:00:02, 00:00:03, 00:00:05\r\n")) << ini.constData();
        const std::vector<ReadingsScan> csv
            = ParseReadings(Slurp(InScan(QStringLiteral("readings.csv"))));
        // Cases started in the same minute append to one folder, so the last scan in the file is
        // this case's.
        ASSERT_FALSE(csv.empty());
        std::vector<int64_t> kept;
        for (const ScanReading& r : csv.back().Readings)
            kept.push_back(r.ElapsedMs / 1000);
        EXPECT_EQ(kept, (std::vector<int64_t> { 1, 4, 6 })) << "every recorded reading, in seconds";
        const ProtocolContents rows = LoadProtocol(protocol());
        ASSERT_FALSE(rows.Scans.empty() || rows.Scans.back().empty());
        // The protocol stores whole seconds, so the reading at 6.2 s comes back as 6'000 ms.
        EXPECT_EQ(rows.Scans.back().back().ElapsedMs, 6'000) << "the last reading's row";
        // Closed so that the next case starts with no notice open and its count of one is its own.
        for (QMessageBox* notice : form->OpenNotices())
            notice->close();
        DrainPostedEvents();
    }
}

// The readings.csv of a scan against its protocol: the same readings at the same times with the
// same hues, and the Lange time scan.ini gives is the one its rows give.
TEST_F(ScanRecords, ReadingsFileHoldsTheProtocolsReadingsToTheMillisecond)
{
    Choose({ form->IsSaveR, form->IsSaveG, form->IsSaveB, form->IsSaveH360 });
    // 10, 18.75 and 26.25 degrees, then above the window.
    const ColorTriple colours[]
        = { { 200, 73, 50 }, { 200, 90, 40 }, { 200, 110, 40 }, { 200, 180, 40 } };
    // Milliseconds that are not round show which file keeps them: 1'234 stays in readings.csv and
    // becomes 1'000 in the protocol.
    const int64_t times[] = { 1'234, 2'240, 3'251, 4'260 };
    // Painted before the start as well, since this first colour is what PrevSample must hold at
    // the end.
    Paint(colours[0]);
    Start();
    // A reference, read after the scan has ended, so the session must still hold its description
    // then.
    const ScanDescription& d = form->Scan.Session().Description();
    for (size_t i = 0; i < std::size(colours); ++i) {
        Paint(colours[i]);
        Elapse(std::chrono::milliseconds(times[i]));
        Tick();
    }
    form->btnStartClick();
    ASSERT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].Text.toStdString();
    const std::vector<ScanReading>& live = form->Scan.Session().Readings();
    ASSERT_EQ(live.size(), std::size(colours));

    const std::vector<ReadingsScan> csv
        = ParseReadings(Slurp(InScan(QStringLiteral("readings.csv"))));
    ASSERT_EQ(csv.size(), 1u);
    EXPECT_EQ(csv[0].Stamp, d.Start.time().toString(QStringLiteral("HH-mm-ss")));
    const ProtocolContents protocol = LoadProtocol(InScan(QStringLiteral("protocol.csv")));
    ASSERT_EQ(protocol.Scans.size(), 1u);
    const std::vector<ScanReading>& rows = csv[0].Readings;
    const std::vector<ScanReading>& marks = protocol.Scans[0];
    ASSERT_EQ(rows.size(), live.size());
    ASSERT_EQ(marks.size(), live.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // Compared with the session's own readings and not with times[], because the clock runs on
        // between Elapse and the tick.
        EXPECT_EQ(rows[i].ElapsedMs, live[i].ElapsedMs);
        EXPECT_EQ(rows[i].ElapsedMs / 1000 * 1000, marks[i].ElapsedMs) << "the protocol's second";
        EXPECT_EQ(rows[i].Sample, marks[i].Sample);
        EXPECT_EQ(rows[i].Hue360, marks[i].Hue360);
        EXPECT_EQ(rows[i].LangeNow, marks[i].LangeNow);
        // From here the session is the measure: the protocol has hues in whole degrees, and the
        // index column was not chosen for it.
        EXPECT_EQ(rows[i].Hue, live[i].Hue);
        EXPECT_EQ(rows[i].SampleRead, live[i].SampleRead);
        EXPECT_EQ(rows[i].White, live[i].White);
        EXPECT_EQ(rows[i].Black, live[i].Black);
        EXPECT_EQ(rows[i].RgIndex, live[i].RgIndex);
    }
    // Red is the largest channel, so the hue is 60 * (90 - 40) / (200 - 40) = 18.75. The fraction
    // shows that readings.csv does not round to degrees.
    EXPECT_EQ(rows[1].Hue, 18.75);
    ASSERT_TRUE(rows[2].LangeNow);

    // Crossing 20.5 between 18.75 and 26.25: between the two readings' times.
    const LangeTime lange = FindLangeTime(rows);
    EXPECT_TRUE(lange.Interpolated);
    EXPECT_GE(lange.Tenths, MsToTenths(rows[1].ElapsedMs));
    EXPECT_LE(lange.Tenths, MsToTenths(rows[2].ElapsedMs));
    IniDocument ini;
    ASSERT_TRUE(ini.Load(ScanIniPath(form->Scan.ScanDir()), nullptr));
    const QString section = ReadScanIni(form->Scan.ScanDir()).back().Name;
    // The expected value is computed from rows read back from disk, so this ties scan.ini to
    // readings.csv and not merely to the session's memory.
    EXPECT_EQ(ini.Value(section, QStringLiteral("LangeInterpolated")),
        TenthsCommaText(lange.Tenths, QLocale::c()));
    EXPECT_EQ(ini.Value(section, QStringLiteral("PrevSample")), QStringLiteral("200,73,50"))
        << "the smoothing history the first reading was smoothed against";
    // The label shows the first reading inside the window, about 3.25 s and so 00:00:03, not the
    // earlier interpolated time.
    EXPECT_EQ(form->T3->text(),
        QStringLiteral("Время Ланга: ") + FormatTime(u"HH:mm:ss", rows[2].ElapsedMs))
        << "T3 keeps the reading's time";
}

TEST_F(ScanRecords, ReadingsNoInTheSettingsWritesNoReadingsFile)
{
    // Replaces the settings file's whole contents, and closes it before Start so that the text has
    // reached the file by then.
    QFile settings(dir.filePath(QStringLiteral("photocolorimeter.ini")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write("[Records]\nReadings=no\n");
    settings.close();
    Choose({ form->IsSaveR });
    Paint(kGreen);
    Start();
    Tick();
    form->btnStartClick();
    // The protocol proves that the scan did record, so the missing readings.csv comes from the
    // setting and not from a scan that wrote nothing.
    EXPECT_TRUE(QFileInfo::exists(InScan(QStringLiteral("protocol.csv"))));
    EXPECT_FALSE(QFileInfo::exists(InScan(QStringLiteral("readings.csv"))));
}

} // namespace
