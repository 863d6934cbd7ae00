// Scan control: starting and stopping scans, the scan clock, and the tick's scanning steps.
#include "ui/Unit1.h"

#include "audit/SettingsAudit.h"

#include "app/AppNames.h"
#include "capture/CameraSources.h"
#include "ini/IniFile.h"
#include "journal/JournalWriter.h"
#include "method/MethodResult.h"
#include "method/MethodsFile.h"
#include "platform/Console.h"
#include "platform/StopSignals.h"
#include "report/ScanRecovery.h"
#include "scan/ScanControl.h"
#include "scan/ScanResult.h"
#include "scan/TimeText.h"
#include "scan/Verdict.h"
#include "settings/ChartSettings.h"
#include "settings/ProtocolSettings.h"
#include "settings/SettingsFiles.h"
#include "settings/TubeSettings.h"
#include "ui/ChartWindow.h"
#include "ui/PassportDialog.h"
#include "ui/Platform.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>

void TMainForm::btnStartClick()
{
    if (Scan.Scanning()) {
        StopScan(ScanEnd::Stopped);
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
    if (!CameraOn())
        return;
    Timer1->setInterval(MonitorInterval);
    // what was changed behind the program's back is on the trail before the scan uses it
    if (SettingsAudit* audit = InstalledSettingsAudit())
        audit->Check();
    const QString settingsFailure = SaveSettingsAtStart();
    SetScanPhase(ScanController::State::Running);
    btnStart->setText(QString::fromUtf8(kStopCaption));
    btnOptions->setEnabled(false);
    btnFormat->setEnabled(false);
    GB1->setEnabled(false);
    const RecordChoices choices = RecordBoxes();
    // The video is a record: it alone makes the scan's folder.
    const bool video = ReadEvidenceVideo(ChartIniPath());
    const QString scanDir = Scan.MakeFolder(AppDir, QDateTime::currentDateTime(), choices, video);
    scanWatch_ = scanDir.isEmpty() ? nullptr : std::make_unique<WriteWatch>(scanDir);
    Memo1->clear();
    T2->setText(QStringLiteral("Затрачено времени: 00:00:00"));
    // An earlier scan's end point beside this one would read as this one's.
    T3->setText(LangeLabelText(0));
    T1->setText(StartLabelText(QTime::currentTime().msecsSinceStartOfDay()));
    // The demo's sample starts its test with the scan, whatever was done before it.
    if (CaptureWnd)
        CaptureWnd->Driver().RestartDemoScene();
    RestartDemoThermometer();
    // the grade's norm as methods.ini gives it now
    ChartView->ApplyPassportNorm();
    ScanDescription description = Describe(choices, scanDir);
    // methods.ini is read now, so a lab's edit counts from the next scan on
    const QStringList refused = TakeMethod(
        description, MethodsIniPath(AppDir), ReadTubeSettings(ChartIniPath()).Parallels);
    Scan.Begin(description, video);
    JudgeTemperatureBy(Scan.Session().Description());
    ReagentStamp.reset();
    Engine.RestartTubes();
    TimerHold = false;
    Timer1->start();
    Timer3->start();
    Scan.WriteStart();
    QString failure = settingsFailure;
    try {
        NoteProtocolNumberUsed(
            ChartIniPath(), Scan.Session().Description().Passport.ProtocolNumber);
    } catch (const IniWriteError& e) {
        if (failure.isEmpty())
            failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty())
        ShowErrorLater(failure);
    for (const QString& sentence : refused)
        ShowNotice(sentence);
    // Said once, without a box, where the operator and the chart window look.
    StatusBar1->clearMessage();
    const ScanDescription& started = Scan.Session().Description();
    if (const ReagentLead lead
        = ResolveReagentLead(started.ReagentStamp, started.Start, started.ReagentLeadTypedSeconds);
        lead.Source != LeadSource::None)
        StatusBar1->showMessage(ReagentLeadText(lead, started.Start));
    if (LimitShorterThanNorm(Scan.Session().Description())) {
        const QString text = QString::fromUtf8(kShortLimitNotice);
        StatusBar1->showMessage(text);
        ChartView->SetNotice(text);
    }
}

void TMainForm::StopScan(ScanEnd how)
{
    Timer3->stop();
    Timer1->setInterval(MonitorInterval);
    Timer1->start();
    btnOptions->setEnabled(true);
    btnFormat->setEnabled(true);
    SetScanPhase(ScanController::State::Idle);
    btnStart->setText(QString::fromUtf8(kStartCaption));
    GB1->setEnabled(true);
    EndScan(how);
}

void TMainForm::EndScanForShutdown()
{
    if (Scan.Scanning())
        StopScan(ScanEnd::Shutdown);
}

void TMainForm::EndScanQuietly()
{
    // what goes wrong on the way out reaches the journal too, beside stderr and scan.ini
    const QUuid scan = Scan.Scanning() ? Scan.Session().Description().Id : QUuid();
    exitErrors_.clear();
    collectExitErrors_ = true;
    Entry([this] { EndScanForShutdown(); });
    collectExitErrors_ = false;
    if (journal_ && !scan.isNull())
        journal_->EndErrors(scan, exitErrors_);
    exitErrors_.clear();
}

void TMainForm::Shutdown()
{
    // Nobody is there to answer a box: what goes wrong on the way out goes to standard error.
    endingQuietly_ = true;
    for (QMessageBox* notice : OpenNotices())
        notice->close();
    EndScanQuietly();
    close();
    QCoreApplication::quit();
}

void TMainForm::CatchShutdownRequests()
{
    if (stopSignals_)
        return;
    stopSignals_ = std::make_unique<StopSignals>();
    connect(stopSignals_.get(), &StopSignals::Requested, this, [this] { Shutdown(); });
    // The desktop session asks the program to keep its data before it ends it, and waits for
    // the answer: no box may stand in the way.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] {
        const bool ending = std::exchange(endingQuietly_, true);
        EndScanQuietly();
        endingQuietly_ = ending;
    });
}

void TMainForm::FinishInterruptedScans()
{
    std::vector<QString> errors;
    // Each finished scan's manifest is journalled as it is written.
    const std::vector<RecoveredScan> recovered = ::FinishInterruptedScans(AppDir, &errors);
    // their rows in the journal get the end the records now give
    if (journal_)
        for (const RecoveredScan& scan : recovered)
            journal_->Index(scan.ScanDir);
    QStringList said;
    if (!recovered.empty())
        said << RecoveredScansText(recovered);
    for (const QString& e : errors)
        said << QStringLiteral("Прерванное сканирование не завершено: %1").arg(e);
    // a kill left the camera in manual exposure and white balance
    const QString restored = RestoreKilledHolds(recovered);
    if (!restored.isEmpty()) {
        said << restored;
        WriteConsole(stderr, CommandMessage(restored));
    }
    if (!said.isEmpty())
        ChartView->SetNotice(said.join(u' '));
}

void TMainForm::Timer3Timer()
{
    T2->setText(ElapsedLabelText(Scan.ElapsedMs()));
    if (!IsStopOnTime->isChecked())
        return;
    // The edit's number; text that is not one leaves the spin control's last position.
    const int32_t limit = UpDown2->Position();
    if (!TimeLimitPassed(Scan.ElapsedMs(), limit))
        return;
    Timer3->stop();
    // The limit's own reading comes first, so a scan as long as the norm has watched it through.
    const std::optional<int64_t> last = LastReadingTenths(Scan.Session().Readings());
    if (!last || *last < int64_t { limit } * 600)
        Timer1Timer();
    // That reading may have found the Lange point and ended the scan itself.
    if (!Scan.Scanning())
        return;
    pendingEnd_ = ScanEnd::TimeLimit;
    btnCamClick();
    ShowInformation(QString::fromUtf8(kTimeUpMessage));
}

int64_t TMainForm::TakeElapsed()
{
    return Scan.ElapsedMs();
}

bool TMainForm::ScanningTickSteps(
    PatchReading& reading, ColorTriple sampleRead, int64_t Elapsed, bool& LangeNow)
{
    if (Timer1->interval() == MonitorInterval && SavedInterval > MonitorInterval)
        Timer1->setInterval(SavedInterval);
    // RgbToHue, the Lange test and the records' text of the smoothed sample.
    const ScanStepRecords step = Scan.Step(reading, sampleRead, Elapsed, Markers());
    const TickOutcome outcome = Scan.Decide(step, IsStopOnLange->isChecked());
    ShowLange(outcome, Elapsed, LangeNow);
    WriteRecords(step, reading);
    Scan.Announce(step, reading.Frame);
    return LangeFollowUp(outcome, reading);
}

void TMainForm::ShowLange(const TickOutcome& outcome, int64_t Elapsed, bool& LangeNow)
{
    if (outcome.SampleFound()) {
        LangeNow = true;
        T3->setText(LangeLabelText(Elapsed));
    }
    if (outcome.Alert())
        Alert.Play();
}

void TMainForm::WriteRecords(const ScanStepRecords& step, const PatchReading& reading)
{
    AppendLogLine(Memo1, step.LogLine);
    Scan.Record(step, reading);
}

bool TMainForm::LangeFollowUp(const TickOutcome& outcome, PatchReading& reading)
{
    if (!outcome.AllFound)
        return false;
    T2->setText(ElapsedLabelText(Scan.ElapsedMs()));
    if (!outcome.Stop)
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
    if (!Scan.Scanning() || failed)
        return;
    if (const std::optional<uint32_t> pause
        = Scan.PauseAfterTick(tickStart, TickCount(), UpDown1->Position()))
        Timer1->setInterval(static_cast<int>(*pause));
}

void TMainForm::EndScan(ScanEnd how)
{
    if (Scan.End(how)) {
        WriteScanReport();
        WriteScanManifest();
    }
}

ScanDescription TMainForm::Describe(const RecordChoices& choices, const QString& scanDir) const
{
    ScanDescription d;
    d.Start = QDateTime::currentDateTime();
    d.PeriodSeconds = UpDown1->Position();
    d.StopOnTime = IsStopOnTime->isChecked();
    d.TimeLimitMinutes = UpDown2->Position();
    d.StopOnLange = IsStopOnLange->isChecked();
    d.Note = ePS->text();
    d.Passport = ReadSamplePassport(ChartIniPath());
    d.NormMinutes = ChartView->NormMinutes();
    d.Records = choices;
    d.Markers = Markers();
    d.Preview = Image2->size();
    d.ScanDir = scanDir;
    d.ReadingsFile = ReadReadingsFile(ChartIniPath());
    d.LightingLimit = ReadLightingLimit(ChartIniPath());
    // The first scanning reading is smoothed against it.
    d.PrevSample = Engine.PrevSample;
    d.Standard = ReadStandardChoice(ChartIniPath());
    d.Standard.Marker = { StandardMarker->x(), StandardMarker->y() };
    // Tubes 2…N where their markers lie now, each with its sample's code and batch.
    const TubeSettings tubes = ReadTubeSettings(ChartIniPath());
    const MethodChoice method = FindMethod(MethodsIniPath(AppDir), d.Passport.Method);
    d.Parallels = tubes.Parallels.value_or(method.Profile.Parallels.value_or(1));
    d.Tubes = SampleTubes(tubes, TubeCount, d.Parallels, d.Passport);
    for (size_t i = 0; i < d.Tubes.size(); ++i) {
        const PictureBox* marker = TubeMarkerImages[i];
        d.Tubes[i].Marker = { marker->x(), marker->y() };
    }
    // A stamp counts for the one scan started within its time; a lead typed in the passport
    // stands beside it as the result's rule decides.
    if (ReagentStamp
        && ResolveReagentLead(ReagentStamp, d.Start, std::nullopt).Source == LeadSource::Stamp)
        d.ReagentStamp = ReagentStamp;
    d.ReagentLeadTypedSeconds = ReadReagentLead(ChartIniPath());
    // The instrument is named where the protocol's particulars are kept, so a plain scan stays
    // as it was.
    const InstrumentSettings instrument = ReadInstrument(ChartIniPath());
    d.InstrumentValidUntil = instrument.ValidUntil;
    if (!instrument.Name.isEmpty())
        d.Instrument = instrument.Name;
    else if (HasParticulars(d.Passport) || instrument.ValidUntil.isValid())
        d.Instrument = PassportPlaceNow().ProposedInstrument;
    if (CaptureWnd) {
        d.CameraSource = SourceLogName(CaptureWnd->Driver().Source());
        d.Demo = CaptureWnd->Driver().Source().Kind == SourceKind::Demo;
        d.Frame = CaptureWnd->Driver().FrameSize();
    }
    DescribeThermometer(d);
    return d;
}
