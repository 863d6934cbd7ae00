/*
 * Checks what the form shows, which timers run and what lies on disk when a scan starts and when
 * it ends by the button, the time limit or the camera going off. The tests set the scan's clock
 * with Elapse and mostly call the timer handlers themselves, so minutes of scanning pass at once.
 * A click meant to land inside another handler is posted with a zero timer and runs when that
 * handler pumps events. Message boxes are collected in boxes; some are said only after the handler
 * returns, so posted events are run before those are counted.
 */
#include "ScanTestSupport.h"
#include "common/TestFiles.h"
#include "common/Waits.h"

#include "scan/ScanControl.h"
#include "scan/TimeText.h"
#include "ui/ChartWindow.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStatusBar>

namespace {

using namespace std::chrono_literals;

// Adds nothing to ScanTest but a suite name. The tests after the unnamed namespace use this same
// class, as GoogleTest requires of all tests in one suite.
class ScanWindow : public ScanTest
{
};

// The button names what the next click does: kStarted is its caption while a scan runs, kIdle
// while none does.
const QString kStarted = QStringLiteral("Закончить сканирование");
const QString kIdle = QStringLiteral("Начать сканирование");

// The scan folders made under the application folder.
QStringList ScanFolders(const QString& appDir)
{
    return QDir(appDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

TEST_F(ScanWindow, StartAndStopFollowTheStateTable)
{
    // Leftovers of an earlier scan in the log, both time labels and the Lange state; the start has
    // to clear each of them, which the checks after Start confirm.
    form->Memo1->setPlainText(QStringLiteral("   00:00:07;   001;   002;   003;"));
    form->T2->setText(QStringLiteral("Затрачено времени: 0:05:00"));
    form->T3->setText(QStringLiteral("Время Ланга: 00:04:00"));
    form->Scan.Lange().LangeFound = true;
    form->ePS->setText(QStringLiteral("Партия 12"));
    // The folder's name changes with the minute. A start at 10:04:59 checked at 10:05:00 may carry
    // either name, so the time is taken on both sides of Start and either result is accepted.
    const QDateTime before = QDateTime::currentDateTime();
    Start();

    EXPECT_EQ(form->btnStart->text(), kStarted);
    EXPECT_TRUE(form->btnStart->isEnabled());
    // The camera button stays usable during a scan, since switching the camera off is another way
    // to end it.
    EXPECT_TRUE(form->btnCam->isEnabled());
    EXPECT_FALSE(form->btnOptions->isEnabled());
    EXPECT_FALSE(form->btnFormat->isEnabled());
    EXPECT_FALSE(form->GB1->isEnabled());
    EXPECT_FALSE(form->IsSaveR->isEnabled()) << "with the group, every control inside it";
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 400);
    EXPECT_TRUE(form->Timer3->isActive());
    EXPECT_EQ(form->Timer3->interval(), 1000);
    EXPECT_FALSE(form->TimerHold);
    EXPECT_TRUE(form->Scan.FirstTickPending());
    EXPECT_FALSE(form->Scan.Lange().LangeFound);
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
    EXPECT_EQ(form->T2->text(), QStringLiteral("Затрачено времени: 00:00:00"));
    EXPECT_EQ(form->T3->text(), QStringLiteral("Время Ланга: 00:00:00"))
        << "an earlier scan's end point is not this one's";
    EXPECT_TRUE(form->T1->text().startsWith(QStringLiteral("Время старта: ")));
    EXPECT_TRUE(QFile(form->SettingsPath()).exists()) << "the settings are saved at every start";

    // Named after the start's minute, beside the executable; colours are on, photos off.
    const QString now = ScanDirFor(form->AppDir, QDateTime::currentDateTime());
    EXPECT_TRUE(
        form->Scan.ScanDir() == ScanDirFor(form->AppDir, before) || form->Scan.ScanDir() == now)
        << form->Scan.ScanDir().toStdString();
    EXPECT_TRUE(QFileInfo(form->Scan.ScanDir()).isDir());
    EXPECT_TRUE(QFileInfo(InScan(QStringLiteral("colors"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(InScan(QStringLiteral("photos"))));
    // Both values are fractions of a day, so 5.0 / 86400 stands for five seconds.
    const double sinceStart = TimeOfDayFraction(QTime::currentTime()) - form->Scan.ScanStart();
    EXPECT_GE(sinceStart, 0.0);
    EXPECT_LT(sinceStart, 5.0 / 86400);

    // From here on the scan has results of its own. The stop must keep the line, the labels, the
    // folder and the Lange state, where the start cleared them.
    form->Memo1->appendPlainText(QStringLiteral("a line of the scan"));
    const QString t1 = form->T1->text();
    const QString t2 = form->T2->text();
    const QString scanDir = form->Scan.ScanDir();
    form->Scan.Lange().LangeFound = true;
    // An interval the form would not have by itself, and a stopped timer: the stop has to set 400
    // ms and start the timer again for the checks below to pass.
    form->Timer1->setInterval(4850);
    form->Timer1->stop();
    form->btnStartClick();

    EXPECT_EQ(form->btnStart->Tag, 0);
    EXPECT_EQ(form->btnStart->text(), kIdle);
    EXPECT_TRUE(form->btnStart->isEnabled());
    EXPECT_TRUE(form->btnOptions->isEnabled());
    EXPECT_TRUE(form->btnFormat->isEnabled());
    EXPECT_TRUE(form->GB1->isEnabled());
    EXPECT_FALSE(form->Timer3->isActive());
    EXPECT_TRUE(form->Timer1->isActive()) << "monitoring goes on";
    EXPECT_EQ(form->Timer1->interval(), 400);
    EXPECT_EQ(form->btnCam->Tag, 1);
    EXPECT_EQ(form->T1->text(), t1);
    EXPECT_EQ(form->T2->text(), t2);
    EXPECT_EQ(form->Memo1->toPlainText(), QStringLiteral("a line of the scan"));
    EXPECT_TRUE(form->Scan.Lange().LangeFound);
    EXPECT_FALSE(form->TimerHold);
    EXPECT_EQ(form->Scan.ScanDir(), scanDir);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ScanWindow, WithoutRecordBoxesNoFolderIsMadeAndOnlyTheLogIsWritten)
{
    // An earlier scan that had a folder; the folder gone since.
    Start();
    // The old path is kept in ScanDir even when the next start makes no folder. With the folder
    // deleted, a tick that still recorded there would bring it back or fail with a box.
    const QString earlier = form->Scan.ScanDir();
    ASSERT_FALSE(earlier.isEmpty());
    form->btnStartClick();
    ASSERT_TRUE(QDir(earlier).removeRecursively());
    for (QCheckBox* box : { form->IsSaveR, form->IsSaveG, form->IsSaveB, form->IsSaveH255,
             form->IsSaveH360, form->IsSaveRG, form->IsSaveColor, form->IsSaveFoto })
        box->setChecked(false);
    Start();
    EXPECT_EQ(form->Scan.ScanDir(), earlier);
    Tick();
    EXPECT_EQ(Log().size(), 1);
    EXPECT_TRUE(ScanFolders(form->AppDir).isEmpty());
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Runs the events posted so far, the boxes said after a handler among them.
void RunPostedEvents()
{
    // The flag is set from the event loop itself, so once it is seen, the events queued before it
    // have had their turn.
    bool reached = false;
    QTimer::singleShot(0, [&reached] { reached = true; });
    ASSERT_TRUE(QTest::qWaitFor([&reached] { return reached; }, 5000));
}

TEST_F(ScanWindow, ASettingsFileThatCannotBeWrittenIsSaidOnceAndTheScanStartsAllTheSame)
{
    // A folder in the settings file's place refuses the write, even to root.
    ASSERT_TRUE(QDir().mkpath(form->SettingsPath()));
    // The whole text is compared, path and reason included, so a change of wording in the program
    // has to be made here as well.
    const QString said = QStringLiteral("Не удалось сохранить настройки в «") + form->SettingsPath()
        + QStringLiteral("»: не обычный файл.");
    form->Entry([this] { form->btnStartClick(); });
    EXPECT_TRUE(boxes.Boxes().empty()) << "said once the scan runs, not in the start";
    EXPECT_EQ(form->btnStart->Tag, 1);
    EXPECT_EQ(form->btnStart->text(), kStarted);
    EXPECT_FALSE(form->TimerHold) << "the tick is not left held";
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_TRUE(form->Timer3->isActive());
    RunPostedEvents();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.Boxes()[0].Text, said);
    Tick();
    EXPECT_EQ(Log().size(), 1) << "the scan measures";
    // Two folders: the scan's own and the one standing in the settings file's place.
    EXPECT_EQ(ScanFolders(form->AppDir).size(), 2);

    // The same failure at the next start is not said again.
    form->btnStartClick();
    ASSERT_EQ(form->btnStart->Tag, 0);
    Start();
    RunPostedEvents();
    EXPECT_EQ(boxes.Boxes().size(), 1u);

    // A save that succeeds forgets it: the failure after it is said again.
    form->btnStartClick();
    // With the folder out of the way this start can save, and the check for a regular file proves
    // that it did.
    ASSERT_TRUE(QDir(form->SettingsPath()).removeRecursively());
    Start();
    RunPostedEvents();
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(QFileInfo(form->SettingsPath()).isFile());
    form->btnStartClick();
    // The file has to go first, as mkpath cannot make a folder where a file stands.
    ASSERT_TRUE(QFile::remove(form->SettingsPath()) && QDir().mkpath(form->SettingsPath()));
    Start();
    RunPostedEvents();
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].Text, said);
}

TEST_F(ScanWindow, ALinkedSettingsFileIsNeverWrittenThroughAndTheScanStarts)
{
    const QString target = form->AppDir + QStringLiteral("elsewhere.txt");
    const QByteArray original = "not settings\n";
    WriteAll(target, original);
    ASSERT_TRUE(QFile::link(target, form->SettingsPath()));
    Start();
    RunPostedEvents();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Text,
        QStringLiteral("Не удалось сохранить настройки в «") + form->SettingsPath()
            + QStringLiteral("»: символическая ссылка."));
    // The target keeps its bytes and the link still points to it, so the save neither wrote
    // through the link nor replaced it.
    EXPECT_EQ(ReadAll(target), original);
    EXPECT_EQ(QFileInfo(form->SettingsPath()).symLinkTarget(), target);
    EXPECT_FALSE(form->TimerHold);
    Tick();
    EXPECT_EQ(Log().size(), 1);
}

TEST_F(ScanWindow, ACameraSwitchedOffInTheStartsPumpLeavesNoScan)
{
    // Posted before the start, the click runs when btnStartClick pumps events, so the camera goes
    // off halfway through the start. The start has to notice this and back out before it makes a
    // folder.
    QTimer::singleShot(0, form.get(), [this] { form->btnCamClick(); });
    form->btnStartClick();
    EXPECT_EQ(form->btnCam->Tag, 0);
    EXPECT_EQ(form->btnStart->Tag, 0);
    EXPECT_FALSE(form->btnStart->isEnabled());
    EXPECT_TRUE(form->GB1->isEnabled());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_FALSE(form->Timer3->isActive());
    // Unlike after an ordinary stop, the tick stays held, since there is no camera left to
    // monitor.
    EXPECT_TRUE(form->TimerHold);
    EXPECT_TRUE(ScanFolders(form->AppDir).isEmpty());
}

TEST_F(ScanWindow, TheTimeLimitEndsTheScanWhenStrictlyPassed)
{
    // None of these may end the scan: 59.4 s is under one minute, 125 s is over it but with the
    // limit switched off, and 119 s is one second short of two minutes.
    const struct
    {
        bool stopOnTime;
        const char* minutes;
        std::chrono::milliseconds elapsed;
    } cases[] = {
        { true, "1", 59'400ms },
        { false, "1", 125'000ms },
        { true, "2", 119'000ms },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed.count());
        form->IsStopOnTime->setChecked(c.stopOnTime);
        form->eMinutes->setText(QString::fromLatin1(c.minutes));
        Start();
        Elapse(c.elapsed);
        form->Timer3Timer();
        // The label shows whole seconds, rounded down: 59'400 ms is shown as 59 s, not as a full
        // minute.
        EXPECT_EQ(form->T2->text(),
            ElapsedLabelText(std::chrono::floor<std::chrono::seconds>(c.elapsed).count() * 1000));
        EXPECT_EQ(form->btnStart->Tag, 1);
        EXPECT_TRUE(form->Timer3->isActive());
        // Each case ends its scan by the button, which leaves the camera on for the next one.
        form->btnStartClick();
    }
    EXPECT_TRUE(boxes.Boxes().empty());

    // Over the limit: the running clock itself ends the scan, with the camera off first.
    BoxShowProbe probe(*form);
    form->IsStopOnTime->setChecked(true);
    form->eMinutes->setText(QStringLiteral("1"));
    Start();
    // Timer3's handler is not called here: WaitFor turns the event loop until the timer fires by
    // itself and finds 61 s past the one-minute limit.
    Elapse(61'000ms);
    ASSERT_TRUE(boxes.WaitFor(1));
    EXPECT_EQ(boxes.Boxes()[0].Icon, QMessageBox::Information);
    EXPECT_EQ(boxes.Boxes()[0].Title, QStringLiteral("Информация"));
    EXPECT_EQ(boxes.Boxes()[0].Text, QStringLiteral("Время закончено, сканирование завершено!"));
    ASSERT_EQ(probe.Shown().size(), 1u);
    EXPECT_EQ(probe.Shown()[0].CamTag, 0);
    EXPECT_FALSE(probe.Shown()[0].CaptureWindow);
    EXPECT_FALSE(probe.Shown()[0].AnyTimer);
    EXPECT_TRUE(form->T2->text().startsWith(QStringLiteral("Затрачено времени: ")));
    EXPECT_EQ(form->btnStart->Tag, 0);
    EXPECT_EQ(form->btnStart->text(), kIdle);
    EXPECT_FALSE(form->btnStart->isEnabled());
    EXPECT_TRUE(form->GB1->isEnabled());
}

TEST_F(ScanWindow, TheCameraSwitchedOffEndsTheScanAndKeepsItsRecords)
{
    Start();
    Tick();
    ASSERT_EQ(Log().size(), 1);
    // The protocol as the first tick left it; after the interrupted tick the file has to match it
    // byte for byte.
    const QByteArray protocol = Slurp(InScan(QStringLiteral("protocol.csv")));
    ASSERT_FALSE(protocol.isEmpty());

    // A click handled in a scanning tick's first pump: that tick reads and records nothing.
    QTimer::singleShot(0, form.get(), [this] { form->btnCamClick(); });
    Tick();
    EXPECT_EQ(source.Fetches, 2);
    EXPECT_EQ(form->btnCam->Tag, 0);
    EXPECT_EQ(form->btnStart->Tag, 0);
    EXPECT_EQ(form->btnStart->text(), kIdle);
    EXPECT_TRUE(form->GB1->isEnabled());
    for (QTimer* t : { form->Timer1, form->Timer2, form->Timer3 })
        EXPECT_FALSE(t->isActive());
    EXPECT_EQ(Log().size(), 1);
    EXPECT_EQ(Slurp(InScan(QStringLiteral("protocol.csv"))), protocol);
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace

// A limit equal to the norm: the clock's tick that reaches it takes the limit's own reading
// (unless a measuring tick already took one there) and only then ends the scan, so the scan has
// watched the sample for the norm and complies.
TEST_F(ScanWindow, ALimitEqualToTheNormEndsAfterItsOwnReadingAndComplies)
{
    // Both cases end with 13 readings. In the first, ticks at 0 to 55 s give 12 and the clock adds
    // the one at the limit; in the second, ticks at 0 to 60 s already give 13 and the clock must
    // add none.
    const struct
    {
        const char* what;
        int64_t lastTickMs; // the measuring ticks come every 5 s up to this one
        std::chrono::milliseconds clock; // where the clock's tick finds the limit passed
    } cases[] = {
        { "the clock first: it reads", 55'000, 60'004ms },
        { "a measuring tick at the limit first: no second reading", 60'000, 61'000ms },
    };
    form->ChartView->SetNormMinutes(1);
    form->OpenChart();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Boxes pile up over the cases, so each one waits for one more than were there when it
        // began.
        const size_t seen = boxes.Boxes().size();
        // The case before ended at its limit, which switched the camera off; a scan cannot start
        // until it is on again.
        if (form->btnCam->Tag == 0)
            CameraOn();
        form->IsStopOnTime->setChecked(true);
        form->UpDown2->SetPosition(1);
        form->UpDown1->SetPosition(5);
        Paint(WithHue(10));
        Start();
        for (int64_t ms = 0; ms <= c.lastTickMs; ms += 5'000) {
            Elapse(std::chrono::milliseconds(ms));
            Tick();
        }
        Elapse(c.clock);
        form->Timer3Timer();
        ASSERT_FALSE(form->Scan.Session().Running());
        EXPECT_EQ(form->Scan.Session().EndedBy(), ScanEnd::TimeLimit);
        const std::vector<ScanReading>& readings = form->Scan.Session().Readings();
        ASSERT_EQ(readings.size(), 13u);
        // The last reading carries the limit's time, 00:01:00, even where the clock found the
        // limit passed only at 61 s.
        EXPECT_EQ(FormatTime(u"HH:mm:ss", readings.back().ElapsedMs), QStringLiteral("00:01:00"));
        // The file ends with a line break, so split leaves an empty last piece and the final row
        // is the one before it.
        const QList<QByteArray> rows = Slurp(InScan(QStringLiteral("protocol.csv"))).split('\n');
        ASSERT_GE(rows.size(), 2);
        EXPECT_TRUE(rows[rows.size() - 2].startsWith("00:01:00;")) << rows[rows.size() - 2].data();
        EXPECT_TRUE(
            form->ChartView->Info->text().contains(QStringLiteral("Норма 1 мин: соответствует.")))
            << form->ChartView->Info->text().toStdString();
        ASSERT_TRUE(boxes.WaitFor(seen + 1));
        EXPECT_EQ(boxes.Boxes().back().Text, QString::fromUtf8(kTimeUpMessage));
    }
}

// A limit shorter than the norm is said once, after the start, in the status bar and on the
// chart window's line; no box stops the start.
TEST_F(ScanWindow, ALimitShorterThanTheNormIsSaidWithoutABox)
{
    const QString said = QStringLiteral("Ограничение времени короче нормы: заключение не будет "
                                        "вынесено");
    form->ChartView->SetNormMinutes(2);
    form->IsStopOnTime->setChecked(true);
    form->UpDown2->SetPosition(1);
    Start();
    // A box could be posted by the start and come up only later, so the queue is emptied before
    // none is claimed.
    DrainPostedEvents();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(form->StatusBar1->currentMessage(), said);
    EXPECT_TRUE(form->ChartView->Info->text().startsWith(said));
    form->btnStartClick();

    // Limit and norm are now both 2 minutes. Equal is not shorter, so this start has to remove the
    // warning the first one left in both places.
    form->UpDown2->SetPosition(2);
    Start();
    EXPECT_TRUE(form->StatusBar1->currentMessage().isEmpty()) << "a limit as long as the norm";
    EXPECT_FALSE(form->ChartView->Info->text().contains(said));
}
