// The windows the main window opens beside it (the chart, the sample's passport, the scans'
// journal, the large live view), their links in the status bar and their shortcuts, the keys
// of the camera and scan buttons, and the journal's writer that the journal window follows.
#include "ui/Unit1.h"

#include "audit/AuditTrail.h"
#include "capture/CameraSources.h"
#include "journal/JournalManifests.h"
#include "journal/JournalWriter.h"
#include "platform/OsAccount.h"
#include "scan/LangeTime.h"
#include "settings/JournalPlace.h"
#include "settings/ProtocolSettings.h"
#include "ui/ChartWindow.h"
#include "ui/JournalWindow.h"
#include "ui/LiveView.h"
#include "ui/PassportDialog.h"
#include "ui/SpinButtons.h"

#include <QInputDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QStatusBar>
#include <QTextCursor>

#include <algorithm>
#include <iterator>

// Creates the chart window first, since the connections below need it, then the status bar's links
// and their shortcuts. Permanent widgets are laid out in the order they are added, so moving a
// block here moves its link on the screen.
void TMainForm::BuildChart()
{
    ChartView = std::make_unique<ChartWindow>(Scan.Session(), ChartIniPath(), this);
    // A video is read with the markers where the operator put them and at the period set.
    ChartView->SetAnalysisDefaults([this] {
        // Collected each time the chart window asks, not once here, so later moves of the markers
        // and changes of the period count.
        AnalysisDefaults defaults;
        defaults.Markers = Markers();
        defaults.PeriodSeconds = UpDown1->Position();
        // Asks whether the marker would show if Panel1 did, so a hidden or minimised main window
        // does not drop the standard from the analysis.
        if (StandardMarker->isVisibleTo(Panel1))
            defaults.Standard = MarkerPos { StandardMarker->x(), StandardMarker->y() };
        return defaults;
    });
    connect(ChartView.get(), &ChartWindow::StandardToggled, this,
        [this](bool on) { StandardMarker->setVisible(on); });
    connect(ChartView.get(), &ChartWindow::TubeCountChanged, this,
        [this](int count) { ShowTubeMarkers(count); });
    // Left of the others, in the room the status text leaves, so that they keep their places.
    auto* eye = new StatusLink(QStringLiteral("Совпало (глаз)"), StatusBar1);
    eye->setObjectName(QStringLiteral("VisualMatchLink"));
    eye->setToolTip(
        QStringLiteral("Проба совпала с эталоном на глаз (F8; Shift+F8 — для другой пробы)"));
    StatusBar1->addPermanentWidget(eye);
    connect(eye, &StatusLink::Activated, this, [this] { AskVisualMatchTube(); });
    // Shown while a scan runs, the only time it stamps; the status text keeps its room else.
    eye->setVisible(false);
    // The link is the context of both connections, so they end with it and never touch a deleted
    // widget.
    connect(&Scan.Session(), &ScanSession::Started, eye, [eye] { eye->setVisible(true); });
    connect(&Scan.Session(), &ScanSession::Ended, eye, [eye] { eye->setVisible(false); });
    VisualMatchLink = eye;
    auto* live = new StatusLink(QStringLiteral("Камера крупно"), StatusBar1);
    live->setObjectName(QStringLiteral("LiveViewLink"));
    StatusBar1->addPermanentWidget(live);
    connect(live, &StatusLink::Activated, this, [this] { Entry([this] { OpenLiveView(); }); });
    LiveViewLink = live;
    // Before the windows' links: a step of the test, not a window.
    auto* reagent = new StatusLink(QStringLiteral("Реактив добавлен"), StatusBar1);
    reagent->setObjectName(QStringLiteral("ReagentLink"));
    reagent->setToolTip(
        QStringLiteral("Отметить момент добавления реактива: от него считается результат "
                       "сканирования, начатого в течение 10 минут (Ctrl+R)"));
    StatusBar1->addPermanentWidget(reagent);
    connect(reagent, &StatusLink::Activated, this, [this] { Entry([this] { StampReagent(); }); });
    ReagentLink = reagent;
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
    // A QShortcut works by default only while its parent's window is active, so these keys belong
    // to the main window alone. Keys needed in other windows too are made by BuildWorkKeys.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);
    connect(shortcut, &QShortcut::activated, this, [this] { OpenChart(); });
    auto* passportKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), this);
    connect(
        passportKey, &QShortcut::activated, this, [this] { Entry([this] { OpenPassport(); }); });
    auto* journalKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_J), this);
    connect(journalKey, &QShortcut::activated, this, [this] { Entry([this] { OpenJournal(); }); });
    auto* liveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    connect(liveKey, &QShortcut::activated, this, [this] { Entry([this] { OpenLiveView(); }); });
    auto* reagentKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(reagentKey, &QShortcut::activated, this, [this] { Entry([this] { StampReagent(); }); });
    // Handed over as a function, so the place is worked out when it is asked for and follows a
    // change of camera or settings.
    ChartView->SetPassportPlace([this] { return PassportPlaceNow(); });
    ChartView->ApplyPassportNorm();
}

namespace {

const QKeyCombination kCameraKey = Qt::CTRL | Qt::Key_K;
// Qt tells the main Enter key (Key_Return) from the keypad's (Key_Enter), so both are listed for
// the one action.
const QKeyCombination kScanKeys[] = { Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter };

} // namespace

// Called once for each window that should answer these keys, with that window as the shortcuts'
// parent. The handlers stay the main form's, so a key does the same wherever it is pressed.
void TMainForm::BuildWorkKeys(QWidget* window)
{
    // The buttons' own clicks: a grey button's key does nothing, and each state rule of the
    // handlers holds as for the mouse.
    auto* camera = new QShortcut(QKeySequence(kCameraKey), window);
    connect(camera, &QShortcut::activated, this, [this] { btnCam->click(); });
    for (const QKeyCombination key : kScanKeys) {
        auto* scan = new QShortcut(QKeySequence(key), window);
        connect(scan, &QShortcut::activated, this, [this] { btnStart->click(); });
    }
    auto* eye = new QShortcut(QKeySequence(Qt::Key_F8), window);
    connect(eye, &QShortcut::activated, this, [this] { NoteVisualMatch(1); });
    auto* eyeOf = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8), window);
    connect(eyeOf, &QShortcut::activated, this, [this] { AskVisualMatchTube(); });
    // The tool tips belong to the main window's buttons, so a call for another window leaves them
    // alone.
    if (window != this)
        return;
    btnCam->setToolTip(QStringLiteral("Включить или отключить web-камеру (Ctrl+K)"));
    btnStart->setToolTip(QStringLiteral("Начать или закончить сканирование (Ctrl+Enter)"));
}

// Tells whether a key pressed in a text field should work as the camera or scan key instead of
// editing the text. The event must be a key event, since the cast below does not check it.
bool TMainForm::WorkKeyOverText(QObject* watched, QEvent* event) const
{
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Enter on the keypad arrives with KeypadModifier set, which would keep it from equalling
    // Ctrl+Enter in the list.
    const QKeyCombination pressed(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key()));
    if (std::find(std::begin(kScanKeys), std::end(kScanKeys), pressed) != std::end(kScanKeys))
        return true;
    if (pressed != kCameraKey)
        return false;
    // On some platforms Ctrl+K deletes to the end of the line in text fields. Where it has no such
    // meaning, the camera key can take it at once.
    if (!QKeySequence::keyBindings(QKeySequence::DeleteEndOfLine)
             .contains(QKeySequence(kCameraKey)))
        return true;
    // The field keeps the key only while there is something to delete. In "abc" a cursor after the
    // "a" leaves it to the edit; at position 3, or in a read-only field, it switches the camera.
    if (const auto* edit = qobject_cast<const QLineEdit*>(watched))
        return edit->isReadOnly() || edit->cursorPosition() >= edit->text().size();
    // The end of the current paragraph counts here, not the end of the whole log, so the key works
    // as the camera's even with more lines below.
    if (const auto* log = qobject_cast<const QPlainTextEdit*>(watched))
        return log->isReadOnly() || log->textCursor().atBlockEnd();
    return true;
}

// Records that a tube, counted from 1, was matched by eye, under the login of the current system
// account. A negative elapsedMs means now by the scan clock; zero is a real time, the scan's very
// start.
void TMainForm::NoteVisualMatch(int tube, int64_t elapsedMs)
{
    if (!Scan.NoteVisualMatch(
            tube, CurrentOsAccount().Login, elapsedMs >= 0 ? elapsedMs : Scan.ElapsedMs())) {
        StatusBar1->showMessage(
            QStringLiteral("Совпадение на глаз отмечается во время сканирования"), 5000);
        return;
    }
    // Read back from the scan's description, so the status bar shows the time and account as
    // recorded there rather than the ones passed in.
    const std::optional<VisualMatch> match = VisualMatchOf(Scan.Session().Description(), tube);
    const QString who = match ? match->Account : QString();
    const QString when = match ? TenthsText(match->Tenths) : QString();
    // Tubes holds the second tube onwards, so an empty list means a single sample and its number
    // is left out. In the numbered text arg(tube) fills %1 first, which leaves %2 and %3 for the
    // time and the account.
    StatusBar1->showMessage(Scan.Session().Description().Tubes.empty()
            ? QStringLiteral("Совпало на глаз: %1 (%2)").arg(when, who)
            : QStringLiteral("Проба %1 совпала на глаз: %2 (%3)").arg(tube).arg(when, who));
}

// Asks which tube matched when there is a choice, then stamps it through NoteVisualMatch.
void TMainForm::AskVisualMatchTube()
{
    // The first tube is not in the list: two entries mean three tubes, and the dialog then accepts
    // 1 to 3.
    const int tubes = int(Scan.Session().Description().Tubes.size()) + 1;
    // With one tube there is nothing to ask. With no scan running, the call is left to
    // NoteVisualMatch, which tells the operator when a mark is refused.
    if (!Scan.Session().Running() || tubes == 1) {
        NoteVisualMatch(1);
        return;
    }
    // The moment is the press's: the stamp waits for no answer.
    const int64_t at = Scan.ElapsedMs();
    QInputDialog ask(this);
    ask.setWindowTitle(QStringLiteral("Совпало (глаз)"));
    ask.setLabelText(QStringLiteral("Какая проба совпала с эталоном?"));
    ask.setInputMode(QInputDialog::IntInput);
    ask.setIntRange(1, tubes);
    ask.setIntValue(1);
    // Cancelling stamps nothing, though the time was already taken.
    if (RunDialog(ask) != QDialog::Accepted)
        return;
    NoteVisualMatch(ask.intValue(), at);
}

// The window is made on the first opening and kept for later ones. If the writer does not exist
// yet, StartJournal connects the two when it makes one, so either may come first.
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

// Builds the large view once and only opens it afterwards. The view holds no camera or picture of
// its own: it asks for them through the two functions set here, and passes marker presses back to
// the main form.
void TMainForm::OpenLiveView()
{
    if (!LiveViewWindow) {
        // In the order they were made, so the view stacks them as the preview does.
        std::vector<PictureBox*> markers { FocusW, Focus, FocusB, StandardMarker };
        markers.insert(markers.end(), TubeMarkerImages.begin(), TubeMarkerImages.end());
        LiveViewWindow = std::make_unique<LiveView>(markers, Image2->size(), ChartIniPath(), this);
        // Looked up at each call because the capture window may be absent; the view then gets a
        // null driver.
        LiveViewWindow->Driver = [this]() -> const CaptureDriver* {
            return CaptureWnd ? &CaptureWnd->Driver() : nullptr;
        };
        LiveViewWindow->Status = [this] {
            return LiveStatus { img->Picture(), L->text(), Lw->text(), Lb->text(),
                Image2->Message(), Image2->Notice() };
        };
        LiveView* view = LiveViewWindow.get();
        connect(view, &LiveView::MarkerPressed, this,
            [this](PictureBox* s, Qt::MouseButton b, int x, int y) {
                // Goes to the main form's own marker handler, so a drag here follows the same
                // rules as any other call of it. The arguments are copied into the inner function.
                Entry([=, this] { FocusMouseDown(s, b, x, y); });
            });
        connect(view, &LiveView::MarkerMoved, this,
            [this](PictureBox* s, int x, int y) { Entry([=, this] { FocusMouseMove(s, x, y); }); });
        connect(view, &LiveView::MarkerReleased, this,
            [this](PictureBox* s, Qt::MouseButton b, int x, int y) {
                Entry([=, this] { FocusMouseUp(s, b, x, y); });
            });
        // The view is a window of its own, so the main window's shortcuts do not reach it.
        BuildWorkKeys(view);
    }
    LiveViewWindow->Open();
}

// Once the edit is accepted, the chart takes the new norm. The temperature's tolerance follows the
// new passport only between scans, as a running scan is judged by the method it started with.
void TMainForm::OpenPassport()
{
    if (EditSamplePassport(ChartIniPath(), this, RunDialog, PassportPlaceNow())) {
        ChartView->ApplyPassportNorm();
        if (!Scan.Scanning())
            JudgeTemperatureBy(ScanDescription {});
    }
}

// Gathers what the passport dialog needs: the path of methods.ini and a proposed name for the
// instrument, made from the station and the current picture source. Without a capture window the
// camera's name and id stay empty.
PassportPlace TMainForm::PassportPlaceNow() const
{
    PassportPlace place;
    place.MethodsIni = MethodsIniPath(AppDir);
    QString camera;
    QString id;
    if (CaptureWnd) {
        const ResolvedSource& source = CaptureWnd->Driver().Source();
        switch (source.Kind) {
        case SourceKind::Camera:
            camera = source.Camera.Name;
            // A camera that reports no id is identified by its path instead.
            id = source.Camera.Id.isEmpty() ? source.Camera.Path : source.Camera.Id;
            break;
        case SourceKind::Demo:
            // The demo gets a name but no id, as there is no device behind it.
            camera = QString::fromUtf8(kDemoCameraName);
            break;
        default:
            camera = SourceLogName(source);
            break;
        }
    }
    place.ProposedInstrument
        = InstrumentText(ReadJournalSettings(AppDir, ChartIniPath()).Station, camera, id);
    return place;
}

// Keeps the moment for the next scan's start, where Describe decides whether it still counts.
// Pressing again replaces it. A running scan has its own copy in its description, so a press then
// does not alter that scan.
void TMainForm::StampReagent()
{
    ReagentStamp = QDateTime::currentDateTime();
    const QString text = QStringLiteral("Реактив добавлен %1")
                             .arg(ReagentStamp->time().toString(QStringLiteral("HH:mm:ss")));
    StatusBar1->showMessage(text);
    ChartView->SetNotice(text);
}

void TMainForm::OpenChart()
{
    ChartView->Open();
}

// Makes the writer first, then ties it to its sources: manifests, the scan session and the chart
// window's analyses. ChartView must exist by then, since faults are shown in it and analyses come
// from it.
void TMainForm::StartJournal()
{
    const JournalSettings settings = ReadJournalSettings(AppDir, ChartIniPath());
    journal_ = std::make_unique<JournalWriter>(settings);
    // Every manifest this program writes (a scan's, an analysis's, a finished killed scan's) goes
    // into the journal; one written on another thread is handed to the window's.
    SetManifestSetup({ {}, settings.Station,
        [writer = QPointer<JournalWriter>(journal_.get())](const ManifestRecord& r) {
            // The manifest hook can outlive the writer; the QPointer is then null and the record
            // is passed over. The rows are built on the calling thread, and invokeMethod runs
            // RowsWritten directly on the writer's own thread or queues it from another.
            if (writer)
                QMetaObject::invokeMethod(
                    writer.data(), [writer, rows = ManifestRows(r)] { writer->RowsWritten(rows); });
        } });
    connect(journal_.get(), &JournalWriter::Fault, this,
        [this](const QString& text) { ChartView->SetNotice(text); });
    journal_->Attach(Scan.Session());
    // an analysis is a scan of its own in the journal, naming the scan it measured again
    connect(ChartView.get(), &ChartWindow::AnalysisWritten, journal_.get(),
        [this](const AnalysisPlan& plan, const AnalysisResult& result, const QDateTime& start,
            const QString& outputDir) {
            // The writer is this connection's context, so the handler, which uses journal_, goes
            // when the writer does.
            const ScanDescription analysis
                = AnalysisScanDescription(plan, result, start, outputDir);
            journal_->AnalysisWritten(
                analysis, result.Readings, result.EndElapsedMs, result.TubeReadings);
            // The same description goes to the audit trail, so journal and trail tell of one and
            // the same analysis.
            RecordAnalysisAudit(AppDir, analysis);
        });
    // Covers a journal window opened before the writer was made.
    if (JournalView)
        JournalView->FollowWriter(*journal_);
    journal_->IndexWhenEmpty(AppDir);
}
