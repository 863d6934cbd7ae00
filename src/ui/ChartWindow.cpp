#include "ui/ChartWindow.h"

#include "app/AppNames.h"
#include "ini/IniFile.h"
#include "report/ChartLook.h"
#include "report/ScanReport.h"
#include "scan/LangeTime.h"
#include "scan/Verdict.h"
#include "settings/TubeSettings.h"
#include "ui/Controls.h"
#include "ui/PassportDialog.h"
#include "ui/ProtocolView.h"
#include "ui/ReportOutput.h"

#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kMinHueHeight = 220;
constexpr int kMinLevelHeight = 200;

// The evidence video's disk per minute, estimated: jpegenc at its default quality 85 gives
// about 0.15 bytes a pixel for a camera's picture of a tube, and the recorder keeps at most
// five frames a second.
constexpr double kVideoBytesPerPixel = 0.15;
constexpr int kVideoFramesPerSecond = 5;
const QSize kAssumedCameraSize(640, 480);

QString VideoCostText(QSize frame)
{
    const bool known = !frame.isEmpty();
    const QSize size = known ? frame : kAssumedCameraSize;
    const double mb = double(size.width()) * size.height() * kVideoBytesPerPixel
        * kVideoFramesPerSecond * 60 / 1e6;
    return QStringLiteral("≈ %1 МБ в минуту при кадре %2×%3%4")
        .arg(QLocale().toString(mb, 'f', mb < 10 ? 1 : 0))
        .arg(size.width())
        .arg(size.height())
        .arg(known ? QString() : QStringLiteral(" (размер камеры ещё не известен)"));
}

} // namespace

ChartWindow::ChartWindow(ScanSession& session, const QString& iniPath, QWidget* mainWindow)
    : QWidget(nullptr, Qt::Window)
    , session_(session)
    , iniPath_(iniPath)
    , main_(mainWindow)
    , settings_(ReadChartSettings(iniPath))
    , runDialog_([](QDialog& dialog) { return dialog.exec(); })
    , openUrl_([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("ChartWindow"));
    setWindowTitle(QStringLiteral("График сканирования"));
    // Opening it leaves the operator in the main window.
    setAttribute(Qt::WA_ShowWithoutActivating);

    // Made in the order of the window's focus.
    MakeButtons();
    MakeChoices();
    MakeViews();
    MakeStatus();
    auto* buttons = ButtonsLine();
    auto* traces = TracesLine();
    auto* video = NextScanLine();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(buttons);
    layout->addLayout(AnalysisLine());
    layout->addLayout(traces);
    layout->addLayout(video);
    layout->addWidget(View, 3);
    layout->addWidget(LevelView, 2);
    layout->addWidget(Info);
    layout->addLayout(FilesLine());

    chart_.ShowChannels(settings_.Channels);
    chart_.ShowReferences(settings_.References);
    chart_.ShowNormalisedHue(settings_.NormalisedHue);
    LevelView->setVisible(chart_.LevelShown());
    chart_.SetNorm(settings_.NormMinutes);

    ConnectChoices();
    ConnectSession();
    if (main_)
        main_->installEventFilter(this);
    UpdateInfo();
    UpdateButtons();
}

void ChartWindow::MakeButtons()
{
    OpenButton = new QPushButton(QStringLiteral("Открыть протокол..."), this);
    analysis_ = std::make_unique<AnalysisPanel>(this, session_, iniPath_, runDialog_);
    AnalyseButton = analysis_->Button;
    SaveButton = new QPushButton(QStringLiteral("Сохранить отчёт..."), this);
    PrintButton = new QPushButton(QStringLiteral("Печать..."), this);
    PassportButton = new QPushButton(QStringLiteral("Сведения о пробе..."), this);
    PassportButton->setToolTip(QStringLiteral("Шифр, партия, оператор, температура пробы; "
                                              "сканирование берёт их при старте"));
    // A little air around the texts, which the style's own size leaves touching the frame.
    for (QPushButton* b : { OpenButton, AnalyseButton, SaveButton, PrintButton, PassportButton })
        b->setMinimumWidth(b->sizeHint().width() + 16);
    SaveButton->setToolTip(QStringLiteral("Отчёт последнего завершённого сканирования"));
    PrintButton->setToolTip(SaveButton->toolTip());
    connect(OpenButton, &QPushButton::clicked, this, [this] { OpenProtocolClick(); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveReportClick(); });
    connect(PrintButton, &QPushButton::clicked, this, [this] { PrintClick(); });
    connect(PassportButton, &QPushButton::clicked, this, [this] { PassportClick(); });
}

void ChartWindow::MakeChoices()
{
    Norm = new QSpinBox(this);
    Norm->setRange(0, ChartSettings::kMaxNorm);
    Norm->setSuffix(QStringLiteral(" мин"));
    Norm->setSpecialValueText(QStringLiteral("нет"));
    Norm->setToolTip(QStringLiteral("Норма времени Ланга для заключения отчёта; 0 — нет нормы"));
    Norm->setValue(settings_.NormMinutes);
    Channels = new QCheckBox(QStringLiteral("R, G, B"), this);
    Channels->setChecked(settings_.Channels);
    References = new QCheckBox(QStringLiteral("Белый и чёрный эталоны"), this);
    References->setChecked(settings_.References);
    NormalisedHue = new QCheckBox(QString::fromUtf8(ChartNames::kNormalisedHue), this);
    NormalisedHue->setChecked(settings_.NormalisedHue);
    NormalisedHue->setToolTip(QStringLiteral(
        "Оттенок пробы, исправленный по белому и чёрному эталонам: (проба − чёрный) / (белый − "
        "чёрный)"));
    StandardBox = new QCheckBox(QStringLiteral("Эталон"), this);
    StandardBox->setObjectName(QStringLiteral("standardTube"));
    StandardBox->setChecked(ReadStandardChoice(iniPath_).Enabled);
    StandardBox->setToolTip(QStringLiteral("Пробирка с эталонным раствором под меткой «Э»: "
                                           "совпадение пробы с ней, со следующего сканирования"));
    TubeCount = new QSpinBox(this);
    TubeCount->setObjectName(QStringLiteral("tubeCount"));
    TubeCount->setRange(1, kMaxTubes);
    TubeCount->setValue(ReadTubeSettings(iniPath_).Count);
    TubeCount->setToolTip(QStringLiteral(
        "Сколько проб в кадре: пробирки 2…6 под метками «2»…«6», со следующего сканирования"));
}

void ChartWindow::MakeViews()
{
    View = new QChartView(chart_.Chart(), this);
    LevelView = new QChartView(chart_.LevelChart(), this);
    for (QChartView* view : { View, LevelView }) {
        view->setRenderHint(QPainter::Antialiasing);
        // A point added repaints the rectangle of the last short series, not the whole plot.
        view->setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    }
    // Room for the axes' titles whole at the window's smallest.
    View->setMinimumHeight(kMinHueHeight);
    LevelView->setMinimumHeight(kMinLevelHeight);
}

void ChartWindow::MakeStatus()
{
    Info = new QLabel(this);
    Info->setWordWrap(true);
    Info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Files = new QLabel(this);
    Files->setWordWrap(true);
    Files->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* folderLink = new StatusLink(QStringLiteral("Открыть папку"), this);
    auto* reportLink = new StatusLink(QStringLiteral("Открыть отчёт"), this);
    OpenFolderLink = folderLink;
    OpenReportLink = reportLink;
    auto* closeCompare = new StatusLink(QStringLiteral("Закрыть сравнение"), this);
    CloseCompareLink = closeCompare;
    closeCompare->hide();
    connect(closeCompare, &StatusLink::Activated, this, [this] { EndCompare(); });
    connect(folderLink, &StatusLink::Activated, this,
        [this] { openUrl_(QUrl::fromLocalFile(ShownFolder())); });
    connect(reportLink, &StatusLink::Activated, this, [this] {
        if (!reportPath_.isEmpty())
            openUrl_(QUrl::fromLocalFile(reportPath_));
    });
    analysis_->MakeProgress();
    Progress = analysis_->Progress;
    CancelButton = analysis_->CancelButton;
    connect(analysis_.get(), &AnalysisPanel::Cancelled, this, [this] { AnalysisCancelled(); });
    connect(analysis_.get(), &AnalysisPanel::Written, this, &ChartWindow::AnalysisWritten);
    connect(analysis_.get(), &AnalysisPanel::Analysed, this,
        [this](const AnalysisPlan& plan, const AnalysisResult& result) {
            ShowAnalysis(plan, result);
        });
    connect(analysis_.get(), &AnalysisPanel::Ended, this, &ChartWindow::AnalysisEnded);
}

QHBoxLayout* ChartWindow::ButtonsLine()
{
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(OpenButton);
    buttons->addWidget(SaveButton);
    buttons->addWidget(PrintButton);
    buttons->addStretch(1);
    return buttons;
}

QHBoxLayout* ChartWindow::TracesLine()
{
    auto* traces = new QHBoxLayout;
    traces->addWidget(new QLabel(QStringLiteral("Показывать:"), this));
    traces->addWidget(Channels);
    traces->addWidget(References);
    traces->addWidget(NormalisedHue);
    traces->addStretch(1);
    return traces;
}

QHBoxLayout* ChartWindow::NextScanLine()
{
    // [Records] Video: read at each scan's start, so it applies from the next scan.
    auto* videoBox = new QCheckBox(QStringLiteral("Записывать видео сканирования"), this);
    videoBox->setObjectName(QStringLiteral("recordVideo"));
    videoBox->setChecked(ReadEvidenceVideo(iniPath_));
    videoBox->setToolTip(QStringLiteral(
        "Видео пробирки (MJPEG, до 5 кадров/с) в папке сканирования; со следующего сканирования"));
    auto* videoCost = new QLabel(this);
    videoCost->setObjectName(QStringLiteral("videoCost"));
    // Wrapped rather than widening the window past its room beside the main window.
    videoCost->setWordWrap(true);
    videoCost->setToolTip(QStringLiteral(
        "Оценка: около 0,15 байта на пиксель кадра (JPEG, качество 85), 5 кадров в секунду"));
    const auto showVideoCost
        = [this, videoCost] { videoCost->setText(VideoCostText(session_.Description().Frame)); };
    showVideoCost();
    connect(&session_, &ScanSession::Started, videoCost, showVideoCost);
    connect(&session_, &ScanSession::Ended, videoCost, showVideoCost);
    connect(videoBox, &QCheckBox::toggled, this, [this](bool on) {
        try {
            WriteEvidenceVideo(iniPath_, on);
        } catch (const IniWriteError& e) {
            ShowProblem(QString::fromUtf8(e.what()));
        }
    });
    // What the next scan records and reads beside the sample, on one line.
    auto* video = new QHBoxLayout;
    video->addWidget(new QLabel(QStringLiteral("Пробы:"), this));
    video->addWidget(TubeCount);
    video->addWidget(StandardBox);
    video->addWidget(videoBox);
    video->addWidget(videoCost, 1);
    return video;
}

// The analysis and its progress on a line of their own, which keeps the window narrow enough to
// open beside the main window.
QHBoxLayout* ChartWindow::AnalysisLine()
{
    auto* analysis = new QHBoxLayout;
    analysis->addWidget(PassportButton);
    analysis->addWidget(AnalyseButton);
    analysis->addWidget(Progress, 1);
    analysis->addWidget(CancelButton);
    analysis->addStretch(0);
    // The norm here rather than beside the traces, which keeps the window narrow enough to
    // open beside the main window on a 1280-wide screen.
    analysis->addWidget(new QLabel(QStringLiteral("Норма:"), this));
    analysis->addWidget(Norm);
    return analysis;
}

QHBoxLayout* ChartWindow::FilesLine()
{
    auto* files = new QHBoxLayout;
    files->addWidget(Files, 1);
    files->addWidget(OpenFolderLink);
    files->addWidget(OpenReportLink);
    files->addWidget(CloseCompareLink);
    return files;
}

void ChartWindow::ConnectChoices()
{
    connect(Norm, &QSpinBox::valueChanged, this, [this](int minutes) {
        settings_.NormMinutes = minutes;
        chart_.SetNorm(minutes);
        try {
            WriteNorm(iniPath_, minutes);
        } catch (const IniWriteError& e) {
            ShowProblem(QString::fromUtf8(e.what()));
        }
        UpdateInfo();
    });
    connect(Channels, &QCheckBox::toggled, this, [this](bool on) {
        settings_.Channels = on;
        chart_.ShowChannels(on);
        LevelView->setVisible(chart_.LevelShown() && !chart_.Comparing());
        Remember(isVisible());
    });
    connect(References, &QCheckBox::toggled, this, [this](bool on) {
        settings_.References = on;
        chart_.ShowReferences(on);
        LevelView->setVisible(chart_.LevelShown() && !chart_.Comparing());
        Remember(isVisible());
    });
    connect(NormalisedHue, &QCheckBox::toggled, this, [this](bool on) {
        settings_.NormalisedHue = on;
        chart_.ShowNormalisedHue(on);
        try {
            WriteNormalisedHue(iniPath_, on);
        } catch (const IniWriteError& e) {
            ShowProblem(QString::fromUtf8(e.what()));
        }
    });
    connect(StandardBox, &QCheckBox::toggled, this, [this](bool on) {
        try {
            WriteStandardEnabled(iniPath_, on);
        } catch (const IniWriteError& e) {
            ShowProblem(QString::fromUtf8(e.what()));
        }
        Q_EMIT StandardToggled(on);
    });
    connect(TubeCount, &QSpinBox::valueChanged, this, [this](int count) {
        try {
            WriteTubeCount(iniPath_, count);
        } catch (const IniWriteError& e) {
            ShowProblem(QString::fromUtf8(e.what()));
        }
        Q_EMIT TubeCountChanged(count);
    });
}

// After the video cost's, which NextScanLine connects first.
void ChartWindow::ConnectSession()
{
    connect(&session_, &ScanSession::Started, TubeCount, [this] { TubeCount->setEnabled(false); });
    connect(&session_, &ScanSession::Ended, TubeCount, [this] { TubeCount->setEnabled(true); });
    connect(&session_, &ScanSession::Started, this, [this] { ScanStarted(); });
    connect(&session_, &ScanSession::ReadingTaken, this,
        [this](const ScanReading& reading) { ReadingTaken(reading); });
    connect(&session_, &ScanSession::TubeReadingTaken, this,
        [this](int tube, const ScanReading& reading) { TubeReadingTaken(tube, reading); });
    connect(&session_, &ScanSession::Ended, this, [this] { ScanEnded(); });
    connect(&session_, &ScanSession::RecordProblemChanged, this, [this] { UpdateInfo(); });
    connect(&session_, &ScanSession::ControlChanged, this, [this] { UpdateInfo(); });
}

ChartWindow::~ChartWindow() = default;

void ChartWindow::Open()
{
    if (!isVisible()) {
        PlaceBesideMain(*this, main_, settings_.Geometry);
        show();
        Remember(true);
    }
    raise();
}

int32_t ChartWindow::NormMinutes() const
{
    return Norm->value();
}

void ChartWindow::SetNormMinutes(int32_t minutes)
{
    Norm->setValue(minutes);
}

void ChartWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (stale_ && !showsProtocol_) {
        chart_.SetLightingLimit(session_.Description().LightingLimit);
        chart_.SetStandard(session_.Description().Standard);
        chart_.SetTubes(int(session_.Description().Tubes.size()));
        chart_.Show(session_.Readings());
        chart_.ShowTubes(session_.TubeReadings());
        stale_ = false;
        UpdateInfo();
    }
}

void ChartWindow::closeEvent(QCloseEvent* event)
{
    Remember(false);
    event->accept();
}

bool ChartWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == main_) {
        if (event->type() == QEvent::Show && !restored_ && !event->spontaneous()) {
            restored_ = true;
            // After the main window has taken its place on the screen.
            if (settings_.Open)
                QTimer::singleShot(0, this, [this] {
                    if (main_ && main_->isVisible())
                        Open();
                });
        } else if (event->type() == QEvent::Close) {
            // Left open or closed as it is, for the next start; hidden, so that the program
            // ends with its main window.
            Remember(isVisible());
            hide();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChartWindow::Remember(bool open)
{
    settings_.Open = open;
    if (isVisible() || testAttribute(Qt::WA_Moved))
        settings_.Geometry = QRect(pos(), size());
    try {
        WriteChartWindow(iniPath_, settings_);
    } catch (const IniWriteError& e) {
        ShowProblem(QString::fromUtf8(e.what()));
    }
}

void ChartWindow::SetReportPath(const QString& path)
{
    reportPath_ = path;
    UpdateFiles();
}

QString ChartWindow::ShownFolder() const
{
    const QString scanDir = session_.Description().ScanDir;
    return scanDir.isEmpty() ? QFileInfo(iniPath_).absolutePath() : scanDir;
}

void ChartWindow::UpdateFiles()
{
    const QString scanDir = session_.Description().ScanDir;
    QString text = scanDir.isEmpty()
        ? QStringLiteral("Папка данных: %1.").arg(QDir::toNativeSeparators(ShownFolder()))
        : QStringLiteral("Папка сканирования: %1.").arg(QDir::toNativeSeparators(scanDir));
    const bool report = !reportPath_.isEmpty() && QFileInfo::exists(reportPath_);
    if (report)
        text += QStringLiteral(" Записан файл «%1».").arg(QFileInfo(reportPath_).fileName());
    Files->setText(text);
    Files->setToolTip(QStringLiteral("Папка данных: %1")
                          .arg(QDir::toNativeSeparators(QFileInfo(iniPath_).absolutePath())));
    OpenReportLink->setVisible(report);
}

void ChartWindow::SetNotice(const QString& text)
{
    notice_ = text;
    UpdateInfo();
}

void ChartWindow::ShowCompare(const std::vector<ComparedScan>& scans)
{
    chart_.ShowCompare(scans);
    // Kept off the live drawing as a protocol read back is, until the next scan starts.
    showsProtocol_ = true;
    stale_ = true;
    UpdateInfo();
}

void ChartWindow::EndCompare()
{
    if (!chart_.Comparing())
        return;
    showsProtocol_ = false;
    chart_.SetTubes(int(session_.Description().Tubes.size()));
    chart_.Show(session_.Readings());
    chart_.ShowTubes(session_.TubeReadings());
    stale_ = false;
    UpdateInfo();
}

void ChartWindow::ScanStarted()
{
    notice_.clear();
    if (chart_.Comparing())
        chart_.Clear();
    reportPath_.clear();
    // The tick has the machine to itself.
    if (analysis_->Running())
        CancelAnalysis();
    showsProtocol_ = false;
    stale_ = true;
    chart_.SetStandard(session_.Description().Standard);
    chart_.SetTubes(int(session_.Description().Tubes.size()));
    if (isVisible()) {
        chart_.SetLightingLimit(session_.Description().LightingLimit);
        chart_.Clear();
        stale_ = false;
    }
    UpdateInfo();
    UpdateButtons();
}

void ChartWindow::ReadingTaken(const ScanReading& reading)
{
    if (showsProtocol_)
        return;
    if (!isVisible() || stale_) {
        stale_ = true;
        return;
    }
    const bool matched = chart_.Match().Found;
    chart_.Add(reading);
    // Once the light has changed, its largest ΔE00 may grow with every reading; the first
    // reading may show a sample already past the window.
    if (reading.LangeNow || chart_.Lighting().Changed || chart_.Match().Found != matched
        || session_.Readings().size() == 1)
        UpdateInfo();
}

void ChartWindow::TubeReadingTaken(int tube, const ScanReading& reading)
{
    // Tube 1's reading of the same tick came first and left the chart current or stale.
    if (showsProtocol_ || stale_ || !isVisible())
        return;
    chart_.AddTube(tube, reading);
    const size_t index = size_t(tube - 2);
    if (reading.LangeNow
        || (index < session_.TubeReadings().size() && session_.TubeReadings()[index].size() == 1))
        UpdateInfo();
}

void ChartWindow::ScanEnded()
{
    UpdateInfo();
    UpdateButtons();
}

bool ChartWindow::LastScanEnded() const
{
    return !session_.Running() && session_.Description().Start.isValid();
}

void ChartWindow::UpdateButtons()
{
    OpenButton->setEnabled(!session_.Running());
    analysis_->UpdateButton();
    SaveButton->setEnabled(LastScanEnded());
    PrintButton->setEnabled(LastScanEnded());
}

void ChartWindow::UpdateInfo()
{
    // A compare draws no level chart of its own.
    LevelView->setVisible(chart_.LevelShown() && !chart_.Comparing());
    CloseCompareLink->setVisible(chart_.Comparing());
    Info->setText(ChartStatusText(StatusInput()));
    UpdateFiles();
}

ChartStatusInput ChartWindow::StatusInput() const
{
    ChartStatusInput in;
    in.Notice = notice_;
    if (chart_.Comparing()) {
        in.ComparedScans = chart_.ComparedSeries().size();
        return in;
    }
    in.ShowsProtocol = showsProtocol_;
    in.ProtocolNote = protocolNote_;
    in.ProtocolEndMs = protocolEndMs_;
    in.ProtocolDemo = protocolDemo_;
    in.Scan = session_.Description();
    in.Running = session_.Running();
    in.RecordProblem = session_.RecordProblem();
    in.EndedBy = session_.EndedBy();
    in.EndElapsedMs = session_.EndElapsedMs();
    in.LastReadingTenths = LastReadingTenths(session_.Readings());
    in.ControlChanges = session_.ControlChanges();
    in.Lighting = chart_.Lighting();
    in.Lange = chart_.Lange();
    in.Standard = chart_.Standard();
    in.Match = chart_.Match();
    for (int n = 2; n <= chart_.FurtherTubes() + 1; ++n)
        in.TubeLange.push_back(chart_.TubeLange(n));
    if (showsProtocol_) {
        in.FirstHue = protocolFirstHue_;
    } else {
        in.FirstHue = FirstReadingHue(session_.Readings());
        for (const std::vector<ScanReading>& tube : session_.TubeReadings())
            in.TubeFirstHue.push_back(FirstReadingHue(tube));
    }
    in.NormMinutes = NormMinutes();
    return in;
}

bool ChartWindow::OpenProtocol(const QString& path)
{
    ProtocolView view;
    try {
        view = ReadProtocolView(path);
    } catch (const ProtocolError& e) {
        ShowProblem(QString::fromUtf8(e.what()));
        return false;
    }
    ShowReadBack(view.Readings, view.Fields, ReadLightingLimit(iniPath_), view.Standard,
        view.Readings.empty() ? -1 : view.Readings.back().ElapsedMs, view.Note, false);
    return true;
}

void ChartWindow::ShowReadBack(const std::vector<ScanReading>& readings, ReadingFields fields,
    double lightingLimit, const StandardChoice& standard, int64_t endMs, const QString& note,
    bool demo)
{
    chart_.SetLightingLimit(lightingLimit);
    chart_.SetStandard(standard);
    chart_.SetTubes(0);
    chart_.Show(readings, fields);
    protocolEndMs_ = endMs;
    protocolDemo_ = demo;
    protocolFirstHue_ = fields.Hue ? FirstReadingHue(readings) : std::nullopt;
    showsProtocol_ = true;
    stale_ = true; // the session's scan is drawn again when the next one starts
    protocolNote_ = note;
    UpdateInfo();
}

void ChartWindow::SaveReport(const QString& path)
{
    SaveReportFile(ReportInputFor(session_, NormMinutes()), path);
}

void ChartWindow::OpenProtocolClick()
{
    const QString folder = session_.Description().ScanDir.isEmpty()
        ? QFileInfo(iniPath_).absolutePath()
        : session_.Description().ScanDir;
    if (const std::optional<QString> path = AskProtocolFile(this, folder, runDialog_))
        OpenProtocol(*path);
}

void ChartWindow::SaveReportClick()
{
    if (!LastScanEnded())
        return;
    const ScanDescription& d = session_.Description();
    const QString folder = d.ScanDir.isEmpty() ? QFileInfo(iniPath_).absolutePath() : d.ScanDir;
    const std::optional<QString> path = AskReportFile(this, folder, d.Start, runDialog_);
    if (!path)
        return;
    try {
        SaveReport(*path);
    } catch (const std::exception& e) {
        ShowProblem(QString::fromUtf8(e.what()));
    }
}

void ChartWindow::PrintClick()
{
    if (!LastScanEnded())
        return;
    PrintReportAsked(
        this, session_.Description().Start,
        [this] { return ReportInputFor(session_, NormMinutes()); }, runDialog_);
}

void ChartWindow::AnalyseFolderClick()
{
    analysis_->ChooseFolder();
}

void ChartWindow::AnalyseVideoClick()
{
    analysis_->ChooseVideo();
}

bool ChartWindow::StartAnalysis(const AnalysisRequest& request)
{
    return analysis_->Start(request);
}

void ChartWindow::CancelAnalysis()
{
    analysis_->Cancel();
}

void ChartWindow::AnalysisCancelled()
{
    UpdateInfo();
    Info->setText(Info->text() + QStringLiteral(" Анализ записи отменён, ничего не записано."));
}

void ChartWindow::ShowAnalysis(const AnalysisPlan& plan, const AnalysisResult& result)
{
    ShowReadBack(result.Readings, ReadingFields {}, plan.LightingLimit, plan.Standard,
        result.Readings.empty() ? -1 : result.EndElapsedMs,
        AnalysisNote(plan, result, analysis_->LastFolder()), AnalysedDemo(plan));
}

void ChartWindow::PassportClick()
{
    try {
        EditSamplePassport(iniPath_, this, runDialog_);
    } catch (const IniWriteError& e) {
        ShowProblem(QString::fromUtf8(e.what()));
    }
}

void ChartWindow::ShowProblem(const QString& text)
{
    QMessageBox::critical(this, ProgramName(), text, QMessageBox::Ok);
}
