// Scan control: starting and stopping scans, the scan clock, and the tick's scanning steps.
#include "ui/Unit1.h"

#include "capture/CameraSources.h"
#include "measure/uGBlur.h"
#include "scan/LangeTime.h"
#include "scan/RecordFiles.h"
#include "scan/Records.h"
#include "scan/ScanIni.h"
#include "scan/TimeText.h"
#include "ui/ChartSettings.h"
#include "ui/CommandLine.h"
#include "ui/Platform.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

void TMainForm::btnStartClick()
{
    if (btnStart->Tag != 0) {
        Timer3->stop();
        Timer1->setInterval(MonitorInterval);
        Timer1->start();
        btnOptions->setEnabled(true);
        btnFormat->setEnabled(true);
        btnStart->Tag = 0;
        btnStart->setText(QString::fromUtf8(kStartCaption));
        GB1->setEnabled(true);
        EndScan(ScanEnd::Stopped);
        return;
    }

    TimerHold = true;
    Timer1->stop();
    // A camera switched on again in the pump has taken the timer over (TimerHold clear):
    // waiting for it to stop would never end.
    do
        ProcessMessages();
    while (Timer1->isActive() && TimerHold);
    // Switched off in the pump: there is nothing left to scan with.
    if (btnCam->Tag != 1)
        return;
    Timer1->setInterval(MonitorInterval);
    SaveSettings();
    btnStart->Tag = 1;
    btnStart->setText(QString::fromUtf8(kStopCaption));
    btnOptions->setEnabled(false);
    btnFormat->setEnabled(false);
    GB1->setEnabled(false);
    const RecordChoices choices = RecordBoxes();
    // The video is a record: it alone makes the scan's folder.
    VideoOn = ReadEvidenceVideo(ChartIniPath());
    if (choices.Any() || VideoOn) {
        ScanDir = ScanDirFor(AppDir, QDateTime::currentDateTime());
        MakeScanFolders(ScanDir, choices.IsSaveColor, choices.IsSaveFoto);
    }
    Memo1->clear();
    FirstTickPending = true;
    Schedule.Reset();
    Lange.Restart();
    T2->setText(QStringLiteral("Затрачено времени: 00:00:00"));
    T1->setText(StartLabelText(TimeOfDayFraction(QTime::currentTime())));
    ScanStart = ScanClock.Start();
    ++ScanStarts;
    Session.Begin(Describe(choices));
    StartEvidenceVideo();
    TimerHold = false;
    Timer1->start();
    Timer3->start();
    WriteScanIniStart();
}

void TMainForm::WriteScanIniStart()
{
    ScanIniSection.clear();
    const ScanDescription& d = Session.Description();
    if (d.ScanDir.isEmpty())
        return;
    try {
        ScanIniSection = WriteScanStart(d.ScanDir, d, VersionText());
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TMainForm::WriteScanIniEnd()
{
    const ScanDescription& d = Session.Description();
    if (d.ScanDir.isEmpty() || ScanIniSection.isEmpty())
        return;
    try {
        WriteScanEnd(d.ScanDir, ScanIniSection, d, Session.EndedBy(), Session.EndElapsed(),
            FindLangeTime(Session.Readings()));
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}

void TMainForm::Timer3Timer()
{
    T2->setText(ElapsedLabelText(ScanClock.Elapsed()));
    if (!IsStopOnTime->isChecked())
        return;
    // The edit's number; text that is not one leaves the spin control's last position.
    const int32_t limit = UpDown2->Position();
    if (!TimeLimitPassed(ScanClock.ElapsedMs(), limit))
        return;
    Timer3->stop();
    pendingEnd_ = ScanEnd::TimeLimit;
    btnCamClick();
    ShowInformation(QString::fromUtf8(kTimeUpMessage));
}

double TMainForm::TakeElapsed()
{
    return ScanClock.Elapsed();
}

bool TMainForm::ScanningTickSteps(
    PatchReading& reading, ColorTriple sampleRead, double Elapsed, bool& LangeNow)
{
    if (Timer1->interval() == MonitorInterval && SavedInterval > MonitorInterval)
        Timer1->setInterval(SavedInterval);
    // RgbToHue and the index of the smoothed sample.
    const SampleIndices indices = ReadingEngine::IndicesOf(reading.Sample);
    CheckLange(indices.Hue360, Elapsed, LangeNow);
    WriteRecords(reading, Elapsed, indices.Hue255, indices.Hue360, LangeNow);
    Session.NoteFrameSize(reading.Frame.size());
    Session.Announce({ Elapsed, reading.Sample, sampleRead, reading.White, reading.Black,
        indices.Hue255, indices.Hue360, indices.RgIndex, LangeNow, Markers() });
    return LangeFollowUp(reading);
}

void TMainForm::CheckLange(int32_t Hue360, double Elapsed, bool& LangeNow)
{
    if (!Lange.Check(Hue360))
        return;
    LangeNow = true;
    T3->setText(LangeLabelText(Elapsed));
    Alert.Play();
}

void TMainForm::WriteRecords(
    const PatchReading& reading, double Elapsed, int32_t Hue255, int32_t Hue360, bool LangeNow)
{
    // The boxes as they stood at the scan start: the settings group is locked meanwhile.
    const RecordChoices& choices = Session.Description().Records;
    RecordValues values;
    values.Elapsed = Elapsed;
    values.Text = MakeSampleText(reading.Sample);
    values.Hue255 = Hue255;
    values.Hue360 = Hue360;
    if (choices.IsSaveRG)
        values.RgIndex = RgIndex(reading.Sample);
    values.LangeNow = LangeNow;

    AppendLogLine(Memo1, LogLine(values));
    if (choices.AnyValue())
        AppendProtocolRow(ProtocolPath(ScanDir), ePS->text(), ProtocolHeader(choices),
            ProtocolRow(values, choices));
    const QString name = ImageFileName(Elapsed, LangeNow);
    if (choices.IsSaveColor)
        WriteNewBitmapFile(ColorFilePath(ScanDir, name), reading.SamplePatch);
    if (choices.IsSaveFoto)
        WriteNewBitmapFile(PhotoFilePath(ScanDir, name), reading.Frame.Image());
}

bool TMainForm::LangeFollowUp(PatchReading& reading)
{
    if (!LangeFound)
        return false;
    T2->setText(ElapsedLabelText(ScanClock.Elapsed()));
    if (!IsStopOnLange->isChecked())
        return false;
    Timer3->stop();
    reading = PatchReading {};
    pendingEnd_ = ScanEnd::Lange;
    btnCamClick();
    ShowInformation(QString::fromUtf8(kLangeStopMessage));
    return true;
}

void TMainForm::FirstTickRetime(uint32_t tickStart, bool failed)
{
    if (btnStart->Tag != 1 || failed)
        return;
    if (!FirstTickPending) {
        // Later ticks keep to the schedule the first one set.
        if (Schedule.Active())
            Timer1->setInterval(static_cast<int>(Schedule.PauseAfter(tickStart, GetTickCount())));
        return;
    }
    FirstTickPending = false;
    const uint32_t spent = GetTickCount() - tickStart;
    const uint32_t pause = FirstTickInterval(UpDown1->Position(), spent);
    Schedule.Begin(tickStart, UpDown1->Position());
    Timer1->setInterval(static_cast<int>(pause));
}

void TMainForm::EndScan(ScanEnd how)
{
    const bool running = Session.Running();
    EndEvidenceVideo();
    Session.Finish(how, ScanClock.Elapsed());
    if (!running)
        return;
    WriteScanIniEnd();
    WriteScanReport();
}

ScanDescription TMainForm::Describe(const RecordChoices& choices) const
{
    ScanDescription d;
    d.Start = QDateTime::currentDateTime();
    d.PeriodSeconds = UpDown1->Position();
    d.StopOnTime = IsStopOnTime->isChecked();
    d.TimeLimitMinutes = UpDown2->Position();
    d.StopOnLange = IsStopOnLange->isChecked();
    d.Note = ePS->text();
    d.Records = choices;
    d.Markers = Markers();
    d.Preview = Image2->size();
    d.ScanDir = choices.Any() || VideoOn ? ScanDir : QString();
    if (CaptureWnd) {
        d.CameraSource = SourceLogName(CaptureWnd->Driver().Source());
        d.Frame = CaptureWnd->Driver().FrameSize();
    }
    return d;
}
