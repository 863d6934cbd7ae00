/*
 * Checks the main form from its untouched state through settings, camera switching, closing and
 * message boxes. The fixture supplies a form on a temporary folder and records the boxes it
 * raises, so a test acts through clicks or handlers and then reads the form's public members. Much
 * of it depends on the moment: the layout tests look at the form before its first show, which then
 * loads the settings over the built-in values. Camera tests follow the button's Tag, the capture
 * window and the three timers together, since a switch changes them as one.
 */
#include "UiTestSupport.h"
#include "platform/DurableFile.h"
#include "settings/Settings.h"

#include <QCheckBox>
#include <QFile>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>

#include <cerrno>

namespace {

// Check boxes and push buttons both come through QAbstractButton. A widget of another kind gives
// an empty string, which is why the panels, swatches and memo have "" in the layout table and are
// skipped by the fitting test.
QString TextOf(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->text();
    return QString();
}

// Show is deliberately not called, so these are the values the form is built with. The first show
// changes some of them: the seconds go from 5 to 10 and IsSaveH255 becomes checked.
TEST_F(FormTest, LayoutAndInitialState)
{
    TMainForm& f = *form;
    const Qt::CursorShape hand = Qt::PointingHandCursor;
    const Qt::CursorShape arrow = Qt::ArrowCursor;
    const Qt::CursorShape move = Qt::SizeAllCursor;
    // Geometry is relative to the parent in the same row, so moving GB1 or Panel1 leaves the rows
    // of their children unchanged. The text is UTF-8, the name plain Latin.
    const struct
    {
        QWidget* widget;
        const char* name;
        QWidget* parent;
        QRect geometry;
        const char* text;
        bool enabled;
        Qt::CursorShape cursor;
    } rows[] = {
        { f.GB1, "GB1", &f, { 8, 8, 504, 120 }, "", true, arrow },
        { f.btnCam, "btnCam", &f, { 8, 131, 157, 25 }, "Включить web-камеру", true, hand },
        { f.btnOptions, "btnOptions", &f, { 171, 132, 61, 25 }, "Опции...", false, hand },
        { f.btnFormat, "btnFormat", &f, { 238, 132, 61, 25 }, "Формат...", false, hand },
        { f.btnStart, "btnStart", &f, { 334, 132, 178, 25 }, "Начать сканирование", false, hand },
        { f.Label9, "Label9", &f, { 345, 159, 32, 13 }, "Проба", true, arrow },
        { f.Label10, "Label10", &f, { 407, 159, 33, 13 }, "Серый", true, arrow },
        { f.Label11, "Label11", &f, { 464, 159, 40, 13 }, "Черный", true, arrow },
        { f.Panel1, "Panel1", &f, { 8, 162, 322, 242 }, "", true, arrow },
        { f.img, "img", &f, { 334, 173, 54, 46 }, "", true, arrow },
        { f.imgW, "imgW", &f, { 396, 173, 54, 46 }, "", true, arrow },
        { f.imgB, "imgB", &f, { 458, 173, 54, 46 }, "", true, arrow },
        { f.L, "L", &f, { 340, 179, 42, 34 }, "Норма", true, arrow },
        { f.Lw, "Lw", &f, { 402, 179, 42, 34 }, "Норма", true, arrow },
        { f.Lb, "Lb", &f, { 464, 179, 42, 34 }, "Норма", true, arrow },
        { f.Label4, "Label4", &f, { 355, 223, 23, 13 }, "Time", true, arrow },
        { f.Label5, "Label5", &f, { 405, 223, 8, 13 }, "R", true, arrow },
        { f.Label6, "Label6", &f, { 435, 223, 8, 13 }, "G", true, arrow },
        { f.Label7, "Label7", &f, { 466, 223, 7, 13 }, "B", true, arrow },
        { f.Memo1, "Memo1", &f, { 334, 236, 178, 167 }, "", true, arrow },
        { f.T1, "T1", &f, { 8, 410, 143, 16 }, "Время старта: 00:00:00", true, arrow },
        { f.T2, "T2", &f, { 171, 410, 186, 16 }, "Затрачено времени: 00:00:00", true, arrow },
        { f.T3, "T3", &f, { 375, 410, 137, 16 }, "Время Ланга: 00:00:00", true, arrow },
        { f.StatusBar1, "StatusBar1", &f, { 0, 432, 520, 19 }, "", true, arrow },
        { f.Image2, "Image2", f.Panel1, { 1, 1, 320, 240 }, "", true, arrow },
        { f.FocusW, "FocusW", f.Panel1, { 120, 80, 16, 16 }, "", true, move },
        { f.Focus, "Focus", f.Panel1, { 152, 112, 16, 16 }, "", true, move },
        { f.FocusB, "FocusB", f.Panel1, { 184, 80, 16, 16 }, "", true, move },
        { f.Label1, "Label1", f.GB1, { 8, 9, 69, 13 }, "Примечание: ", true, arrow },
        { f.ePS, "ePS", f.GB1, { 83, 6, 411, 21 }, "Проверка качества спирта", true,
            Qt::IBeamCursor },
        { f.Label12, "Label12", f.GB1, { 8, 34, 155, 13 }, "Сохранять в лог-файл данные:", true,
            arrow },
        { f.IsSaveR, "IsSaveR", f.GB1, { 170, 33, 29, 17 }, "R", true, hand },
        { f.IsSaveG, "IsSaveG", f.GB1, { 210, 33, 29, 17 }, "G", true, hand },
        { f.IsSaveB, "IsSaveB", f.GB1, { 249, 33, 28, 17 }, "B", true, hand },
        { f.IsSaveH255, "IsSaveH255", f.GB1, { 291, 33, 60, 17 }, "Hue 255", true, hand },
        { f.IsSaveH360, "IsSaveH360", f.GB1, { 367, 33, 65, 17 }, "Hue 360", true, hand },
        { f.IsSaveRG, "IsSaveRG", f.GB1, { 439, 33, 58, 17 }, "(R-G)/B", true, hand },
        { f.IsSaveColor, "IsSaveColor", f.GB1, { 8, 53, 258, 17 },
            "Сохранять изображения распознанных цветов", true, hand },
        { f.IsSaveFoto, "IsSaveFoto", f.GB1, { 274, 53, 223, 17 },
            "Сохранять изображения полного кадра", true, hand },
        { f.Label2, "Label2", f.GB1, { 8, 75, 384, 13 },
            "Проводить анализ полученного изображения с web-камеры через каждые ", true, arrow },
        { f.eTime, "eTime", f.GB1, { 395, 72, 60, 21 }, "5", true, Qt::IBeamCursor },
        { f.UpDown1, "UpDown1", f.GB1, { 455, 72, 16, 21 }, "", true, arrow },
        { f.Label3, "Label3", f.GB1, { 473, 75, 21, 13 }, "сек.", true, arrow },
        { f.IsStopOnTime, "IsStopOnTime", f.GB1, { 8, 94, 205, 17 },
            "Останавливать сканирование через", true, hand },
        { f.eMinutes, "eMinutes", f.GB1, { 215, 92, 27, 21 }, "30", true, Qt::IBeamCursor },
        { f.UpDown2, "UpDown2", f.GB1, { 242, 92, 16, 21 }, "", true, arrow },
        { f.Label8, "Label8", f.GB1, { 261, 95, 23, 13 }, "мин.", true, arrow },
        { f.IsStopOnLange, "IsStopOnLange", f.GB1, { 300, 94, 197, 17 },
            "Так же останавливать при +Ланга", true, hand },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A null widget ends the test here, before the lines below use it.
        ASSERT_NE(r.widget, nullptr);
        EXPECT_EQ(r.widget->objectName(), QString::fromLatin1(r.name));
        EXPECT_EQ(r.widget->parentWidget(), r.parent);
        EXPECT_EQ(r.widget->geometry(), r.geometry);
        EXPECT_EQ(TextOf(r.widget), QString::fromUtf8(r.text));
        // isEnabled also takes the parents into account, so a disabled GB1 would fail the rows of
        // its children too.
        EXPECT_EQ(r.widget->isEnabled(), r.enabled);
        EXPECT_EQ(r.widget->cursor().shape(), r.cursor);
    }

    const std::pair<QCheckBox*, bool> checks[]
        = { { f.IsSaveR, true }, { f.IsSaveG, true }, { f.IsSaveB, true }, { f.IsSaveH255, false },
              { f.IsSaveH360, true }, { f.IsSaveRG, true }, { f.IsSaveColor, true },
              { f.IsSaveFoto, false }, { f.IsStopOnTime, true }, { f.IsStopOnLange, false } };
    for (const auto& [box, checked] : checks)
        EXPECT_EQ(box->isChecked(), checked) << box->objectName().toStdString();

    EXPECT_EQ(f.ePS->maxLength(), 2047);
    EXPECT_EQ(f.UpDown1->Min(), 1);
    EXPECT_EQ(f.UpDown1->Max(), 60);
    EXPECT_EQ(f.UpDown1->Position(), 5);
    EXPECT_EQ(f.UpDown1->Associate(), f.eTime);
    EXPECT_EQ(f.UpDown2->Min(), 1);
    EXPECT_EQ(f.UpDown2->Max(), 59);
    EXPECT_EQ(f.UpDown2->Position(), 30);
    EXPECT_EQ(f.UpDown2->Associate(), f.eMinutes);

    // These are the intervals before the camera is used; switching it on sets Timer1 to 400.
    const std::pair<QTimer*, int> timers[]
        = { { f.Timer1, 200 }, { f.Timer2, 66 }, { f.Timer3, 1000 } };
    for (const auto& [timer, interval] : timers) {
        EXPECT_FALSE(timer->isActive());
        EXPECT_FALSE(timer->isSingleShot());
        EXPECT_EQ(timer->interval(), interval);
        EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
    }

    // Tag is the on/off state of both buttons: 0 is off, 1 is camera on or scan running.
    EXPECT_EQ(f.btnCam->Tag, 0);
    EXPECT_EQ(f.btnStart->Tag, 0);
    EXPECT_EQ(f.CaptureWnd, nullptr);
    EXPECT_TRUE(f.TimerHold);
    EXPECT_FALSE(f.Scan.FirstTickPending());
    EXPECT_EQ(f.SavedInterval, 0);
    EXPECT_EQ(f.Scan.ScanStart(), 0.0);
    EXPECT_FALSE(f.Scan.Lange().LangeFound);
    EXPECT_EQ(f.Engine.PrevSample, ColorTriple {});
    EXPECT_FALSE(f.Dragging);
    EXPECT_TRUE(f.Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(f.Memo1->isReadOnly());
    EXPECT_EQ(f.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // The markers of further tubes wait hidden in a row below the cards: one tube shows
    // nothing new.
    const QPoint tubeAt[] = { { 24, 176 }, { 64, 176 }, { 104, 176 }, { 196, 176 }, { 282, 176 } };
    // Tube numbers start at 2 and the array at 0, so tube 2 is entry 0 and tube 6 is entry 4, at x
    // = 282. The first tube uses the Focus marker and has no entry here.
    for (int n = 2; n <= 6; ++n) {
        PictureBox* marker = f.TubeMarkerImages[size_t(n - 2)];
        SCOPED_TRACE(n);
        EXPECT_EQ(marker->objectName(), QStringLiteral("Focus%1").arg(n));
        EXPECT_EQ(marker->parentWidget(), f.Panel1);
        EXPECT_EQ(marker->geometry(), QRect(tubeAt[n - 2], QSize(16, 16)));
        EXPECT_EQ(marker->cursor().shape(), move);
        // The form is not shown yet, so isVisible would be false for any widget. isVisibleTo asks
        // whether the marker would appear once the form does.
        EXPECT_FALSE(marker->isVisibleTo(&f));
    }
    EXPECT_EQ(f.TubeCount, 1);
}

TEST_F(FormTest, WindowFontHintsAndTabOrder)
{
    TMainForm& f = *form;
    EXPECT_EQ(
        f.windowTitle(), QStringLiteral("Фотоколориметр (версия для разработки и тестирования)"));
    // Equal minimum and maximum sizes fix the window. The height is where the status bar ends: 432
    // + 19 = 451.
    EXPECT_EQ(f.minimumSize(), QSize(520, 451));
    EXPECT_EQ(f.maximumSize(), QSize(520, 451));
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(f.windowFlags() & Qt::WindowSystemMenuHint);

    // QFontInfo reports the font really found, while QFont would just repeat the name asked for.
    // With a substitute font the text widths would differ and the fitting test would mean nothing.
    EXPECT_EQ(QFontInfo(f.font()).family(), QStringLiteral("Liberation Sans"))
        << "the layout's font must be installed";
    EXPECT_EQ(f.font().pixelSize(), 11);
    for (QLabel* clock : { f.T1, f.T2, f.T3 })
        EXPECT_EQ(clock->font().pixelSize(), 13);

    // Keyed by widget, so the loop below can also require that a widget absent from the map has no
    // hint. A new tooltip on the form needs an entry here.
    const std::map<QWidget*, QString> hints = {
        { f.Focus, QStringLiteral("Точка взятия пробы") },
        { f.FocusW, QStringLiteral("Точка для белого") },
        { f.FocusB, QStringLiteral("Точка для черного") },
        { f.StandardMarker, QStringLiteral("Точка эталона") },
        { f.TubeMarkerImages[0], QStringLiteral("Точка пробы 2") },
        { f.TubeMarkerImages[1], QStringLiteral("Точка пробы 3") },
        { f.TubeMarkerImages[2], QStringLiteral("Точка пробы 4") },
        { f.TubeMarkerImages[3], QStringLiteral("Точка пробы 5") },
        { f.TubeMarkerImages[4], QStringLiteral("Точка пробы 6") },
        { f.IsSaveFoto, QStringLiteral("Сохранять фотографии полного кадра на диск") },
        { f.btnCam, QStringLiteral("Включить или отключить web-камеру (Ctrl+K)") },
        { f.btnStart, QStringLiteral("Начать или закончить сканирование (Ctrl+Enter)") },
        { f.ReagentLink,
            QStringLiteral("Отметить момент добавления реактива: от него считается результат "
                           "сканирования, начатого в течение 10 минут (Ctrl+R)") },
        { f.TemperatureLabel, QStringLiteral("Температура пробы по термометру") },
        { f.VisualMatchLink,
            QStringLiteral("Проба совпала с эталоном на глаз (F8; Shift+F8 — для другой пробы)") },
    };
    for (QWidget* w : f.findChildren<QWidget*>()) {
        const auto hint = hints.find(w);
        EXPECT_EQ(w->toolTip(), hint == hints.end() ? QString() : hint->second)
            << w->objectName().toStdString();
    }

    // The status text lives in a label inside the bar, not in the bar's own message.
    const QString status = f.StatusBar1->findChild<QLabel*>()->text();
    EXPECT_FALSE(status.isEmpty());
    EXPECT_FALSE(status.contains(QStringLiteral("www")) || status.contains(QStringLiteral("http")));

    // Verdicts lie on their swatches without a background; the black one is white.
    for (QLabel* verdict : { f.L, f.Lw, f.Lb }) {
        EXPECT_FALSE(verdict->autoFillBackground());
        EXPECT_EQ(verdict->alignment(), Qt::AlignCenter);
        EXPECT_TRUE(verdict->wordWrap());
    }
    EXPECT_EQ(f.Lb->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_NE(f.L->palette().color(QPalette::WindowText), QColor(Qt::white));

    // The list begins and ends with ePS, so it describes a closed ring. Options and Format come
    // after the memo, not beside the camera button.
    const QWidget* order[] = { f.ePS, f.IsSaveR, f.IsSaveG, f.IsSaveB, f.IsSaveH255, f.IsSaveH360,
        f.IsSaveRG, f.IsSaveColor, f.IsSaveFoto, f.eTime, f.IsStopOnTime, f.eMinutes,
        f.IsStopOnLange, f.btnCam, f.btnStart, f.Memo1, f.btnOptions, f.btnFormat, f.ePS };
    const QWidget* w = f.ePS;
    for (size_t i = 1; i < std::size(order); ++i) {
        // The focus chain also holds labels, frames and inner widgets, which are passed over until
        // one accepts Tab. The chain is circular and ePS accepts Tab, so the loop ends. Disabled
        // buttons still count, because only the focus policy is looked at.
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        EXPECT_EQ(w, order[i]) << "after " << order[i - 1]->objectName().toStdString() << " came "
                               << w->objectName().toStdString();
    }
}

TEST_F(FormTest, EveryTextFitsItsControl)
{
    Show();
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const QString text = TextOf(w);
        // A line edit scrolls its text, so a long one is no error.
        if (text.isEmpty() || qobject_cast<QLineEdit*>(w))
            continue;
        SCOPED_TRACE(w->objectName().toStdString() + " \"" + text.toStdString() + "\"");
        const QFontMetrics fm(w->font());
        QRect room = w->contentsRect();
        int flags = Qt::AlignLeft | Qt::AlignTop;
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
            // The style says how much of the check box is left for text once the indicator has its
            // place; the whole widget's width would be too generous.
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = text;
            room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = text;
            room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        } else if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap()) {
            flags = Qt::AlignCenter | Qt::TextWordWrap;
        }
        const QString shown = text.trimmed(); // a trailing blank needs no room
        // Wrapped text is measured as a block inside the room, since its height depends on where
        // the lines break. Other text is measured as one line.
        if (flags & Qt::TextWordWrap) {
            EXPECT_TRUE(room.contains(fm.boundingRect(room, flags, shown)));
        } else {
            // What is drawn (the ink) must lie inside; advance widths round up.
            const QRect ink = fm.tightBoundingRect(shown);
            EXPECT_GE(ink.left(), 0);
            // QRect::right is the last pixel inside, so a room 42 wide allows ink up to 41.
            EXPECT_LE(ink.right(), room.width() - 1);
            EXPECT_LE(fm.height(), room.height());
        }
    }
    // The verdicts' other texts must fit as well.
    for (const char* verdict : { "Много света", "Мало света", "Мало контр" }) {
        // Measuring on L serves for the three verdicts, whose labels are the same size, 42 x 34.
        const QFontMetrics fm(form->L->font());
        const QRect needed = fm.boundingRect(form->L->contentsRect(),
            Qt::AlignCenter | Qt::TextWordWrap, QString::fromUtf8(verdict));
        EXPECT_TRUE(form->L->contentsRect().contains(needed)) << verdict;
    }
}

// No settings file exists yet, so the values seen here are the reader's defaults, which differ
// from those the controls were built with.
TEST_F(FormTest, FirstShowLoadsTheSettingsFileDefaults)
{
    Show();
    EXPECT_TRUE(form->IsSaveH255->isChecked());
    EXPECT_EQ(form->eTime->text(), QStringLiteral("10"));
    EXPECT_EQ(form->eMinutes->text(), QStringLiteral("30"));
    EXPECT_FALSE(form->IsSaveFoto->isChecked());
    EXPECT_FALSE(QFile::exists(form->SettingsPath())) << "nothing is written at start-up";
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(FormTest, FirstShowReadsTheFileOnce)
{
    QFile file(form->SettingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The values try the less usual spellings: 0x0F must be read as 15, and -1 counts as yes
    // because it is not zero.
    file.write("[Options]\nPS=Партия 7\nSeconds=0x0F\nMinutes=45\nSaveR=0\nStopOnLange=-1\n");
    // Closing flushes the buffered text, without which the form could read an empty file.
    file.close();
    Show();
    EXPECT_EQ(form->ePS->text(), QStringLiteral("Партия 7"));
    EXPECT_EQ(form->eTime->text(), QStringLiteral("15"));
    EXPECT_EQ(form->UpDown2->Position(), 45);
    EXPECT_FALSE(form->IsSaveR->isChecked());
    EXPECT_TRUE(form->IsStopOnLange->isChecked());

    form->ePS->setText(QStringLiteral("changed"));
    // The changed note would be overwritten by the file's if loading were tied to each show and
    // not to the first.
    form->hide();
    form->show();
    EXPECT_EQ(form->ePS->text(), QStringLiteral("changed")) << "a second show reads nothing";
}

TEST_F(FormTest, SaveSettingsStoresTheControls)
{
    Show();
    form->ePS->setText(QStringLiteral("  Спирт «Люкс»  партия 3 \t"));
    form->IsSaveFoto->setChecked(true);
    // The limit is 60, so 75 does not move the up-down from the 10 loaded at the first show, and
    // 10 is what gets saved. The 12 typed for the minutes is in range and is taken.
    form->eTime->setText(QStringLiteral("75")); // out of range: the last position counts
    form->eMinutes->setText(QStringLiteral("12"));
    form->SaveSettings();
    const Settings saved = ReadSettings(form->SettingsPath());
    // Blanks at both ends are gone after the round trip, while the double blank inside the note
    // stays.
    EXPECT_EQ(saved.PS, QStringLiteral("Спирт «Люкс»  партия 3"));
    EXPECT_TRUE(saved.SaveFoto);
    EXPECT_EQ(saved.Seconds, 10);
    EXPECT_EQ(saved.Minutes, 12);
    // A box the test did not touch keeps the value loaded at the first show.
    EXPECT_TRUE(saved.SaveH255);
}

TEST_F(FormTest, RefusedSettingsWriteShowsTheErrorText)
{
    // The folder's place is taken by a regular file, which refuses even root.
    const QString blocker = dir.filePath(QStringLiteral("app"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A second form whose folder is really a file: its settings path runs through that file, so
    // the system answers ENOTDIR.
    TMainForm blocked(blocker + QLatin1Char('/'));
    // SaveSettings throws, and Entry turns the exception into the one critical box expected below.
    blocked.Entry([&] { blocked.SaveSettings(); });
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.Boxes()[0].Text,
        QStringLiteral("Не удалось сохранить настройки в «") + blocker
            + QStringLiteral("/tavrimex.ini»: ") + DurableFile::CauseText(ENOTDIR) + u'.');
}

// The parts of the form that differ between camera on and camera off while no scan runs.
struct Enabling
{
    bool start, options, format, group;
};

// Holds for an idle form only, as it also expects the start caption and a zero Tag. The camera
// button and the memo must be enabled in either state. The children of GB1 follow the group, so
// one flag covers them.
void ExpectEnabling(const TMainForm& f, const Enabling& e)
{
    EXPECT_TRUE(f.btnCam->isEnabled());
    EXPECT_EQ(f.btnStart->isEnabled(), e.start);
    EXPECT_EQ(f.btnOptions->isEnabled(), e.options);
    EXPECT_EQ(f.btnFormat->isEnabled(), e.format);
    EXPECT_EQ(f.GB1->isEnabled(), e.group);
    for (QWidget* w : f.GB1->findChildren<QWidget*>())
        EXPECT_EQ(w->isEnabled(), e.group) << w->objectName().toStdString();
    EXPECT_TRUE(f.Memo1->isEnabled());
    EXPECT_EQ(f.btnStart->text(), QStringLiteral("Начать сканирование"));
    EXPECT_EQ(f.btnStart->Tag, 0);
}

TEST_F(FormTest, CameraButtonSwitchesOnAndOff)
{
    Show();
    QTest::mouseClick(form->btnCam, Qt::LeftButton);
    EXPECT_EQ(form->btnCam->Tag, 1);
    EXPECT_EQ(form->btnCam->text(), QStringLiteral("Отключить web-камеру"));
    ExpectEnabling(*form, { true, true, true, true });
    ASSERT_NE(form->CaptureWnd, nullptr);
    EXPECT_EQ(form->CaptureWnd->parentWidget(), form->Panel1);
    // The window covers Panel1 completely, 322 x 242, yet stays hidden.
    EXPECT_EQ(form->CaptureWnd->geometry(), QRect(0, 0, 322, 242));
    EXPECT_FALSE(form->CaptureWnd->isVisible());
    EXPECT_FALSE(form->TimerHold);
    EXPECT_TRUE(form->Timer1->isActive());
    // Timer1 was built with 200, so the interval proves that switching on sets it.
    EXPECT_EQ(form->Timer1->interval(), 400);
    EXPECT_TRUE(form->Timer2->isActive());
    EXPECT_EQ(form->Timer2->interval(), 66);
    EXPECT_FALSE(form->Timer3->isActive());

    // QPointer turns null when the object is destroyed. A raw pointer would dangle after the
    // second click and could tell nothing.
    QPointer<CaptureWindow> window = form->CaptureWnd.get();
    QTest::mouseClick(form->btnCam, Qt::LeftButton);
    EXPECT_EQ(form->btnCam->Tag, 0);
    EXPECT_EQ(form->btnCam->text(), QStringLiteral("Включить web-камеру"));
    ExpectEnabling(*form, { false, false, false, true });
    EXPECT_EQ(form->CaptureWnd, nullptr);
    EXPECT_TRUE(window.isNull()) << "the capture window is destroyed";
    EXPECT_TRUE(form->TimerHold);
    for (QTimer* t : { form->Timer1, form->Timer2, form->Timer3 })
        EXPECT_FALSE(t->isActive());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(FormTest, ASwitchOffInsideAHandlerKeepsTheWindowUntilTheHandlersReturn)
{
    CameraOn();
    QPointer<CaptureWindow> window = form->CaptureWnd.get();
    // Two nested entries stand for a click handled while another handler is still on the stack.
    // The switch-off clears CaptureWnd at once, but the object must outlive the inner Entry and go
    // when the outer one returns; destroying it earlier would leave the outer handler with a dead
    // window.
    form->Entry([&] {
        form->Entry([&] { form->btnCamClick(); });
        EXPECT_EQ(form->CaptureWnd, nullptr);
        EXPECT_FALSE(window.isNull()) << "a preview tick further down may still be using it";
    });
    EXPECT_TRUE(window.isNull());
}

TEST_F(FormTest, EverySwitchOnStartsSmoothingAfresh)
{
    CameraOn();
    // A recognisable previous sample: it has to survive the switch-off and be cleared by the next
    // switch-on, so that a new session is not smoothed towards the last colours of the old one.
    form->Engine.PrevSample = { 90, 80, 70 };
    form->btnCamClick();
    EXPECT_EQ(form->Engine.PrevSample, (ColorTriple { 90, 80, 70 })) << "switching off keeps it";
    form->btnCamClick();
    EXPECT_EQ(form->Engine.PrevSample, ColorTriple {});
}

TEST_F(FormTest, SwitchingOffEndsAScan)
{
    CameraOn();
    // A scan as the scan start leaves it.
    form->SetScanPhase(ScanController::State::Running);
    form->btnStart->setText(QStringLiteral("Закончить сканирование"));
    form->GB1->setEnabled(false);
    form->btnOptions->setEnabled(false);
    form->btnFormat->setEnabled(false);
    form->Timer3->start();
    // The phase alone must have set the Tag; otherwise the zero expected after the switch-off
    // would prove nothing.
    ASSERT_EQ(form->btnStart->Tag, 1);
    // One click has to undo the scan as well as the camera: the group is enabled again, the
    // caption returns and Timer3 stops.
    form->btnCamClick();
    ExpectEnabling(*form, { false, false, false, true });
    EXPECT_FALSE(form->Timer3->isActive());
    EXPECT_EQ(form->btnStart->Tag, 0);
    EXPECT_EQ(form->btnCam->Tag, 0);
}

TEST_F(FormTest, NoCaptureWindowStillSwitchesOn)
{
    // The factory is a replaceable member, so a failed creation can be staged without a device. An
    // empty pointer is not treated as an error: the button goes on and the form is enabled as
    // usual.
    form->CreateCaptureWindow = [](auto&&...) { return std::unique_ptr<CaptureWindow>(); };
    Show();
    QTest::mouseClick(form->btnCam, Qt::LeftButton);
    EXPECT_EQ(form->CaptureWnd, nullptr);
    EXPECT_EQ(form->btnCam->text(), QStringLiteral("Отключить web-камеру"));
    ExpectEnabling(*form, { true, true, true, true });
    form->btnOptionsClick(); // addressed to no window: nothing happens
    form->btnFormatClick();
    // Switching off must cope with the missing window too.
    QTest::mouseClick(form->btnCam, Qt::LeftButton);
    EXPECT_EQ(form->btnCam->Tag, 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(FormTest, AFailedSwitchOnShowsItsErrorAndFreesTheButton)
{
    // The return type has to be written out, since a lambda that only throws would be deduced as
    // returning void.
    form->CreateCaptureWindow = [](auto&&...) -> std::unique_ptr<CaptureWindow> {
        throw std::runtime_error("Служба захвата недоступна");
    };
    Show();
    QTest::mouseClick(form->btnCam, Qt::LeftButton);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.Boxes()[0].Text, QStringLiteral("Служба захвата недоступна"));
    // The button must be usable again with its Tag back at 0, so that the next click is another
    // attempt to switch on.
    EXPECT_TRUE(form->btnCam->isEnabled());
    EXPECT_EQ(form->btnCam->Tag, 0);
    EXPECT_FALSE(form->Timer1->isActive());
}

TEST_F(FormTest, ClosingWithTheCameraOnReleasesIt)
{
    Show();
    CameraOn();
    // Taken before the close, because CaptureWnd is empty afterwards and could not show whether
    // the window was really destroyed.
    QPointer<CaptureWindow> window = form->CaptureWnd.get();
    EXPECT_TRUE(form->close());
    EXPECT_EQ(form->CaptureWnd, nullptr);
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_TRUE(form->TimerHold);
    EXPECT_TRUE(form->Timer2->isActive()) << "the close leaves the preview timer alone";
    // Closing is not the same as a switch-off: the window is released and Timer1 stopped, but the
    // Tag stays 1. After a close, CaptureWnd and not the Tag tells whether a camera is held.
    EXPECT_EQ(form->btnCam->Tag, 1);
}

// With no capture window to release, the close must still be accepted and raise no box.
TEST_F(FormTest, ClosingWithTheCameraOffDoesNothing)
{
    Show();
    EXPECT_TRUE(form->close());
    EXPECT_EQ(form->CaptureWnd, nullptr);
    EXPECT_TRUE(form->TimerHold);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(FormTest, InformationAndErrorBoxes)
{
    form->ShowInformation(QStringLiteral("Время закончено, сканирование завершено!"));
    // Entry does not let the exception out; it shows the exception's text, read as UTF-8, in a
    // critical box.
    form->Entry([] { throw std::runtime_error("Сбой записи"); });
    bool ranOn = false;
    // A failure in one entry must not block the next, which runs and adds no box, so the count
    // stays at two.
    form->Entry([&] { ranOn = true; });
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].Icon, QMessageBox::Information);
    EXPECT_EQ(boxes.Boxes()[0].Title, QStringLiteral("Информация"));
    EXPECT_EQ(boxes.Boxes()[0].Text, QStringLiteral("Время закончено, сканирование завершено!"));
    EXPECT_EQ(boxes.Boxes()[1].Icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.Boxes()[1].Text, QStringLiteral("Сбой записи"));
    EXPECT_TRUE(ranOn);
}

} // namespace
