#include "ui/ChartWindow.h"

#include "app/AppNames.h"
#include "ini/IniFile.h"
#include "platform/DurableFile.h"
#include "report/ChartLook.h"
#include "report/ScanReport.h"
#include "scan/LangeTime.h"
#include "scan/Lighting.h"
#include "scan/ProtocolFile.h"
#include "scan/ReadingsFile.h"
#include "scan/RecordFiles.h"
#include "scan/ScanIni.h"
#include "scan/StandardMatch.h"
#include "scan/TimeText.h"
#include "settings/TubeSettings.h"
#include "ui/PassportDialog.h"
#include "ui/ReportOutput.h"

#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The standard of the scan whose protocol is read back: its scan.ini section's (the folder's
// last), on only where its readings carry ΔE00.
StandardChoice ProtocolStandard(const QString& dir, const std::vector<ScanReading>& readings)
{
    StandardChoice standard;
    try {
        const std::vector<ScanIniSection> sections = ReadScanIni(dir);
        if (!sections.empty())
            standard = sections.back().Standard;
    } catch (const RecordError&) {
        // Without its description the readings still show their ΔE00 against the default.
    }
    standard.Enabled = std::any_of(readings.begin(), readings.end(),
        [](const ScanReading& r) { return r.DeltaE.has_value(); });
    return standard;
}

// The standard's match on the status line, and which end point decides.
QString StandardInfo(const ScanChart& chart, bool ended)
{
    const StandardChoice& standard = chart.Standard();
    const StandardMatch& m = chart.Match();
    if (!standard.Enabled)
        return {};
    QString text;
    if (m.Found)
        text = QStringLiteral("Совпадение с эталоном: %1, по интерполяции %2 (ΔE00 = %3).")
                   .arg(FormatTime(u"HH:mm:ss", m.ReadingMs), TenthsText(m.Tenths),
                       DeltaECommaText(m.DeltaE));
    else if (ended && m.Closest)
        text = QStringLiteral("Совпадение с эталоном не достигнуто (наименьшее ΔE00 = %1 в %2).")
                   .arg(DeltaECommaText(m.Closest->DeltaE), FormatTime(u"HH:mm:ss", m.Closest->Ms));
    else if (m.Closest)
        text = QStringLiteral("Наименьшее ΔE00 к эталону: %1 в %2.")
                   .arg(DeltaECommaText(m.Closest->DeltaE), FormatTime(u"HH:mm:ss", m.Closest->Ms));
    if (standard.Decides)
        text += QStringLiteral(" Конечную точку определяет эталон.");
    return text.trimmed();
}

const QSize kDefaultSize(640, 480);
constexpr int kMinWidth = 420;
constexpr int kGap = 8;
constexpr int kMinHueHeight = 220;
constexpr int kMinLevelHeight = 200;

QMargins FrameMargins(const QWidget* w)
{
    const QRect frame = w->frameGeometry();
    const QRect inner = w->geometry();
    return { inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
        frame.bottom() - inner.bottom() };
}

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

ChartPlace PlaceBeside(const QRect& main, const QMargins& frame, const QRect& avail, QSize wanted,
    const std::optional<QRect>& saved, int minWidth)
{
    const int sides = frame.left() + frame.right();
    ChartPlace place;
    place.Inner = wanted.boundedTo(
        QSize(avail.width() - sides, avail.height() - frame.top() - frame.bottom()));
    const auto outer = [&] { return place.Inner.grownBy(frame); };
    const bool keep = saved && avail.contains(QRect(saved->topLeft(), outer()));
    const auto kept = [&] {
        place.How = ChartPlacement::Saved;
        place.FrameTopLeft = saved->topLeft();
        return place;
    };
    if (keep && !QRect(saved->topLeft(), outer()).intersects(main))
        return kept();
    const int rightRoom = avail.right() - main.right() - kGap;
    const int leftRoom = main.left() - kGap - avail.left();
    const int top
        = std::max(avail.top(), std::min(main.top(), avail.bottom() + 1 - outer().height()));
    if (rightRoom < outer().width() && leftRoom < outer().width()) {
        // Narrower, on the side with more room, rather than over the main window.
        const int width = std::max(rightRoom, leftRoom) - sides;
        // Where no spot is clear of the main window, the operator's own spot wins.
        if (width < minWidth && keep)
            return kept();
        if (width < minWidth) {
            // At the edge, over the main window by as little as the narrowest chart needs.
            place.Inner.setWidth(std::min(minWidth, avail.width() - sides));
            place.How = ChartPlacement::Edge;
            place.FrameTopLeft
                = { rightRoom >= leftRoom ? avail.right() + 1 - outer().width() : avail.left(),
                      top };
            return place;
        }
        place.Inner.setWidth(width);
    }
    if (rightRoom >= outer().width()) {
        place.How = ChartPlacement::Right;
        place.FrameTopLeft = { main.right() + 1 + kGap, top };
    } else {
        place.How = ChartPlacement::Left;
        place.FrameTopLeft = { main.left() - kGap - outer().width(), top };
    }
    return place;
}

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

    OpenButton = new QPushButton(QStringLiteral("Открыть протокол..."), this);
    AnalyseButton = new QPushButton(QStringLiteral("Анализ записи..."), this);
    AnalyseButton->setToolTip(
        QStringLiteral("Измерить заново папку сканирования или видеозапись пробирки"));
    auto* analyseMenu = new QMenu(AnalyseButton);
    analyseMenu->addAction(
        QStringLiteral("Папка сканирования..."), this, [this] { AnalyseFolderClick(); });
    analyseMenu->addAction(QStringLiteral("Видеофайл..."), this, [this] { AnalyseVideoClick(); });
    AnalyseButton->setMenu(analyseMenu);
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
    Progress = new QProgressBar(this);
    Progress->setRange(0, 1000);
    Progress->setFormat(QStringLiteral("Анализ записи: %p %"));
    CancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    Progress->hide();
    CancelButton->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(OpenButton);
    buttons->addWidget(SaveButton);
    buttons->addWidget(PrintButton);
    buttons->addStretch(1);
    auto* traces = new QHBoxLayout;
    traces->addWidget(new QLabel(QStringLiteral("Показывать:"), this));
    traces->addWidget(Channels);
    traces->addWidget(References);
    traces->addWidget(NormalisedHue);
    traces->addStretch(1);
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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(buttons);
    // The analysis and its progress on a line of their own, which keeps the window narrow
    // enough to open beside the main window.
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
    layout->addLayout(analysis);
    layout->addLayout(traces);
    layout->addLayout(video);
    layout->addWidget(View, 3);
    layout->addWidget(LevelView, 2);
    layout->addWidget(Info);
    auto* files = new QHBoxLayout;
    files->addWidget(Files, 1);
    files->addWidget(OpenFolderLink);
    files->addWidget(OpenReportLink);
    files->addWidget(CloseCompareLink);
    layout->addLayout(files);

    chart_.ShowChannels(settings_.Channels);
    chart_.ShowReferences(settings_.References);
    chart_.ShowNormalisedHue(settings_.NormalisedHue);
    LevelView->setVisible(chart_.LevelShown());
    chart_.SetNorm(settings_.NormMinutes);

    connect(OpenButton, &QPushButton::clicked, this, [this] { OpenProtocolClick(); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveReportClick(); });
    connect(PrintButton, &QPushButton::clicked, this, [this] { PrintClick(); });
    connect(PassportButton, &QPushButton::clicked, this, [this] { PassportClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelAnalysis(); });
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
    connect(&analysis_, &AnalysisRunner::Progress, Progress, &QProgressBar::setValue);
    connect(&analysis_, &AnalysisRunner::Finished, this, [this] { AnalysisDone(); });
    if (main_)
        main_->installEventFilter(this);
    UpdateInfo();
    UpdateButtons();
}

ChartWindow::~ChartWindow() = default;

void ChartWindow::Open()
{
    if (!isVisible()) {
        Place();
        show();
        Remember(true);
    } else {
        placement_ = ChartPlacement::Kept;
    }
    raise();
}

void ChartWindow::Place()
{
    if (!main_) {
        resize(settings_.Geometry ? settings_.Geometry->size() : kDefaultSize);
        placement_ = ChartPlacement::WindowManager;
        return;
    }
    const QScreen* screen = main_->screen();
    const QRect main = main_->frameGeometry();
    const QRect avail = screen ? screen->availableGeometry() : main;
    const ChartPlace place = PlaceBeside(main, FrameMargins(main_), avail,
        settings_.Geometry ? settings_.Geometry->size() : kDefaultSize, settings_.Geometry,
        std::max(kMinWidth, minimumSizeHint().width()));
    resize(place.Inner);
    if (place.How != ChartPlacement::WindowManager)
        move(place.FrameTopLeft);
    placement_ = place.How;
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
        text += QStringLiteral(" Отчёт: %1.").arg(QFileInfo(reportPath_).fileName());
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
    if (analysis_.Running())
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
    // Once the light has changed, its largest ΔE00 may grow with every reading.
    if (reading.LangeNow || chart_.Lighting().Changed || chart_.Match().Found != matched)
        UpdateInfo();
}

void ChartWindow::TubeReadingTaken(int tube, const ScanReading& reading)
{
    // Tube 1's reading of the same tick came first and left the chart current or stale.
    if (showsProtocol_ || stale_ || !isVisible())
        return;
    chart_.AddTube(tube, reading);
    if (reading.LangeNow)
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
    AnalyseButton->setEnabled(!session_.Running() && !analysis_.Running());
    SaveButton->setEnabled(LastScanEnded());
    PrintButton->setEnabled(LastScanEnded());
}

void ChartWindow::UpdateInfo()
{
    // A compare draws no level chart of its own.
    LevelView->setVisible(chart_.LevelShown() && !chart_.Comparing());
    CloseCompareLink->setVisible(chart_.Comparing());
    QStringList parts;
    if (!notice_.isEmpty())
        parts << notice_;
    if (chart_.Comparing()) {
        parts << QStringLiteral("Сравнение сканирований журнала: %1.")
                     .arg(chart_.ComparedSeries().size());
        Info->setText(parts.join(u' '));
        UpdateFiles();
        return;
    }
    // The verdict stands on the readings: the last one's time, none without one.
    bool ended = false;
    std::optional<int64_t> lastTenths;
    if (showsProtocol_) {
        parts << protocolNote_;
        ended = true;
        if (protocolEndMs_ >= 0)
            lastTenths = MsToTenths(protocolEndMs_);
    } else if (session_.Description().Start.isValid()) {
        const ScanDescription& d = session_.Description();
        QString scan = QStringLiteral("Сканирование от %1")
                           .arg(FormatTime(u"HH:mm:ss", d.Start.time().msecsSinceStartOfDay()));
        if (!d.Note.isEmpty())
            scan += QStringLiteral(" («%1»)").arg(d.Note);
        if (session_.Running()) {
            scan += QStringLiteral(" идёт.");
            if (!session_.RecordProblem().isEmpty())
                scan += QStringLiteral(" Записи не сохраняются: %1.").arg(session_.RecordProblem());
        } else {
            ended = true;
            lastTenths = LastReadingTenths(session_.Readings());
            scan += QStringLiteral(": %1, продолжительность %2.")
                        .arg(ScanEndText(session_.EndedBy(), d),
                            TenthsText(MsToTenths(session_.EndElapsedMs())));
        }
        parts << scan;
        for (const ControlChange& c : session_.ControlChanges())
            parts << QStringLiteral("Камера изменила настройку «%1» во время сканирования: %2 → %3 "
                                    "(%4).")
                         .arg(c.Title)
                         .arg(c.From)
                         .arg(c.To)
                         .arg(FormatTime(u"HH:mm:ss", c.ElapsedMs));
    } else {
        parts << QStringLiteral("Сканирований ещё не было.");
    }
    if (const QString light = LightingNotice(chart_.Lighting()); !light.isEmpty())
        parts << light + u'.';
    const LangeTime& lange = chart_.Lange();
    if (lange.Found)
        parts << QStringLiteral("Точка Ланга: %1, по интерполяции %2.")
                     .arg(FormatTime(u"HH:mm:ss", lange.ReadingMs), TenthsText(lange.Tenths));
    else if (ended)
        parts << QString::fromUtf8(kLangeNotReached) + u'.';
    if (const QString standard = StandardInfo(chart_, ended); !standard.isEmpty())
        parts << standard;
    if (NormMinutes() > 0 && (lange.Found || ended))
        parts << QStringLiteral("Норма %1 мин: %2.")
                     .arg(NormMinutes())
                     .arg(NormVerdictText(JudgeNorm(NormMinutes(), lange, lastTenths,
                         !showsProtocol_ && session_.Description().Demo)));
    // Each further tube's finding after tube 1's.
    for (int n = 2; n <= chart_.FurtherTubes() + 1; ++n) {
        const LangeTime& found = chart_.TubeLange(n);
        if (found.Found)
            parts << QStringLiteral("%1: Время Ланга %2.")
                         .arg(TubeName(n), FormatTime(u"HH:mm:ss", found.ReadingMs));
        else if (ended)
            parts << QStringLiteral("%1: %2.").arg(
                TubeName(n), QString::fromUtf8(kLangeNotReached));
    }
    Info->setText(parts.join(u' '));
    UpdateFiles();
}

bool ChartWindow::OpenProtocol(const QString& path)
{
    ProtocolContents p;
    try {
        p = LoadProtocol(path);
    } catch (const ProtocolError& e) {
        ShowProblem(QString::fromUtf8(e.what()));
        return false;
    }
    // The last scan with its own columns: a later scan in the folder may have others.
    const RecordChoices columns = p.ScanColumns.empty() ? p.Columns : p.ScanColumns.back();
    ReadingFields fields;
    fields.Hue = HueKnownFrom(columns);
    fields.R = columns.IsSaveR;
    fields.G = columns.IsSaveG;
    fields.B = columns.IsSaveB;
    fields.References = false;
    std::vector<ScanReading> readings
        = p.Scans.empty() ? std::vector<ScanReading> {} : p.Scans.back();
    // readings.csv beside it holds the same readings to the millisecond and the hue to a
    // fraction, so the scan shows the Lange time it showed live.
    if (const auto full
        = ReadingsOfProtocolScan(QFileInfo(path).absolutePath(), readings, columns)) {
        readings = *full;
        fields.Hue = fields.R = fields.G = fields.B = fields.References = true;
    }
    chart_.SetLightingLimit(ReadLightingLimit(iniPath_));
    chart_.SetStandard(ProtocolStandard(QFileInfo(path).absolutePath(), readings));
    chart_.SetTubes(0);
    chart_.Show(readings, fields);
    protocolEndMs_ = readings.empty() ? -1 : readings.back().ElapsedMs;
    showsProtocol_ = true;
    stale_ = true; // the session's scan is drawn again when the next one starts
    protocolNote_ = QStringLiteral("Протокол %1").arg(QDir::toNativeSeparators(path));
    if (!p.Note.isEmpty())
        protocolNote_ += QStringLiteral(" («%1»)").arg(p.Note);
    if (p.Scans.size() > 1)
        protocolNote_ += QStringLiteral(", последнее из %1 сканирований").arg(p.Scans.size());
    if (!fields.Hue)
        protocolNote_ += QStringLiteral(", без оттенка (нет Hue360 и R, G, B)");
    if (p.SkippedRows > 0)
        protocolNote_ += QStringLiteral(", строк не по заголовку: %1").arg(p.SkippedRows);
    protocolNote_ += u'.';
    UpdateInfo();
    return true;
}

void ChartWindow::SaveReport(const QString& path)
{
    const QByteArray pdf = ReportPdf(ReportInputFor(session_, NormMinutes()));
    try {
        DurableFile::Replace(path, pdf);
    } catch (const FileFailure& failure) {
        throw RecordError(QStringLiteral("Не удалось записать отчёт"), path, failure.Cause());
    }
}

void ChartWindow::OpenProtocolClick()
{
    const QString folder = session_.Description().ScanDir.isEmpty()
        ? QFileInfo(iniPath_).absolutePath()
        : session_.Description().ScanDir;
    QFileDialog dialog(this, QStringLiteral("Открыть протокол"), folder,
        QStringLiteral("Протокол сканирования (*.csv);;Все файлы (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (runDialog_(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    OpenProtocol(dialog.selectedFiles().front());
}

void ChartWindow::SaveReportClick()
{
    if (!LastScanEnded())
        return;
    const ScanDescription& d = session_.Description();
    const QString folder = d.ScanDir.isEmpty() ? QFileInfo(iniPath_).absolutePath() : d.ScanDir;
    QFileDialog dialog(
        this, QStringLiteral("Сохранить отчёт"), folder, QStringLiteral("Отчёт PDF (*.pdf)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(ReportFileName(d.Start));
    if (runDialog_(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    try {
        SaveReport(dialog.selectedFiles().front());
    } catch (const std::exception& e) {
        ShowProblem(QString::fromUtf8(e.what()));
    }
}

void ChartWindow::PrintClick()
{
    if (!LastScanEnded())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // The print dialog proposes the document's name as the file to print to, ".pdf" added.
    printer.setDocName(QFileInfo(ReportFileName(session_.Description().Start)).completeBaseName());
    QPrintDialog dialog(&printer, this);
    if (runDialog_(dialog) != QDialog::Accepted)
        return;
    PrintReport(ReportInputFor(session_, NormMinutes()), printer);
}

void ChartWindow::AnalyseFolderClick()
{
    if (session_.Running() || analysis_.Running())
        return;
    QFileDialog dialog(
        this, QStringLiteral("Папка сканирования для анализа"), QFileInfo(iniPath_).absolutePath());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (runDialog_(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString folder = dialog.selectedFiles().front();
    // The photos' own folder stands for the scan folder that holds it.
    const QFileInfo chosen(folder);
    if (chosen.fileName().compare(QStringLiteral("photos"), Qt::CaseInsensitive) == 0
        && !QFileInfo::exists(folder + QStringLiteral("/photos")))
        folder = chosen.absolutePath();
    AnalysisRequest request;
    request.Path = folder;
    // A folder from before scan.ini was written is read with the markers on the screen.
    if (!QFileInfo::exists(folder + QStringLiteral("/scan.ini")) && analysisDefaults_)
        request.Markers = analysisDefaults_().Markers;
    StartAnalysis(request);
}

void ChartWindow::AnalyseVideoClick()
{
    if (session_.Running() || analysis_.Running())
        return;
    QFileDialog dialog(this, QStringLiteral("Видеозапись для анализа"),
        QFileInfo(iniPath_).absolutePath(),
        QStringLiteral("Видео (*.mkv *.mp4 *.webm *.avi *.mov);;Все файлы (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (runDialog_(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    AnalysisRequest request;
    request.Path = dialog.selectedFiles().front();
    const AnalysisDefaults defaults = analysisDefaults_ ? analysisDefaults_() : AnalysisDefaults {};
    if (analysisDefaults_)
        request.Markers = defaults.Markers;
    request.PeriodSeconds = defaults.PeriodSeconds;
    request.Standard = defaults.Standard;
    StartAnalysis(request);
}

bool ChartWindow::StartAnalysis(const AnalysisRequest& request)
{
    if (analysis_.Running())
        return false;
    analysisFolder_.clear();
    analysis_.Start(request);
    Progress->setValue(0);
    Progress->show();
    CancelButton->setEnabled(true);
    CancelButton->show();
    UpdateButtons();
    return true;
}

void ChartWindow::CancelAnalysis()
{
    if (!analysis_.Running())
        return;
    analysis_.Cancel();
    CancelButton->setEnabled(false);
}

void ChartWindow::AnalysisDone()
{
    Progress->hide();
    CancelButton->hide();
    UpdateButtons();
    if (!analysis_.Error().isEmpty()) {
        ShowProblem(analysis_.Error());
    } else if (analysis_.Cancelled()) {
        // A cancel that came after the last reading still writes nothing.
        UpdateInfo();
        Info->setText(Info->text() + QStringLiteral(" Анализ записи отменён, ничего не записано."));
    } else {
        try {
            analysisFolder_
                = WriteAnalysisOutput(analysis_.Plan(), analysis_.Result(), analysis_.Started());
        } catch (const std::exception& e) {
            ShowProblem(QString::fromUtf8(e.what()));
        }
        if (!analysisFolder_.isEmpty())
            Q_EMIT AnalysisWritten(
                analysis_.Plan(), analysis_.Result(), analysis_.Started(), analysisFolder_);
        ShowAnalysis(analysis_.Plan(), analysis_.Result());
    }
    Q_EMIT AnalysisEnded();
}

void ChartWindow::ShowAnalysis(const AnalysisPlan& plan, const AnalysisResult& result)
{
    chart_.SetLightingLimit(plan.LightingLimit);
    chart_.SetStandard(plan.Standard);
    chart_.SetTubes(0);
    chart_.Show(result.Readings);
    protocolEndMs_ = result.Readings.empty() ? -1 : result.EndElapsedMs;
    showsProtocol_ = true;
    stale_ = true; // the session's scan is drawn again when the next one starts
    protocolNote_ = QStringLiteral("Анализ записи %1").arg(QDir::toNativeSeparators(plan.Path));
    if (!plan.ScanNote.isEmpty())
        protocolNote_ += QStringLiteral(" («%1»)").arg(plan.ScanNote);
    protocolNote_ += QStringLiteral(": отсчётов %1").arg(result.Readings.size());
    if (plan.Is == AnalysisPlan::Kind::Video)
        protocolNote_ += QStringLiteral(" через %1 с").arg(plan.PeriodSeconds);
    if (result.Damaged)
        protocolNote_ += QStringLiteral(", ") + AnalysisDamageLine(result);
    if (!analysisFolder_.isEmpty())
        protocolNote_
            += QStringLiteral(", результаты в %1").arg(QDir::toNativeSeparators(analysisFolder_));
    protocolNote_ += u'.';
    UpdateInfo();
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

StatusLink::StatusLink(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette link = palette();
    link.setColor(QPalette::WindowText, link.color(QPalette::Link));
    setPalette(link);
    setCursor(Qt::PointingHandCursor);
    // Room for the ink beyond the advance widths, and a little air to the window's edge.
    setFixedWidth(fontMetrics().horizontalAdvance(text) + 8);
    setAlignment(Qt::AlignCenter);
}

void StatusLink::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT Activated();
}
