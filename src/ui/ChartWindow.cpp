/*
 * Shows a scan as it runs, a protocol or analysis read back, or a comparison of scans, with the
 * choices, status and files around it. Session signals feed the chart while it is visible and
 * current; otherwise stale_ marks it as behind, and showEvent draws it anew from the session.
 * showsProtocol_ keeps live readings off a picture that is not the session's. UpdateInfo refreshes
 * the status, the legend and the file line after a change. The choices write themselves to the
 * ini, and are connected only after they were given their stored values.
 */
#include "ui/ChartWindow.h"

#include "app/AppNames.h"
#include "ini/IniFile.h"
#include "report/ChartLook.h"
#include "report/ScanReport.h"
#include "scan/LangeTime.h"
#include "scan/ScanResult.h"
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
#include <QResizeEvent>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScrollArea>
#include <QShortcut>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr char kNormTip[] = "Норма времени Ланга для заключения отчёта; 0 — нет нормы";

constexpr int kMinHueHeight = 220;
constexpr int kMinLevelHeight = 200;

// The evidence video's disk per minute, estimated: jpegenc at its default quality 85 gives
// about 0.15 bytes a pixel for a camera's picture of a tube, and the recorder keeps at most
// five frames a second.
constexpr double kVideoBytesPerPixel = 0.15;
constexpr int kVideoFramesPerSecond = 5;
const QSize kAssumedCameraSize(640, 480);

// Pixels × bytes a pixel × frames a second × 60, in millions of bytes. At 640×480 that is 307200 ×
// 0.15 × 5 × 60 = 13.8 million, shown as 14, since a decimal is given only below 10. An empty
// frame takes the assumed size and the text says so.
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

// The status box holds this many lines; more scroll.
constexpr int kInfoLines = 3;
// A wheel's notch zooms by this much.
constexpr double kWheelZoom = 1.25;
// A drag shorter than this is a click, not a rectangle.
constexpr int kLeastDrag = 6;

QString StrokeOf(Qt::PenStyle style)
{
    switch (style) {
    case Qt::SolidLine:
        return QStringLiteral("━━");
    case Qt::DashLine:
        return QStringLiteral("╍╍");
    default:
        return QStringLiteral("┉┉");
    }
}

} // namespace

// A spin box that judges its text as a whole. With a noneText the range starts one below first,
// and Qt shows that minimum as the special text: for the norm the first number is 1, and 0 reads
// "нет". Without it the minimum is first itself.
WholeNumberBox::WholeNumberBox(int first, int last, const QString& noneText, QWidget* parent)
    : QSpinBox(parent)
    , first_(first)
    , last_(last)
{
    setRange(noneText.isEmpty() ? first : first - 1, last);
    setSpecialValueText(noneText);
    // The value is the edit's whole text, taken when the edit ends: "1441" is not 144 first.
    setKeyboardTracking(false);
}

// The single rule for what counts as a value, used by validate, valueFromText and Check. The
// suffix may be typed or left out, and the special text gives the minimum. For the norm "15 мин"
// and "15" both give 15 and "нет" gives 0, while a typed "0" is refused, as it lies below first_.
std::optional<int> WholeNumberBox::Parse(const QString& text) const
{
    QString t = text.trimmed();
    const QString suffix = this->suffix().trimmed();
    if (!suffix.isEmpty() && t.endsWith(suffix))
        t = t.chopped(suffix.size()).trimmed();
    if (!specialValueText().isEmpty() && t.compare(specialValueText(), Qt::CaseInsensitive) == 0)
        return minimum();
    // Digits alone: "0,4" is not four minutes.
    if (t.isEmpty() || t.size() > 9)
        return std::nullopt;
    for (QChar c : t)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    // At most nine digits are left here, so the number fits an int and the conversion cannot
    // overflow.
    const int n = t.toInt();
    if (n < first_ || n > last_)
        return std::nullopt;
    return n;
}

QValidator::State WholeNumberBox::validate(QString& text, int&) const
{
    // Whatever is typed stays to be seen, and judged when the edit ends.
    return Parse(text) ? QValidator::Acceptable : QValidator::Intermediate;
}

// Text that does not parse leaves the current value, so it is not reported as a change.
int WholeNumberBox::valueFromText(const QString& text) const
{
    return Parse(text).value_or(value());
}

// Check comes before the base class, which ends the edit when the focus leaves: by then a refused
// entry has been replaced by the previous value and Refused has been emitted.
void WholeNumberBox::focusOutEvent(QFocusEvent* event)
{
    Check();
    QSpinBox::focusOutEvent(event);
}

void WholeNumberBox::keyPressEvent(QKeyEvent* event)
{
    // Enter ends an edit without moving the focus, so it needs the same check.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        Check();
    QSpinBox::keyPressEvent(event);
}

// Puts the last good value back and reports the refused text without its suffix. With 15 in the
// box, "abc мин" becomes "15 мин" and Refused carries "abc".
void WholeNumberBox::Check()
{
    const QString typed = lineEdit()->text();
    if (Parse(typed))
        return;
    // The previous value back in the box before anyone reads it.
    lineEdit()->setText(value() == minimum() && !specialValueText().isEmpty()
            ? specialValueText()
            : prefix() + textFromValue(value()) + suffix());
    QString said = typed.trimmed();
    if (!suffix().trimmed().isEmpty() && said.endsWith(suffix().trimmed()))
        said = said.chopped(suffix().trimmed().size()).trimmed();
    Q_EMIT Refused(said);
}

// Builds the controls first and then the lines that arrange them. The order matters: MakeButtons
// creates the analysis panel that MakeStatus asks for the progress bar, the line methods expect
// their widgets to exist, and NextScanLine connects to the session before ConnectSession does.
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
    layout->addWidget(InputError);
    layout->addWidget(View, 3);
    layout->addWidget(LevelView, 2);
    layout->addWidget(Legend);
    layout->addWidget(InfoArea);
    layout->addLayout(FilesLine());

    chart_.ShowChannels(settings_.Channels);
    chart_.ShowReferences(settings_.References);
    chart_.ShowNormalisedHue(settings_.NormalisedHue);
    chart_.ShowTemperature(settings_.Temperature);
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
    // The panel makes its button here, at its place in the focus order; its progress controls
    // follow in MakeStatus.
    analysis_ = std::make_unique<AnalysisPanel>(this, session_, iniPath_, runDialog_);
    AnalyseButton = analysis_->Button;
    SaveButton = new QPushButton(QStringLiteral("Сохранить отчёт..."), this);
    PrintButton = new QPushButton(QStringLiteral("Печать..."), this);
    PassportButton = new QPushButton(QStringLiteral("Сведения о пробе..."), this);
    PassportButton->setToolTip(QStringLiteral("Шифр, партия, оператор, температура пробы; "
                                              "сканирование берёт их при старте"));
    ThermometerButton = new QPushButton(QStringLiteral("Термометр..."), this);
    ThermometerButton->setToolTip(QStringLiteral("Термометр пробы: источник, адрес, формат и "
                                                 "температура сейчас"));
    // A little air around the texts, which the style's own size leaves touching the frame.
    for (QPushButton* b :
        { OpenButton, AnalyseButton, SaveButton, PrintButton, PassportButton, ThermometerButton })
        b->setMinimumWidth(b->sizeHint().width() + 16);
    SaveButton->setToolTip(QStringLiteral("Отчёт последнего завершённого сканирования"));
    PrintButton->setToolTip(SaveButton->toolTip());
    connect(OpenButton, &QPushButton::clicked, this, [this] { OpenProtocolClick(); });
    connect(SaveButton, &QPushButton::clicked, this, [this] { SaveReportClick(); });
    connect(PrintButton, &QPushButton::clicked, this, [this] { PrintClick(); });
    connect(PassportButton, &QPushButton::clicked, this, [this] { PassportClick(); });
    connect(
        ThermometerButton, &QPushButton::clicked, this, [this] { Q_EMIT ThermometerClicked(); });
}

// Gives each box its stored value before ConnectChoices runs. Connected earlier, setValue and
// setChecked could write the settings straight back to the ini.
void ChartWindow::MakeChoices()
{
    Norm = new WholeNumberBox(1, ChartSettings::kMaxNorm, QStringLiteral("нет"), this);
    Norm->setSuffix(QStringLiteral(" мин"));
    Norm->setToolTip(QString::fromUtf8(kNormTip));
    Norm->setValue(settings_.NormMinutes);
    Channels = new QCheckBox(QStringLiteral("R, G, B"), this);
    Channels->setChecked(settings_.Channels);
    References = new QCheckBox(QStringLiteral("Белый и чёрный эталоны"), this);
    References->setChecked(settings_.References);
    NormalisedHue = new QCheckBox(QString::fromUtf8(ChartNames::kNormalisedHue), this);
    NormalisedHue->setChecked(settings_.NormalisedHue);
    Temperature = new QCheckBox(QString::fromUtf8(ChartNames::kTemperature), this);
    Temperature->setChecked(settings_.Temperature);
    Temperature->setToolTip(
        QStringLiteral("Температура пробы по термометру, на нижнем графике со своей осью справа"));
    NormalisedHue->setToolTip(QStringLiteral(
        "Оттенок пробы, исправленный по белому и чёрному эталонам: (проба − чёрный) / (белый − "
        "чёрный)"));
    StandardBox = new QCheckBox(QStringLiteral("Эталон"), this);
    StandardBox->setObjectName(QStringLiteral("standardTube"));
    StandardBox->setChecked(ReadStandardChoice(iniPath_).Enabled);
    StandardBox->setToolTip(QStringLiteral("Пробирка с эталонным раствором под меткой «Э»: "
                                           "совпадение пробы с ней, со следующего сканирования"));
    // No special text here: a scan has at least one sample, so the lowest value is 1.
    TubeCount = new WholeNumberBox(1, kMaxTubes, {}, this);
    TubeCount->setObjectName(QStringLiteral("tubeCount"));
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
    // Mouse and wheel events arrive at the viewport rather than at the view, so that is where the
    // filter has to sit.
    for (QChartView* view : { View, LevelView })
        view->viewport()->installEventFilter(this);
    // One band serves both charts; ChartEvent moves it to the viewport where a drag begins.
    rubberBand_ = new QRubberBand(QRubberBand::Rectangle, View);
    Legend = new QLabel(this);
    Legend->setObjectName(QStringLiteral("chartLegend"));
    Legend->setWordWrap(true);
    Legend->setTextFormat(Qt::RichText);
    ZoomResetButton = new QPushButton(QStringLiteral("Весь график"), this);
    ZoomResetButton->setToolTip(QStringLiteral(
        "Колесо мыши — масштаб, рамка левой кнопкой — увеличить, средняя кнопка или Shift с "
        "левой — сдвиг; 0 — весь график"));
    ZoomResetButton->setEnabled(false);
}

void ChartWindow::MakeStatus()
{
    // Made without a parent, because setWidget below hands it to the scroll area.
    Info = new QLabel;
    Info->setWordWrap(true);
    Info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A long status scrolls in its own few lines rather than taking the plot's height.
    InfoArea = new QScrollArea(this);
    InfoArea->setObjectName(QStringLiteral("chartStatus"));
    InfoArea->setWidget(Info);
    InfoArea->setWidgetResizable(true);
    InfoArea->setFrameShape(QFrame::NoFrame);
    InfoArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lines of text times the line spacing and a pixel more: a spacing of 17 gives 17 × 3 + 1 =
    // 52.
    InfoArea->setFixedHeight(Info->fontMetrics().lineSpacing() * kInfoLines + 1);
    InputError = new QLabel(this);
    InputError->setObjectName(QStringLiteral("inputError"));
    InputError->setWordWrap(true);
    InputError->setStyleSheet(QStringLiteral("color: #b00000"));
    InputError->hide();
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
    connect(
        folderLink, &StatusLink::Activated, this, [this] { OpenWithDesktop(ShownFolder(), true); });
    connect(reportLink, &StatusLink::Activated, this, [this] {
        if (!reportPath_.isEmpty())
            OpenWithDesktop(reportPath_, false);
    });
    // The progress controls are made here and the window's own pointers are set to them, so that
    // AnalysisLine can place them.
    analysis_->MakeProgress();
    Progress = analysis_->Progress;
    CancelButton = analysis_->CancelButton;
    // A cancelled run brings Cancelled and then Ended. A finished one brings Written, if its
    // folder was written, then Analysed and Ended. An error brings Ended alone.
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
    buttons->addWidget(ThermometerButton);
    buttons->addStretch(1);
    buttons->addWidget(ZoomResetButton);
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
    // Reads the frame size when it is called, so the estimate is worked out again at a scan's
    // start and end, when the description may have changed.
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
    // Here rather than among the traces, whose line has no room left in a narrow window.
    video->addWidget(Temperature);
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

// Each choice is stored in the ini as soon as it is made, and the chart follows at once where the
// choice concerns the present picture. A failed write is caught inside the slot and shown, since
// an exception must not leave a Qt slot.
void ChartWindow::ConnectChoices()
{
    connect(Norm, &WholeNumberBox::Refused, this, [this](const QString& typed) {
        Refuse(QStringLiteral("Норма — целое число минут от 1 до %1 или «нет»; «%2» не принято.")
                   .arg(ChartSettings::kMaxNorm)
                   .arg(typed.trimmed()));
    });
    connect(TubeCount, &WholeNumberBox::Refused, this, [this](const QString& typed) {
        Refuse(QStringLiteral("Число проб — целое от 1 до %1; «%2» не принято.")
                   .arg(kMaxTubes)
                   .arg(typed.trimmed()));
    });
    // The casts give the list one element type. A new value taken by either box hides the message
    // about a refused one.
    for (QSpinBox* box : { static_cast<QSpinBox*>(Norm), static_cast<QSpinBox*>(TubeCount) })
        connect(box, &QSpinBox::valueChanged, InputError, &QLabel::hide);
    connect(&chart_, &ScanChart::ZoomChanged, this,
        [this] { ZoomResetButton->setEnabled(chart_.Zoomed()); });
    connect(ZoomResetButton, &QPushButton::clicked, this, [this] { chart_.ResetZoom(); });
    auto* reset = new QShortcut(QKeySequence(Qt::Key_0), this);
    connect(reset, &QShortcut::activated, this, [this] { chart_.ResetZoom(); });
    // Also reached through SetNormMinutes and ApplyPassportNorm, since both set the box. The
    // status is rebuilt because StatusInput passes the norm on to the sample results.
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
        // The lower chart is shown while it has something to draw, but a comparison keeps it
        // hidden whatever the boxes say.
        LevelView->setVisible(chart_.LevelShown() && !chart_.Comparing());
        UpdateLegend();
        Remember(isVisible());
    });
    connect(References, &QCheckBox::toggled, this, [this](bool on) {
        settings_.References = on;
        chart_.ShowReferences(on);
        LevelView->setVisible(chart_.LevelShown() && !chart_.Comparing());
        UpdateLegend();
        Remember(isVisible());
    });
    connect(NormalisedHue, &QCheckBox::toggled, this, [this](bool on) {
        settings_.NormalisedHue = on;
        chart_.ShowNormalisedHue(on);
        UpdateLegend();
        try {
            WriteNormalisedHue(iniPath_, on);
        } catch (const IniWriteError& e) {
            ShowProblem(QString::fromUtf8(e.what()));
        }
    });
    connect(Temperature, &QCheckBox::toggled, this, [this](bool on) {
        settings_.Temperature = on;
        chart_.ShowTemperature(on);
        LevelView->setVisible(chart_.LevelShown() && !chart_.Comparing());
        UpdateLegend();
        try {
            WriteTemperatureShown(iniPath_, on);
        } catch (const IniWriteError& e) {
            ShowProblem(QString::fromUtf8(e.what()));
        }
    });
    // The chart itself is left alone: the choice counts from the next scan, and ScanStarted then
    // passes the session's standard to it.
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
    // The number of tubes is fixed for the length of a scan, so the box is locked until it ends.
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
    connect(&session_, &ScanSession::VisualMatchNoted, this, [this] {
        // A chart behind the session takes them when it is drawn anew.
        if (!showsProtocol_ && !stale_ && !chart_.Comparing())
            chart_.SetVisualMatches(session_.Description().Visual);
    });
}

ChartWindow::~ChartWindow() = default;

// Places and sizes the window only when it comes out of hiding; one already on the screen is just
// raised, where the operator has put it. Remember follows show, because it records the place only
// of a window that is visible or has been moved.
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

// Goes through the box, so its range applies and a change runs the same steps as typing it.
void ChartWindow::SetNormMinutes(int32_t minutes)
{
    Norm->setValue(minutes);
}

// Catches up after a time hidden. Readings that arrived meanwhile were not added, ReadingTaken
// having only set stale_, so the chart is rebuilt from the session's full lists. The limit, the
// standard and the number of tubes are set before the readings. A protocol or a comparison stays
// as it is.
void ChartWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (stale_ && !showsProtocol_) {
        chart_.SetLightingLimit(session_.Description().LightingLimit);
        chart_.SetStandard(session_.Description().Standard);
        chart_.SetTubes(int(session_.Description().Tubes.size()));
        chart_.Show(session_.Readings());
        chart_.ShowTubes(session_.TubeReadings());
        chart_.SetVisualMatches(session_.Description().Visual);
        stale_ = false;
        UpdateInfo();
    }
}

void ChartWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The wrapped lines (legend, video cost) are part of the smallest height at this width, so
    // they never lie over the plot.
    const int least = std::max(minimumSizeHint().height(), heightForWidth(width()));
    // Set only on a change, since a new minimum can itself bring another resize event.
    if (least != minimumHeight())
        setMinimumHeight(least);
}

// Stores the window as closed while it is still visible, so its last place is taken along.
void ChartWindow::closeEvent(QCloseEvent* event)
{
    Remember(false);
    event->accept();
}

// Watches three objects: the two chart viewports, whose events stop here once ChartEvent has used
// them, and the main window, whose events are looked at but passed on.
bool ChartWindow::eventFilter(QObject* watched, QEvent* event)
{
    for (QChartView* view : { View, LevelView })
        if (view && watched == view->viewport() && ChartEvent(view, event))
            return true;
    if (watched == main_) {
        // Only the program's own first show counts: a spontaneous one comes from the window
        // system, as when a minimised window returns, and restored_ lets this happen once.
        if (event->type() == QEvent::Show && !restored_ && !event->spontaneous()) {
            restored_ = true;
            // After the main window has taken its place on the screen.
            if (settings_.Open)
                QTimer::singleShot(0, this, [this] {
                    // Asked again, as the main window may have been hidden or closed before the
                    // timer ran.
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

// The wheel zooms about the pointer (the time alone on the levels' chart), a rectangle dragged
// with the left button zooms to it, the middle button or Shift with the left pans.
bool ChartWindow::ChartEvent(QChartView* view, QEvent* event)
{
    // Returns true when the event was used. A press stores the view, the starting point and the
    // mode in dragView_, dragFrom_ and panning_; moves and the release are followed only for the
    // view that got the press, and the release clears dragView_.
    QChart* chart = view->chart();
    // From viewport pixels through the scene and the chart item to values on the axes.
    const auto valueAt = [view, chart](QPoint pos) {
        return chart->mapToValue(chart->mapFromScene(view->mapToScene(pos)));
    };
    const bool hue = view == View;
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Qt gives 120 units for a usual notch. One notch forward gives a factor of 1.25, two
        // 1.25² = 1.5625, one back 0.8, and a fine wheel's 60 units about 1.12.
        const double notches = wheel->angleDelta().y() / 120.0;
        if (notches == 0)
            return false;
        chart_.ZoomAt(valueAt(wheel->position().toPoint()), std::pow(kWheelZoom, notches), !hue);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool pan = mouse->button() == Qt::MiddleButton
            || (mouse->button() == Qt::LeftButton && mouse->modifiers() & Qt::ShiftModifier);
        if (!pan && mouse->button() != Qt::LeftButton)
            return false;
        dragView_ = view;
        dragFrom_ = mouse->position().toPoint();
        panning_ = pan;
        if (!pan) {
            // Given to this viewport so that its geometry and the mouse positions share one
            // origin. setParent hides a widget, hence the show after it.
            rubberBand_->setParent(view->viewport());
            rubberBand_->setGeometry(QRect(dragFrom_, QSize()));
            rubberBand_->show();
        }
        return true;
    }
    case QEvent::MouseMove: {
        if (dragView_ != view)
            return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (panning_) {
            // The step in axis values since the last move, old position minus new: a drag from 10
            // to 12 gives −2.
            const QPointF shift = valueAt(dragFrom_) - valueAt(at);
            chart_.Pan(shift.x(), hue ? shift.y() : 0);
            // The pan has changed which value lies under a pixel, so the next move is measured
            // from here.
            dragFrom_ = at;
        } else {
            rubberBand_->setGeometry(QRect(dragFrom_, at).normalized());
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (dragView_ != view)
            return false;
        dragView_ = nullptr;
        rubberBand_->hide();
        const QRect drawn
            = QRect(dragFrom_, static_cast<QMouseEvent*>(event)->position().toPoint()).normalized();
        // A small slip of the hand during a click stays under six pixels and zooms nothing. The
        // hue chart needs both sides that long; the levels' chart zooms along the time only, so
        // the width alone counts there.
        if (!panning_ && drawn.width() >= kLeastDrag && (drawn.height() >= kLeastDrag || !hue)) {
            const QPointF a = valueAt(drawn.topLeft());
            const QPointF b = valueAt(drawn.bottomRight());
            // Pixels grow downwards and values upwards, so the rectangle's bottom gives the span's
            // lower end and b.y() comes first. The levels' chart passes nullopt for the vertical
            // span.
            chart_.ZoomTo({ a.x(), b.x() },
                hue && drawn.height() >= kLeastDrag ? std::optional(AxisSpan { b.y(), a.y() })
                                                    : std::nullopt);
        }
        return true;
    }
    default:
        return false;
    }
}

void ChartWindow::Refuse(const QString& text)
{
    InputError->setText(text);
    InputError->show();
}

// Stores the state for the next start. The open flag is passed in, because at closing the window
// is still visible but has to count as closed.
void ChartWindow::Remember(bool open)
{
    settings_.Open = open;
    // A window never shown nor moved has no real place yet, so the stored one is kept. pos()
    // counts the frame and size() does not, which is the form PlaceBeside expects in saved.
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
    // With an empty ScanDir the session has no folder to show, and the ini's folder takes its
    // place.
    return scanDir.isEmpty() ? QFileInfo(iniPath_).absolutePath() : scanDir;
}

void ChartWindow::UpdateFiles()
{
    const QString scanDir = session_.Description().ScanDir;
    QString text = scanDir.isEmpty()
        ? QStringLiteral("Папка данных: %1.").arg(QDir::toNativeSeparators(ShownFolder()))
        : QStringLiteral("Папка сканирования: %1.").arg(QDir::toNativeSeparators(scanDir));
    // Looked up on the disk at each update, so the link goes away if the report has been moved or
    // deleted.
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
    // Kept apart from the status text, since UpdateInfo rebuilds that from scratch; the next
    // scan's start clears it.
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

// Draws the session's scan again from its lists, and not what was shown before the comparison,
// such as an opened protocol.
void ChartWindow::EndCompare()
{
    if (!chart_.Comparing())
        return;
    showsProtocol_ = false;
    chart_.SetTubes(int(session_.Description().Tubes.size()));
    chart_.Show(session_.Readings());
    chart_.ShowTubes(session_.TubeReadings());
    chart_.SetVisualMatches(session_.Description().Visual);
    stale_ = false;
    UpdateInfo();
}

// Gives the picture up to the new scan, whatever it showed. The chart is marked stale first; a
// visible window clears it and is current at once, a hidden one waits for showEvent. The notice,
// the report's path and a running analysis belong to the time before and are dropped.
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

// Adds one reading to the drawing, unless the picture is not the session's. A hidden or lagging
// chart gets nothing: a reading added after a gap would leave a hole, so stale_ stays set until
// the full list is drawn.
void ChartWindow::ReadingTaken(const ScanReading& reading)
{
    if (showsProtocol_)
        return;
    if (!isVisible() || stale_) {
        stale_ = true;
        return;
    }
    // Taken before Add, to see whether this very reading brought the match.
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
    // Further tubes are counted from 2 and their lists from 0: tube 3 is at index 1.
    const size_t index = size_t(tube - 2);
    // The status is rebuilt for the tube's first reading and when LangeNow is set, not at every
    // tick. The index is checked against the number of lists before it is used.
    if (reading.LangeNow
        || (index < session_.TubeReadings().size() && session_.TubeReadings()[index].size() == 1))
        UpdateInfo();
}

void ChartWindow::ScanEnded()
{
    UpdateInfo();
    UpdateButtons();
}

// A valid Start tells a session whose scan has ended from one that has not yet run any; saving and
// printing depend on it.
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

// Derives the status, the legend, the links and the lower chart's visibility afresh from the
// present state, so callers change the state first and call this last. Text set through SetInfo
// alone is lost here.
void ChartWindow::UpdateInfo()
{
    // A compare draws no level chart of its own.
    LevelView->setVisible(chart_.LevelShown() && !chart_.Comparing());
    CloseCompareLink->setVisible(chart_.Comparing());
    SetInfo(ChartStatusText(StatusInput()));
    UpdateLegend();
    UpdateFiles();
}

void ChartWindow::SetInfo(const QString& text)
{
    Info->setText(text);
    Info->setToolTip(text);
}

void ChartWindow::UpdateLegend()
{
    QStringList items;
    // The name is escaped before its spaces are made non-breaking, or the ampersands of that
    // second step would be escaped too. The plain spaces in the joint between entries are where
    // the line may break.
    for (const LegendEntry& e : chart_.Legend())
        // Spaces within an entry do not break; between entries the line wraps.
        items << QStringLiteral("<span style=\"color:%1\">%2</span>&nbsp;%3")
                     .arg(e.Colour.name(), StrokeOf(e.Style),
                         e.Name.toHtmlEscaped().replace(u' ', QStringLiteral("&nbsp;")));
    Legend->setText(items.join(QStringLiteral(" &nbsp; ")));
    Legend->setVisible(!items.isEmpty());
}

// Collects what ChartStatusText needs from the session, the chart and the protocol read back. A
// comparison needs only the notice and its number of scans, so it returns early.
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
    // Tubes are numbered from 2 here: with two further tubes n is 2 and 3.
    for (int n = 2; n <= chart_.FurtherTubes() + 1; ++n)
        in.TubeLange.push_back(chart_.TubeLange(n));
    // The first hue belongs to what is drawn: a protocol's was worked out in ShowReadBack, a
    // scan's comes from the session's readings, with one more for each further tube.
    if (showsProtocol_) {
        in.FirstHue = protocolFirstHue_;
    } else {
        in.FirstHue = FirstReadingHue(session_.Readings(), chart_.Standard());
        for (const std::vector<ScanReading>& tube : session_.TubeReadings())
            in.TubeFirstHue.push_back(FirstReadingHue(tube, chart_.Standard()));
    }
    in.NormMinutes = NormMinutes();
    if (!showsProtocol_ && !session_.Running() && session_.Description().Start.isValid()) {
        // A copy, because the norm in the box may have been changed since the scan ended and the
        // results are to follow it; the session's description stays as it was.
        ScanDescription d = session_.Description();
        d.NormMinutes = in.NormMinutes;
        if (MethodInPlay(d))
            for (const SampleResult& s :
                ScanResults(d, session_.Readings(), session_.TubeReadings()))
                in.SampleLines << SampleResultLine(s);
    }
    return in;
}

// Reads the whole file before touching the chart, so a protocol that cannot be read leaves the
// present picture in place. One without readings is shown with the end time −1.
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

// The common way in for an opened protocol and a finished analysis. The limit, the standard and
// the number of tubes are set before the readings are drawn; there are no further tubes, hence the
// 0. A first hue is looked for only if the readings have hues, and UpdateInfo comes last, after
// the protocol fields that StatusInput reads.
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
    protocolFirstHue_ = fields.Hue ? FirstReadingHue(readings, standard) : std::nullopt;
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
    // The report's input is passed as a function, so it is gathered when PrintReportAsked calls
    // for it, with the norm of that moment.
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
    // Called first, so that the sentence is added to a fresh status and a second cancel does not
    // add it twice. It stays until the next UpdateInfo.
    UpdateInfo();
    SetInfo(Info->text() + QStringLiteral(" Анализ записи отменён, ничего не записано."));
}

// Draws the analysis as a protocol read back. LastFolder already holds this run's folder, as the
// panel sets it before it emits Analysed; it is empty if nothing could be written, and the note
// then names no folder.
void ChartWindow::ShowAnalysis(const AnalysisPlan& plan, const AnalysisResult& result)
{
    ShowReadBack(result.Readings, ReadingFields {}, plan.LightingLimit, plan.Standard,
        result.Readings.empty() ? -1 : result.EndElapsedMs,
        AnalysisNote(plan, result, analysis_->LastFolder()), AnalysedDemo(plan));
}

void ChartWindow::PassportClick()
{
    try {
        if (EditSamplePassport(
                iniPath_, this, runDialog_, passportPlace_ ? passportPlace_() : PassportPlace {}))
            ApplyPassportNorm();
    } catch (const IniWriteError& e) {
        ShowProblem(QString::fromUtf8(e.what()));
    }
}

// Takes the norm that the passport's method or grade prescribes. While there is one the box is
// read-only and its tooltip names the source; otherwise the box can be edited again, has its usual
// tooltip and keeps the value it has.
void ChartWindow::ApplyPassportNorm()
{
    const SamplePassport passport = ReadSamplePassport(iniPath_);
    const std::optional<int32_t> norm
        = PassportNorm(passport, passportPlace_ ? passportPlace_().MethodsIni : QString());
    if (norm) {
        // Capped at the box's own maximum. If the value differs from the present one, setValue
        // runs the slot in ConnectChoices, which stores it and updates the chart.
        Norm->setValue(std::min(*norm, ChartSettings::kMaxNorm));
        Norm->setToolTip(passport.Grade.isEmpty()
                ? QStringLiteral("Норма задана методикой «%1»").arg(passport.Method)
                : QStringLiteral(
                    "Норма задана сортом «%1» методики «%2»; без сорта её можно ввести")
                      .arg(passport.Grade, passport.Method));
    } else {
        Norm->setToolTip(QString::fromUtf8(kNormTip));
    }
    Norm->setReadOnly(norm.has_value());
}

void ChartWindow::ShowProblem(const QString& text)
{
    QMessageBox::critical(this, ProgramName(), text, QMessageBox::Ok);
}

// The folder flag only picks the wording of the failure message; the opening is the same for both.
void ChartWindow::OpenWithDesktop(const QString& path, bool folder)
{
    if (openUrl_(QUrl::fromLocalFile(path)))
        return;
    // Qt says why only on stderr, in English; the operator needs the path to open it by hand.
    QMessageBox box(QMessageBox::Warning, ProgramName(),
        (folder ? QStringLiteral("Папку %1 не удалось открыть: в системе не нашлось программы, "
                                 "которая её покажет. Путь можно выделить и скопировать.")
                : QStringLiteral("Отчёт %1 не удалось открыть: в системе не нашлось программы, "
                                 "которая его покажет. Путь можно выделить и скопировать."))
            .arg(QStringLiteral("«%1»").arg(QDir::toNativeSeparators(path))),
        QMessageBox::Ok, this);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    runDialog_(box);
}
