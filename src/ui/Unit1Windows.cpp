// The windows the main window opens beside it (the chart, the sample's passport, the scans'
// journal), their links in the status bar and their shortcuts, and the journal's writer
// that the journal window follows.
#include "ui/Unit1.h"

#include "journal/JournalWriter.h"
#include "ui/ChartWindow.h"
#include "ui/JournalWindow.h"
#include "ui/PassportDialog.h"
#include "ui/SpinButtons.h"

#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QStatusBar>

void TMainForm::BuildChart()
{
    ChartView = std::make_unique<ChartWindow>(Scan.Session(), ChartIniPath(), this);
    // A video is read with the markers where the operator put them and at the period set.
    ChartView->SetAnalysisDefaults([this] {
        AnalysisDefaults defaults;
        defaults.Markers = Markers();
        defaults.PeriodSeconds = UpDown1->Position();
        if (StandardMarker->isVisibleTo(Panel1))
            defaults.Standard = MarkerPos { StandardMarker->x(), StandardMarker->y() };
        return defaults;
    });
    connect(ChartView.get(), &ChartWindow::StandardToggled, this,
        [this](bool on) { StandardMarker->setVisible(on); });
    connect(ChartView.get(), &ChartWindow::TubeCountChanged, this,
        [this](int count) { ShowTubeMarkers(count); });
    // "Проба" stands left of "График", which keeps the right end.
    auto* passport = new StatusLink(QStringLiteral("Проба"), StatusBar1);
    passport->setObjectName(QStringLiteral("PassportLink"));
    StatusBar1->addPermanentWidget(passport);
    connect(passport, &StatusLink::Activated, this, [this] { Entry([this] { OpenPassport(); }); });
    PassportLink = passport;
    auto* journal = new StatusLink(QStringLiteral("Журнал"), StatusBar1);
    journal->setObjectName(QStringLiteral("JournalLink"));
    StatusBar1->addPermanentWidget(journal);
    connect(journal, &StatusLink::Activated, this, [this] { Entry([this] { OpenJournal(); }); });
    JournalLink = journal;
    auto* link = new StatusLink(QStringLiteral("График"), StatusBar1);
    link->setObjectName(QStringLiteral("ChartLink"));
    StatusBar1->addPermanentWidget(link);
    connect(link, &StatusLink::Activated, this, [this] { OpenChart(); });
    ChartLink = link;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);
    connect(shortcut, &QShortcut::activated, this, [this] { OpenChart(); });
    auto* passportKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), this);
    connect(
        passportKey, &QShortcut::activated, this, [this] { Entry([this] { OpenPassport(); }); });
    auto* journalKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_J), this);
    connect(journalKey, &QShortcut::activated, this, [this] { Entry([this] { OpenJournal(); }); });
}

void TMainForm::OpenJournal()
{
    if (!JournalView) {
        JournalView
            = new JournalWindow(Scan.Session(), AppDir, ChartIniPath(), ChartView.get(), this);
        if (journal_)
            JournalView->FollowWriter(*journal_);
    }
    JournalView->Open();
}

void TMainForm::OpenPassport()
{
    EditSamplePassport(ChartIniPath(), this, RunDialog);
}

void TMainForm::OpenChart()
{
    ChartView->Open();
}

void TMainForm::StartJournal()
{
    journal_ = std::make_unique<JournalWriter>(ReadJournalSettings(AppDir, ChartIniPath()));
    connect(journal_.get(), &JournalWriter::Fault, this,
        [this](const QString& text) { ChartView->SetNotice(text); });
    journal_->Attach(Scan.Session());
    // an analysis is a scan of its own in the journal, naming the scan it measured again
    connect(ChartView.get(), &ChartWindow::AnalysisWritten, journal_.get(),
        [this](const AnalysisPlan& plan, const AnalysisResult& result, const QDateTime& start,
            const QString& outputDir) {
            journal_->AnalysisWritten(AnalysisScanDescription(plan, result, start, outputDir),
                result.Readings, result.EndElapsedMs, result.TubeReadings);
        });
    if (JournalView)
        JournalView->FollowWriter(*journal_);
    journal_->IndexWhenEmpty(AppDir);
}
