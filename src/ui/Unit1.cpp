/*
 * Lays out the main window in fixed pixels and runs the camera, the preview and the colour
 * measurement behind it. Signals of its buttons, timers and markers pass through Entry, which
 * turns exceptions into messages and keeps a discarded capture window alive until the outermost
 * handler has returned. btnCamClick creates the capture window and starts two timers that re-arm
 * themselves: Timer2 refreshes the preview, Timer1 reads the colours under the markers and feeds a
 * running scan. Handlers pump messages midway, so CaptureWnd and the scan's state can change under
 * them and are looked at again afterwards. The check boxes reach the settings and the record
 * choices through one binding table.
 */
#include "ui/Unit1.h"

#include "thermometer/Thermometer.h"

#include "app/AppNames.h"
#include "app/CommandLine.h"
#include "camera/FrameTransfer.h"
#include "ini/IniFile.h"
#include "journal/JournalWriter.h"
#include "platform/Console.h"
#include "platform/StopSignals.h"
#include "scan/ScanControl.h"
#include "settings/ChartSettings.h"
#include "settings/Settings.h"
#include "settings/TubeSettings.h"
#include "ui/ChartWindow.h"
#include "ui/LiveView.h"
#include "ui/Platform.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace {

const QString CamOffText = QStringLiteral("Включить web-камеру");
const QString CamOnText = QStringLiteral("Отключить web-камеру");
const QString StartText = QString::fromUtf8(kStartCaption);

// Hands the widget back with its own type, so a control is created, named and placed in one
// expression. The position counts from the widget's parent.
template <class W> W* Named(W* widget, const char* name, int x, int y, int w, int h)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel* MakeLabel(
    QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h)
{
    auto* label = Named(new QLabel(text, parent), name, x, y, w, h);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
    int h, bool checked)
{
    auto* box = Named(new QCheckBox(text, parent), name, x, y, w, h);
    box->setChecked(checked);
    box->setCursor(Qt::PointingHandCursor);
    return box;
}

StateButton* MakeButton(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
    int h, bool enabled)
{
    auto* button = Named(new StateButton(text, parent), name, x, y, w, h);
    button->setCursor(Qt::PointingHandCursor);
    button->setEnabled(enabled);
    return button;
}

QLineEdit* MakeEdit(
    QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h)
{
    return Named(new QLineEdit(text, parent), name, x, y, w, h);
}

PictureBox* MakeSwatch(QWidget* parent, const char* name, int x, int y)
{
    auto* image = Named(new PictureBox(parent), name, x, y, 54, 46);
    image->Stretch = true;
    return image;
}

// The label is inset by 6 pixels on each side of its swatch: with the swatch at 334, 173 and 54 by
// 46 in size, the label goes to 340, 179 and is 42 by 34. Moving a swatch means moving its verdict
// too.
QLabel* MakeVerdict(QWidget* parent, const char* name, int x, int y)
{
    auto* label = Named(new QLabel(QStringLiteral("Норма"), parent), name, x, y, 42, 34);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// The object name also picks the picture: "Focus2" loads :/markers/Focus2.xpm, so a marker cannot
// be renamed without its resource. A picture that cannot be loaded gives a null QImage, not an
// error.
PictureBox* MakeMarker(QWidget* parent, const char* name, const QString& hint, int x, int y)
{
    auto* marker = Named(new PictureBox(parent), name, x, y, 16, 16);
    marker->Transparent = true;
    marker->SetPicture(QImage(QStringLiteral(":/markers/%1.xpm").arg(QString::fromLatin1(name)))
                           .convertToFormat(QImage::Format_BGR888));
    marker->setToolTip(hint);
    marker->setCursor(Qt::SizeAllCursor);
    return marker;
}

// The timer is returned stopped. Qt's default coarse timers may be some 5 percent off, 10 ms in
// 200, hence the precise type.
QTimer* MakeTimer(QObject* parent, int interval)
{
    auto* timer = new QTimer(parent);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(interval);
    return timer;
}

// Liberation Sans a little condensed: at full width some texts of the layout overrun
// their controls by a few pixels.
QFont SizedFont(int pixels)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixels);
    font.setStretch(95);
    return font;
}

// The check boxes of the layout leave 4 pixels between the box and its text.
class LayoutStyle : public QProxyStyle
{
public:
    int pixelMetric(
        PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_CheckBoxLabelSpacing)
            return 4;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// The settings group's boxes, the settings file's keys and the scan's record choices, bound
// once: loading, saving and a scan's start all go through this table.
struct BoxBinding
{
    // Pointers to members, not to objects, so the table can be constexpr and is applied to
    // whichever window, Settings or RecordChoices is at hand.
    QCheckBox* TMainForm::*Box;
    bool Settings::*Setting;
    bool RecordChoices::*Choice; // null for a box that is no record choice
};

// A box added to the settings group needs a row here to be loaded, saved and, with a Choice,
// handed to the scan. A row ties the three members together, so a mix-up in it would store one box
// under another's setting.
constexpr BoxBinding kBoxBindings[] = {
    { &TMainForm::IsSaveR, &Settings::SaveR, &RecordChoices::IsSaveR },
    { &TMainForm::IsSaveG, &Settings::SaveG, &RecordChoices::IsSaveG },
    { &TMainForm::IsSaveB, &Settings::SaveB, &RecordChoices::IsSaveB },
    { &TMainForm::IsSaveH360, &Settings::SaveH360, &RecordChoices::IsSaveH360 },
    { &TMainForm::IsSaveH255, &Settings::SaveH255, &RecordChoices::IsSaveH255 },
    { &TMainForm::IsSaveRG, &Settings::SaveRG, &RecordChoices::IsSaveRG },
    { &TMainForm::IsSaveColor, &Settings::SaveColor, &RecordChoices::IsSaveColor },
    { &TMainForm::IsSaveFoto, &Settings::SaveFoto, &RecordChoices::IsSaveFoto },
    { &TMainForm::IsStopOnTime, &Settings::StopOnTime, nullptr },
    { &TMainForm::IsStopOnLange, &Settings::StopOnLange, nullptr },
};

// Runs its action when the scope ends, however it ends.
template <class F> class Finally
{
public:
    explicit Finally(F action)
        : action_(std::move(action))
    {
    }
    // Runs during stack unwinding as well. Destructors are noexcept by default, so an exception
    // that leaves the action ends the program.
    ~Finally() { action_(); }
    // A copy would run the action a second time.
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;

private:
    F action_;
};

} // namespace

// The order of the steps counts: the style and the tab order need the controls to exist, and
// Connect needs the timers and markers that BuildControls makes. The note, the boxes and the times
// get their saved values only at the first show, through FormShow.
TMainForm::TMainForm(const QString& appDir, QWidget* parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , AppDir(appDir)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Фотоколориметр (версия для разработки и тестирования)"));
    setFont(SizedFont(11));
    setFixedSize(520, 451);
    BuildSettingsGroup();
    BuildControls();
    // QWidget::setStyle takes no ownership, so the window is made the style's parent and frees it.
    // One instance serves the check boxes that exist by now; one made later has to be given the
    // style itself.
    auto* style = new LayoutStyle;
    style->setParent(this);
    for (QCheckBox* box : findChildren<QCheckBox*>())
        box->setStyle(style);
    BuildTabOrder();
    Connect();
    BuildChart();
    BuildWorkKeys(this);
    // The hooks capture the window and look at its state when called, not now. That is why the
    // temperature hook can be set before BuildThermometer has run.
    Scan.SetHooks({ [this](const QString& text) { ShowError(text); },
        [this](const QString& text) { ShowErrorLater(text); }, &TMainForm::StartEvidenceVideo,
        VersionText(),
        [this](const QString& text, const QString& cause) { ShowErrorLater(text, cause); },
        [this] { return TemperatureNow(); } });
    BuildThermometer();
    Scan.SetControlHold([this] { return StartControlHold(); });
}

TMainForm::~TMainForm() = default;

// The texts, ticks and times given here stand until LoadSettings replaces them at the first show.
// Positions count from the group's corner at 8, 8, so IsSaveR at 170, 33 lies at 178, 41 in the
// window.
void TMainForm::BuildSettingsGroup()
{
    GB1 = Named(new QGroupBox(this), "GB1", 8, 8, 504, 120);
    QWidget* g = GB1;
    Label1 = MakeLabel(g, "Label1", QStringLiteral("Примечание: "), 8, 9, 69, 13);
    ePS = MakeEdit(g, "ePS", QStringLiteral("Проверка качества спирта"), 83, 6, 411, 21);
    // No longer than the settings file gives back, so a note is never cut behind one's back.
    ePS->setMaxLength(2047);
    Label12
        = MakeLabel(g, "Label12", QStringLiteral("Сохранять в лог-файл данные:"), 8, 34, 155, 13);
    IsSaveR = MakeCheck(g, "IsSaveR", QStringLiteral("R"), 170, 33, 29, 17, true);
    IsSaveG = MakeCheck(g, "IsSaveG", QStringLiteral("G"), 210, 33, 29, 17, true);
    IsSaveB = MakeCheck(g, "IsSaveB", QStringLiteral("B"), 249, 33, 28, 17, true);
    IsSaveH255 = MakeCheck(g, "IsSaveH255", QStringLiteral("Hue 255"), 291, 33, 60, 17, false);
    IsSaveH360 = MakeCheck(g, "IsSaveH360", QStringLiteral("Hue 360"), 367, 33, 65, 17, true);
    IsSaveRG = MakeCheck(g, "IsSaveRG", QStringLiteral("(R-G)/B"), 439, 33, 58, 17, true);
    IsSaveColor = MakeCheck(g, "IsSaveColor",
        QStringLiteral("Сохранять изображения распознанных цветов"), 8, 53, 258, 17, true);
    IsSaveFoto = MakeCheck(g, "IsSaveFoto", QStringLiteral("Сохранять изображения полного кадра"),
        274, 53, 223, 17, false);
    IsSaveFoto->setToolTip(QStringLiteral("Сохранять фотографии полного кадра на диск"));
    Label2 = MakeLabel(g, "Label2",
        QStringLiteral("Проводить анализ полученного изображения с web-камеры через каждые "), 8,
        75, 384, 13);
    eTime = MakeEdit(g, "eTime", QStringLiteral("5"), 395, 72, 60, 21);
    // The spin buttons touch the right edge of their edit: 395 + 60 = 455 here, 215 + 27 = 242 for
    // the minutes. A wider edit needs its buttons moved by as much.
    UpDown1 = Named(new SpinButtons(g, eTime, 1, 60, 5), "UpDown1", 455, 72, 16, 21);
    Label3 = MakeLabel(g, "Label3", QStringLiteral("сек."), 473, 75, 21, 13);
    IsStopOnTime = MakeCheck(g, "IsStopOnTime", QStringLiteral("Останавливать сканирование через"),
        8, 94, 205, 17, true);
    eMinutes = MakeEdit(g, "eMinutes", QStringLiteral("30"), 215, 92, 27, 21);
    UpDown2 = Named(new SpinButtons(g, eMinutes, 1, 59, 30), "UpDown2", 242, 92, 16, 21);
    Label8 = MakeLabel(g, "Label8", QStringLiteral("мин."), 261, 95, 23, 13);
    IsStopOnLange = MakeCheck(g, "IsStopOnLange", QStringLiteral("Так же останавливать при +Ланга"),
        300, 94, 197, 17, false);
}

void TMainForm::BuildControls()
{
    btnCam = MakeButton(this, "btnCam", CamOffText, 8, 131, 157, 25, true);
    // Disabled, like the format and start buttons, until btnCamClick has switched the camera on.
    btnOptions
        = MakeButton(this, "btnOptions", QStringLiteral("Опции..."), 171, 132, 61, 25, false);
    btnFormat = MakeButton(this, "btnFormat", QStringLiteral("Формат..."), 238, 132, 61, 25, false);
    btnStart = MakeButton(this, "btnStart", StartText, 334, 132, 178, 25, false);
    Label9 = MakeLabel(this, "Label9", QStringLiteral("Проба"), 345, 159, 32, 13);
    Label10 = MakeLabel(this, "Label10", QStringLiteral("Серый"), 407, 159, 33, 13);
    Label11 = MakeLabel(this, "Label11", QStringLiteral("Черный"), 464, 159, 40, 13);

    // The panel is two pixels larger each way than the preview, which leaves room for the
    // one-pixel frame round a picture of exactly 320 by 240. The markers are children of the panel
    // too, not of the picture.
    Panel1 = Named(new QFrame(this), "Panel1", 8, 162, 322, 242);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Image2 = Named(new PictureBox(Panel1), "Image2", 1, 1, 320, 240);
    Image2->Stretch = true;
    // Created after the preview, so they lie above it.
    FocusW = MakeMarker(Panel1, "FocusW", QStringLiteral("Точка для белого"), 120, 80);
    Focus = MakeMarker(Panel1, "Focus", QStringLiteral("Точка взятия пробы"), 152, 112);
    FocusB = MakeMarker(Panel1, "FocusB", QStringLiteral("Точка для черного"), 184, 80);
    // A marker is 16 pixels square, so its corner is held to 0..304 across and 0..224 down: a
    // stored Left of 400 becomes 304.
    const StandardChoice standard = ReadStandardChoice(ChartIniPath());
    // As the tubes' below: a place typed in still lies over the picture.
    StandardMarker = MakeMarker(Panel1, "FocusS", QStringLiteral("Точка эталона"),
        std::clamp(standard.Marker.Left, 0, Image2->width() - 16),
        std::clamp(standard.Marker.Top, 0, Image2->height() - 16));
    // The marker is made even when the standard is off, so Connect and FocusMouseUp can use its
    // pointer unchecked; the setting decides only whether it shows.
    StandardMarker->setVisible(standard.Enabled);
    const TubeSettings tubes = ReadTubeSettings(ChartIniPath());
    // Tube numbers start at 2 because the first sample has Focus as its marker. Tube n therefore
    // sits at index n - 2: tube 2 is element 0 and is named "Focus2".
    for (int n = 2; n <= kMaxTubes; ++n) {
        // A place kept from a larger preview, or typed in, still lies over the picture.
        const MarkerPos at = tubes.Tubes[size_t(n - 2)].Marker;
        const QByteArray name = "Focus" + QByteArray::number(n);
        TubeMarkerImages[size_t(n - 2)] = MakeMarker(Panel1, name.constData(),
            QStringLiteral("Точка пробы %1").arg(n), std::clamp(at.Left, 0, Image2->width() - 16),
            std::clamp(at.Top, 0, Image2->height() - 16));
    }
    ShowTubeMarkers(tubes.Count);

    img = MakeSwatch(this, "img", 334, 173);
    imgW = MakeSwatch(this, "imgW", 396, 173);
    imgB = MakeSwatch(this, "imgB", 458, 173);
    // Created after the swatches and without a background, so the text lies on the colour.
    L = MakeVerdict(this, "L", 340, 179);
    Lw = MakeVerdict(this, "Lw", 402, 179);
    Lb = MakeVerdict(this, "Lb", 464, 179);
    QPalette white = Lb->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    Lb->setPalette(white);

    Label4 = MakeLabel(this, "Label4", QStringLiteral("Time"), 355, 223, 23, 13);
    Label5 = MakeLabel(this, "Label5", QStringLiteral("R"), 405, 223, 8, 13);
    Label6 = MakeLabel(this, "Label6", QStringLiteral("G"), 435, 223, 8, 13);
    Label7 = MakeLabel(this, "Label7", QStringLiteral("B"), 466, 223, 7, 13);
    Memo1 = Named(new QPlainTextEdit(this), "Memo1", 334, 236, 178, 167);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab goes on along the window's tab order instead of into the log.
    Memo1->setTabChangesFocus(true);

    T1 = MakeLabel(this, "T1", QStringLiteral("Время старта: 00:00:00"), 8, 410, 143, 16);
    T2 = MakeLabel(this, "T2", QStringLiteral("Затрачено времени: 00:00:00"), 171, 410, 186, 16);
    T3 = MakeLabel(this, "T3", QStringLiteral("Время Ланга: 00:00:00"), 375, 410, 137, 16);
    for (QLabel* clock : { T1, T2, T3 })
        clock->setFont(SizedFont(13));

    // There is no layout to place the bar, so it is put at the bottom by hand: 432 + 19 = 451, the
    // fixed height of the window.
    StatusBar1 = Named(new QStatusBar(this), "StatusBar1", 0, 432, 520, 19);
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->addWidget(
        new QLabel(QStringLiteral("Фотоколориметр для теста Ланга"), StatusBar1), 1);

    // None of the timers runs yet. Timer1's 200 ms gives way to MonitorInterval before its first
    // start, and Timer2's 66 ms allows at most about 15 previews a second, fewer because it
    // restarts only after its work.
    Timer1 = MakeTimer(this, 200);
    Timer2 = MakeTimer(this, 66);
    Timer3 = MakeTimer(this, 1000);
}

void TMainForm::BuildTabOrder()
{
    // Settings group first, then the window's own controls; the spin buttons take no focus.
    QWidget* const order[] = { ePS, IsSaveR, IsSaveG, IsSaveB, IsSaveH255, IsSaveH360, IsSaveRG,
        IsSaveColor, IsSaveFoto, eTime, IsStopOnTime, eMinutes, IsStopOnLange, btnCam, btnStart,
        Memo1, btnOptions, btnFormat };
    // The 18 controls take 17 links, made from front to back: setTabOrder puts the second widget
    // right after the first, so links made out of order would undo one another.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TMainForm::Connect()
{
    // Makes a slot out of a handler's member pointer. The call goes through Entry because an
    // exception must not escape from a slot into Qt's event loop. The slot takes no arguments, so
    // the bool that clicked sends is dropped.
    const auto entry = [this](void (TMainForm::*handler)()) {
        return [this, handler] { Entry([this, handler] { (this->*handler)(); }); };
    };
    connect(btnCam, &QPushButton::clicked, this, entry(&TMainForm::btnCamClick));
    connect(btnOptions, &QPushButton::clicked, this, entry(&TMainForm::btnOptionsClick));
    connect(btnFormat, &QPushButton::clicked, this, entry(&TMainForm::btnFormatClick));
    connect(btnStart, &QPushButton::clicked, this, entry(&TMainForm::btnStartClick));
    connect(Timer1, &QTimer::timeout, this, entry(&TMainForm::Timer1Timer));
    connect(Timer2, &QTimer::timeout, this, entry(&TMainForm::Timer2Timer));
    connect(Timer3, &QTimer::timeout, this, entry(&TMainForm::Timer3Timer));
    // All markers share the same three handlers, which tell them apart by the sender. A new kind
    // of marker has to join this list or it cannot be dragged.
    std::vector<PictureBox*> markers { Focus, FocusW, FocusB, StandardMarker };
    markers.insert(markers.end(), TubeMarkerImages.begin(), TubeMarkerImages.end());
    for (PictureBox* marker : markers) {
        connect(marker, &PictureBox::MouseDown, this,
            [this](PictureBox* s, Qt::MouseButton b, int x, int y) {
                Entry([=, this] { FocusMouseDown(s, b, x, y); });
            });
        connect(marker, &PictureBox::MouseMove, this,
            [this](PictureBox* s, int x, int y) { Entry([=, this] { FocusMouseMove(s, x, y); }); });
        connect(marker, &PictureBox::MouseUp, this,
            [this](PictureBox* s, Qt::MouseButton b, int x, int y) {
                Entry([=, this] { FocusMouseUp(s, b, x, y); });
            });
    }
    ePS->installEventFilter(this);
    eTime->installEventFilter(this);
    eMinutes->installEventFilter(this);
    Memo1->installEventFilter(this);
}

// Sees the events of the four widgets registered in Connect before they do. Returning true
// swallows the event, which happens only for a work key over text; the focus branches do their
// work and let the event go on.
bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // Left unanswered, the work key goes to its shortcut instead of the text field.
    if (event->type() == QEvent::ShortcutOverride && WorkKeyOverText(watched, event))
        return true;
    // Switching to another program leaves the note with ActiveWindowFocusReason, so
    // noteKeepsCaret_ becomes true and coming back selects nothing. Leaving by Tab sets it to
    // false, so tabbing in again selects the whole note.
    if (watched == ePS && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const bool windowOrMenu
            = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
        if (event->type() == QEvent::FocusOut)
            noteKeepsCaret_ = windowOrMenu;
        // Entered from the keyboard or as the window's first focus, typing replaces the note;
        // a click places the caret, and coming back from another window keeps it.
        else if (reason != Qt::MouseFocusReason && !(windowOrMenu && noteKeepsCaret_))
            ePS->selectAll();
    }
    if (event->type() == QEvent::FocusOut && (watched == eTime || watched == eMinutes)) {
        // Leaving the edit, not the window losing activation or a menu opening over it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            Entry([this, watched] { watched == eTime ? eTimeExit() : eMinutesExit(); });
    }
    return QWidget::eventFilter(watched, event);
}

// Parks the focus on the window when the focused control is disabled, and lets the next Tab go on
// from that control's place. For example, btnCam disables itself when clicked: the window takes
// the focus, and Tab then starts from btnCam and reaches btnStart if that is enabled by then.
bool TMainForm::focusNextPrevChild(bool next)
{
    QWidget* const focused = focusWidget();
    // Called for a focused control being disabled: Qt would pass its focus on to the next
    // control, often the log, where the operator's next keys would land.
    if (focused && focused != this && !focused->isEnabled()) {
        resumeFocusAt_ = focused;
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (focused == this && resumeFocusAt_) {
        // The focus chain is a ring, so the walk ends when it comes back to its start. It passes
        // over the window itself, widgets of other windows, and controls that are hidden, disabled
        // or not reached by Tab. If none is left, Qt's own rule decides.
        for (QWidget* w = resumeFocusAt_;;) {
            w = next ? w->nextInFocusChain() : w->previousInFocusChain();
            if (!w || w == resumeFocusAt_)
                break;
            if (w != this && isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled()
                && w->isVisibleTo(this)) {
                w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
    }
    return QWidget::focusNextPrevChild(next);
}

bool TMainForm::event(QEvent* event)
{
    // A dialog closes only when the operator answers it, so the operator is here.
    if (event->type() == QEvent::WindowUnblocked && isVisible() && !isMinimized())
        activateWindow();
    return QWidget::event(event);
}

// Spontaneous show events come from the window system, such as on restoring a minimised window.
// Together with firstShown_ they are kept from running FormShow again, which would overwrite the
// operator's edits with the saved settings.
void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (firstShown_ || event->spontaneous())
        return;
    firstShown_ = true;
    // On an available area of 1920 by 1040 the centres are 959, 519 and 259, 225, so the window
    // moves to 700, 294.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    // A program started from the keyboard is typed into at once.
    activateWindow();
    Entry([this] { FormShow(); });
}

// Any outcome but Yes keeps the window open while the scan still runs. FormClose goes through
// Entry, so an error in it is reported and the window closes all the same.
void TMainForm::closeEvent(QCloseEvent* event)
{
    // Closing mid-scan asks first; a shutdown request has ended the scan before it closes.
    if (Scan.Scanning()) {
        QMessageBox box(QMessageBox::Question, ProgramName(),
            QStringLiteral("Идёт сканирование. Закончить его и закрыть программу?"),
            QMessageBox::Yes | QMessageBox::No, this);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
        box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
        box.setDefaultButton(QMessageBox::No);
        RunDialog(box);
        // The scan may have ended while the question stood (its time ran out, a shutdown).
        if (Scan.Scanning() && box.clickedButton() != box.button(QMessageBox::Yes)) {
            event->ignore();
            return;
        }
    }
    Entry([this] { FormClose(); });
    event->accept();
}

// Handlers nest, because a handler that pumps messages can let another signal in. entryDepth_
// counts them, and it drops only after the catch blocks, so a message box shown from there still
// counts as inside.
void TMainForm::Entry(const std::function<void()>& handler)
{
    ++entryDepth_;
    try {
        handler();
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(QStringLiteral("Непредвиденная ошибка"));
    }
    // Suppose Timer1Timer pumps at depth 1 and btnCamClick runs inside it at depth 2 and discards
    // the capture window. The inner return leaves depth 1 and keeps the object, which the outer
    // handler may still be using; only the return to 0 frees it.
    if (--entryDepth_ == 0)
        retired_.clear();
}

// Picks one of three ways: the console when the program is ending quietly, a notice that does not
// block while a scan or a measuring tick is under way, and otherwise a modal box that holds the
// caller until it is answered.
void TMainForm::ShowError(const QString& text)
{
    if (endingQuietly_) {
        SayOnTheWayOut(text);
        return;
    }
    // A modal box's own event loop would run the ticks' pumps without their restart.
    if (Scan.Scanning() || measuringDepth_ > 0) {
        ShowNotice(text);
        return;
    }
    QMessageBox::critical(this, ProgramName(), text, QMessageBox::Ok);
}

// The console gets each text; exitErrors_ collects it only while collectExitErrors_ is set.
void TMainForm::SayOnTheWayOut(const QString& text)
{
    WriteConsole(stderr, CommandMessage(text));
    if (collectExitErrors_)
        exitErrors_ << text.trimmed();
}

// Reports on a later turn of the event loop, so the caller finishes its own work first. With the
// window as the timer's context, a report still waiting when the window is destroyed is dropped.
void TMainForm::ShowErrorLater(const QString& text, const QString& cause)
{
    if (endingQuietly_) {
        SayOnTheWayOut(text);
        return;
    }
    QTimer::singleShot(0, this, [this, text, cause] {
        // Tested a second time because the program may have begun to end between the request and
        // this call.
        if (endingQuietly_)
            WriteConsole(stderr, CommandMessage(text));
        else
            ShowNotice(text, cause);
    });
}

// Shows a box without waiting for its answer, and at most one for a given cause at a time. Once
// that box is closed, the same cause can be reported again.
void TMainForm::ShowNotice(const QString& text, const QString& cause)
{
    static const char* const kCause = "noticeCause";
    // Without a cause the text itself is the key. Two differently worded messages with the same
    // cause therefore share one box, which keeps the first wording.
    const QString key = cause.isEmpty() ? text : cause;
    for (QMessageBox* open : OpenNotices())
        if (open->property(kCause).toString() == key)
            return;
    // Boxes delete themselves on closing, which turns their QPointer null; those entries are
    // dropped here so that the list does not grow with each notice.
    notices_.erase(std::remove_if(notices_.begin(), notices_.end(),
                       [](const QPointer<QMessageBox>& b) { return b.isNull(); }),
        notices_.end());
    auto* box = new QMessageBox(QMessageBox::Critical, ProgramName(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setProperty(kCause, key);
    notices_.emplace_back(box);
    box->show();
}

// A box set to delete on close lives on, hidden, until the event loop deletes it. Testing the
// pointer alone would count it as open, hence isVisible as well.
std::vector<QMessageBox*> TMainForm::OpenNotices() const
{
    std::vector<QMessageBox*> open;
    for (const QPointer<QMessageBox>& box : notices_)
        if (box && box->isVisible())
            open.push_back(box);
    return open;
}

void TMainForm::ShowInformation(const QString& text)
{
    QMessageBox::information(this, QString::fromUtf8(kInfoCaption), text, QMessageBox::Ok);
}

void TMainForm::FormShow()
{
    LoadSettings();
}

// The scan is ended while the capture window still exists, and only then is the camera
// disconnected. Without a capture window there is nothing more to do.
void TMainForm::FormClose()
{
    // Closing the window ends a scan as switching the camera off would.
    if (Scan.Scanning())
        EndScan(ScanEnd::CameraOff);
    if (!CaptureWnd)
        return;
    Timer1->stop();
    // Stopping the timer is not enough: closing may happen inside a pump of Timer1Timer, whose
    // last step would start it again unless this flag is set.
    TimerHold = true;
    CaptureWnd->DisconnectDriver();
    DestroyCaptureWindow();
}

// CaptureWnd must not be null here. Moving it out first makes it null at once, so handlers further
// up the stack see that the window is gone.
void TMainForm::DestroyCaptureWindow()
{
    std::unique_ptr<CaptureWindow> window = std::move(CaptureWnd);
    window->hide();
    // With a handler still running, the object is kept for Entry to free; otherwise it is
    // destroyed on leaving this function.
    if (entryDepth_ > 0)
        retired_.push_back(std::move(window));
}

// Switches the camera on or off, depending on its state at the click. Both branches pump messages
// between their steps.
void TMainForm::btnCamClick()
{
    // Keeps a second click from being handled during the pumps below; each branch enables the
    // button again through its Finally, even after an exception.
    btnCam->setEnabled(false);
    if (!CameraOn()) {
        const Finally enableCam([this] { btnCam->setEnabled(true); });
        ProcessMessages();
        CaptureWnd = CreateCaptureWindow(QStringLiteral("My Own Capture Window"), Panel1, 0, 0,
            Panel1->width(), Panel1->height(), 0, CameraIniPath());
        // Each message goes to the window as it is then: a pump may have closed it.
        if (CaptureWnd)
            CaptureWnd->ConnectDriver(0);
        ProcessMessages();
        if (CaptureWnd)
            CaptureWnd->DisconnectDriver();
        ProcessMessages();
        if (CaptureWnd) {
            CaptureWnd->ConnectDriver(0);
            ProcessMessages();
            if (CaptureWnd)
                CaptureWnd->SetScale(true);
            ProcessMessages();
        }
        // The camera counts as on even if no capture window came about. Timer2Timer then says so
        // in the preview, and the next click takes the switching-off branch.
        SetCameraState(CameraState::On);
        btnCam->setText(CamOnText);
        btnStart->setEnabled(true);
        btnOptions->setEnabled(true);
        btnFormat->setEnabled(true);
        // Has to be cleared before Timer1 starts, or the first tick would be the last: Timer1Timer
        // does not re-arm while the flag is set.
        TimerHold = false;
        Engine.Restart();
        Timer2->start();
        Timer1->setInterval(MonitorInterval);
        Timer1->start();
        return;
    }
    // Runs last, after an exception too, and brings the controls back to their state without a
    // camera. The exchange takes the reason left in pendingEnd_ and puts CameraOff back, so a
    // reason serves for one ending only.
    const Finally reset([this] {
        if (Scan.Scanning())
            EndScan(std::exchange(pendingEnd_, ScanEnd::CameraOff));
        btnCam->setEnabled(true);
        btnOptions->setEnabled(false);
        btnFormat->setEnabled(false);
        SetScanPhase(ScanController::State::Idle);
        btnStart->setText(StartText);
        btnStart->setEnabled(false);
        GB1->setEnabled(true);
    });
    ProcessMessages();
    if (CaptureWnd) {
        Timer1->stop();
        TimerHold = true;
        CaptureWnd->DisconnectDriver();
        DestroyCaptureWindow();
    }
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();
    SetCameraState(CameraState::Off);
    btnCam->setText(CamOffText);
}

void TMainForm::SetScanPhase(ScanController::State phase)
{
    Scan.SetPhase(phase);
    ShowStates();
}

void TMainForm::SetCameraState(CameraState state)
{
    camera_ = state;
    ShowStates();
}

// Derives the buttons' tags and the link's visibility from the camera and scan states. Changes go
// through SetCameraState or SetScanPhase so that the display follows.
void TMainForm::ShowStates()
{
    btnCam->Tag = CameraOn() ? 1 : 0;
    btnStart->Tag = Scan.Scanning() ? 1 : 0;
    // A stamp serves the next scan: while one runs, its messages have the link's room.
    if (ReagentLink)
        ReagentLink->setVisible(!Scan.Scanning());
}

void TMainForm::btnOptionsClick()
{
    if (CaptureWnd)
        CaptureWnd->ShowSourceDialog();
}

void TMainForm::btnFormatClick()
{
    if (CaptureWnd)
        CaptureWnd->ShowFormatDialog();
}

// One measuring tick: reads the colours, shows them and, while scanning, passes them on. The timer
// is stopped first, so the pumps cannot start a second tick inside this one, and is re-armed at
// the end. measuringDepth_ stays raised throughout, which makes ShowError use notices that do not
// block.
void TMainForm::Timer1Timer()
{
    Timer1->stop();
    ++measuringDepth_;
    const Finally measured([this] { --measuringDepth_; });
    bool LangeNow = false;
    const uint32_t tickStart = TickCount();
    PatchReading reading;
    reading.Failed = false;
    const uint64_t scanStarts = Scan.Starts();
    int64_t Elapsed = TakeElapsed();
    ProcessMessages();
    // A scan started in that pump makes this its first tick: its time counts from that start.
    if (Scan.Starts() != scanStarts)
        Elapsed = TakeElapsed();
    if (CaptureWnd) {
        FrameSource& source = FrameSourceOverride ? *FrameSourceOverride : CaptureWnd->Driver();
        VideoTap tapped(source, Scan);
        // ReadPatches, SmoothSample, FillPatches.
        ColorTriple sampleRead;
        Engine.Read(tapped, Markers(), Image2->size(), reading, &sampleRead, Tubes());
        if (!reading.Failed) {
            ShowSwatches(reading);
            SetVerdicts(reading);
        } else if (CaptureWnd && CaptureWnd->Connected() && !CaptureWnd->FrameProblem().isEmpty()) {
            // The last verdicts would pass for the light of now.
            for (QLabel* verdict : { L, Lw, Lb })
                verdict->setText(QStringLiteral("нет кадров"));
        }
        // After a failed reading the longer interval is put aside in SavedInterval and the camera
        // is tried again at MonitorInterval. The comparison keeps a second failure in a row from
        // overwriting SavedInterval with MonitorInterval itself.
        if (reading.Failed && Timer1->interval() > MonitorInterval) {
            SavedInterval = Timer1->interval();
            Timer1->setInterval(MonitorInterval);
        }
        // When ScanningTickSteps returns true the tick ends at once, without the pump and without
        // restarting Timer1 here; measuringDepth_ is still lowered by its guard.
        if (Scan.Scanning() && !reading.Failed
            && ScanningTickSteps(reading, sampleRead, Elapsed, LangeNow))
            return;
    }
    // Copied out because the next line resets the reading, and FirstTickRetime needs the result
    // after the pump.
    const bool failed = reading.Failed;
    reading = PatchReading {}; // the tick's bitmaps go before the pump
    ProcessMessages();
    FirstTickRetime(tickStart, failed);
    // Tested after the last pump, in which the camera may have been switched off.
    if (!TimerHold)
        Timer1->start();
}

// The sample is always drawn, white and black only where their swatches are not hidden.
// isVisibleTo asks about the swatch within the window, so the answer holds even while the window
// itself is not shown.
void TMainForm::ShowSwatches(const PatchReading& reading)
{
    img->SetPicture(reading.SamplePatch.scaled(img->size()));
    if (imgW->isVisibleTo(this))
        imgW->SetPicture(reading.WhitePatch.scaled(imgW->size()));
    if (imgB->isVisibleTo(this))
        imgB->SetPicture(reading.BlackPatch.scaled(imgB->size()));
}

void TMainForm::SetVerdicts(const PatchReading& reading)
{
    const Verdicts v = ReadingEngine::VerdictsOf(reading);
    L->setText(v.Sample);
    Lw->setText(v.White);
    Lb->setText(v.Black);
}

// Gives the top left corners of the markers, not their centres, in the order Focus, FocusW,
// FocusB.
MarkerSet TMainForm::Markers() const
{
    return { { Focus->x(), Focus->y() }, { FocusW->x(), FocusW->y() },
        { FocusB->x(), FocusB->y() } };
}

TubeMarkers TMainForm::Tubes() const
{
    // Read only while scanning: the standard where it is on, and the scan's further samples
    // where their markers lie now, as the sample's is read.
    TubeMarkers tubes;
    if (!Scan.Scanning())
        return tubes;
    const ScanDescription& d = Scan.Session().Description();
    if (d.Standard.Enabled)
        tubes.Standard = MarkerPos { StandardMarker->x(), StandardMarker->y() };
    // The running scan's description sets the number of samples, not TubeCount. Its element 0
    // pairs with TubeMarkerImages[0], the marker of tube 2.
    for (size_t i = 0; i < d.Tubes.size() && i < TubeMarkerImages.size(); ++i)
        tubes.Samples.push_back({ TubeMarkerImages[i]->x(), TubeMarkerImages[i]->y() });
    return tubes;
}

// Rows with a null Choice, the two stop conditions, are passed over: a null member pointer must
// not be applied.
RecordChoices TMainForm::RecordBoxes() const
{
    RecordChoices c;
    for (const BoxBinding& b : kBoxBindings)
        if (b.Choice)
            c.*b.Choice = (this->*b.Box)->isChecked();
    return c;
}

// One preview tick: fetches a frame, draws it and offers it to the scan, or writes into the
// preview why there is none.
void TMainForm::Timer2Timer()
{
    Timer2->stop();
    GrabFrame(CaptureWnd.get());
    ProcessMessages();
    // Taken afresh after the pump, which may have removed the window; a pointer kept from before
    // it could dangle.
    CaptureWindow* window = CaptureWnd.get();
    if (window && window->Connected()) {
        // Only what the preview shows is converted, into the picture it showed last.
        HeldFrame frame;
        if (FetchFrame(window, frame, true)) {
            QImage picture = Image2->TakePicture();
            frame.ReadScaled(Image2->size(), picture);
            Image2->SetPicture(picture);
            Scan.OfferFrame(frame);
        }
        // A source that sends nothing is said in words: in place of a picture it never
        // sent, over the last one it sent.
        const QString stalled = window->FrameProblem();
        if (!window->Driver().HasFrame() && !stalled.isEmpty())
            Image2->SetMessage(stalled);
        else
            Image2->SetNotice(stalled);
    } else if (window) {
        Image2->SetMessage(window->Problem());
    } else if (CameraOn()) {
        Image2->SetMessage(QStringLiteral("Окно захвата видео не создано"));
    }
    ProcessMessages();
    // Re-arms only while the camera is on, so switching it off during the pump above ends the
    // preview.
    if (CameraOn())
        Timer2->start();
}

// Writes back the number that SaveSettings will store, so the edit does not go on showing text
// that differs from it.
void TMainForm::eTimeExit()
{
    eTime->setText(QString::number(UpDown1->Position()));
}

void TMainForm::eMinutesExit()
{
    eMinutes->setText(QString::number(UpDown2->Position()));
}

// Remembers where inside the marker it was grabbed, so the marker does not jump to the pointer.
// Pressing another button gives up the drag.
void TMainForm::FocusMouseDown(PictureBox*, Qt::MouseButton Button, int X, int Y)
{
    if (Button == Qt::LeftButton) {
        Dragging = true;
        DragStartX = X;
        DragStartY = Y;
    } else {
        Dragging = false;
    }
}

void TMainForm::FocusMouseMove(PictureBox* Sender, int X, int Y)
{
    if (!Dragging || !CameraOn())
        return;
    // X and Y count from the marker's own corner. A marker at 152, grabbed at 5 and now reporting
    // 12, goes to 152 + 12 - 5 = 159. The limits below then keep the whole marker over the
    // preview, so a 16-pixel marker stops at 304.
    int left = Sender->x() + X - DragStartX;
    int top = Sender->y() + Y - DragStartY;
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    if (left + Sender->width() > Image2->width())
        left = Image2->width() - Sender->width();
    if (top + Sender->height() > Image2->height())
        top = Image2->height() - Sender->height();
    Sender->move(left, top);
}

// Ends the drag whichever button is released. A press and release without movement also counts as
// dragged and writes the unchanged place.
void TMainForm::FocusMouseUp(PictureBox* Sender, Qt::MouseButton, int, int)
{
    const bool dragged = std::exchange(Dragging, false);
    // The standard's marker keeps its place in photocolorimeter.ini; the others start where
    // they always did.
    if (dragged && Sender == StandardMarker)
        WriteStandardMarker(ChartIniPath(), { StandardMarker->x(), StandardMarker->y() });
    // Turns the marker back into its tube number: element 1 gives 1 + 2 = tube 3. For Focus,
    // FocusW and FocusB the search finds nothing, and nothing is written.
    const auto tube = std::find(TubeMarkerImages.begin(), TubeMarkerImages.end(), Sender);
    if (dragged && tube != TubeMarkerImages.end())
        WriteTubeMarker(
            ChartIniPath(), int(tube - TubeMarkerImages.begin()) + 2, { Sender->x(), Sender->y() });
}

// The markers exist up to kMaxTubes and are only shown or hidden: a count of 3 shows tubes 2 and
// 3, a count of 1 shows none.
void TMainForm::ShowTubeMarkers(int count)
{
    TubeCount = count;
    for (int n = 2; n <= kMaxTubes; ++n)
        TubeMarkerImages[size_t(n - 2)]->setVisible(n <= count);
}

// The mirror of SaveSettings: a setting that is not in kBoxBindings has to be added to both.
void TMainForm::LoadSettings()
{
    const Settings s = ReadSettings(SettingsPath());
    ePS->setText(s.PS);
    for (const BoxBinding& b : kBoxBindings)
        (this->*b.Box)->setChecked(s.*b.Setting);
    UpDown1->SetPosition(s.Seconds);
    UpDown2->SetPosition(s.Minutes);
}

// The times come from the spin buttons' positions, not from the text of the edits.
void TMainForm::SaveSettings()
{
    Settings s;
    s.PS = TrimNote(ePS->text());
    for (const BoxBinding& b : kBoxBindings)
        s.*b.Setting = (this->*b.Box)->isChecked();
    s.Seconds = UpDown1->Position();
    s.Minutes = UpDown2->Position();
    WriteSettings(SettingsPath(), s);
}

// Returns the text to show, empty when saving worked or the same failure has already been told. So
// a first failure is reported, an identical one at the next start is not, and a successful save in
// between makes it news again. Exceptions other than IniWriteError pass through to the caller.
QString TMainForm::SaveSettingsAtStart()
{
    try {
        SaveSettings();
        SettingsFailureSaid.clear();
        return QString();
    } catch (const IniWriteError& e) {
        const QString text = QString::fromUtf8(e.what());
        if (text == SettingsFailureSaid)
            return QString();
        SettingsFailureSaid = text;
        return text;
    }
}
