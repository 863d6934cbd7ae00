/*
 * Draws the camera's newest frame as large as the window allows, lays the main window's markers
 * over it, and turns drags on them into signals in preview pixels. While the view is shown, a
 * timer calls Refresh, which takes the status, scales a frame if it must and asks the canvas to
 * repaint; Paint then works from what Refresh left and from where the markers are at that moment.
 * Scaling, painting, hit testing and the way back to preview pixels all measure from PictureRect,
 * so they agree on where the picture lies. The markers are only read and watched here; moving them
 * is left to whoever receives the signals.
 */
#include "ui/LiveView.h"

#include "capture/CaptureDriver.h"
#include "ini/IniFile.h"
#include "settings/LiveViewSettings.h"
#include "ui/ChartPlace.h"
#include "ui/Controls.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include <cmath>

// Keeps nothing but the view it belongs to: painting and the pointer are handed on, with positions
// in the canvas's own pixels.
class LiveView::PictureCanvas : public QWidget
{
public:
    explicit PictureCanvas(LiveView& view)
        : QWidget(&view)
        , view_(view)
    {
        // Without tracking, moves would come only with a button held, and the cursor could not
        // change over a marker.
        setMouseTracking(true);
        // Paint fills the whole canvas before anything else, so Qt need not erase it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumSize(160, 120);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override { view_.Paint(*this); }
    void mousePressEvent(QMouseEvent* e) override
    {
        view_.Press(e->position().toPoint(), e->button());
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        const QPoint at = e->position().toPoint();
        // The drag is asked first: a quick pointer can run ahead of the marker's square, and the
        // cursor must not flicker then.
        setCursor(view_.dragged_ || view_.MarkerAt(at) ? Qt::SizeAllCursor : Qt::ArrowCursor);
        view_.Move(at);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        view_.Release(e->position().toPoint(), e->button());
    }

private:
    LiveView& view_;
};

// The markers are kept as plain pointers and must outlive the view. frameSize_ starts as the
// preview's size, so PictureRect has an aspect to keep before a frame has come.
LiveView::LiveView(std::vector<PictureBox*> markers, QSize previewSize, const QString& iniPath,
    QWidget* mainWindow)
    : QWidget(nullptr, Qt::Window)
    , markers_(std::move(markers))
    , preview_(previewSize)
    , iniPath_(iniPath)
    , main_(mainWindow)
    , frameSize_(previewSize)
{
    setObjectName(QStringLiteral("LiveView"));
    setWindowTitle(QStringLiteral("Камера крупно"));
    if (mainWindow)
        setFont(mainWindow->font());
    canvas_ = new PictureCanvas(*this);
    swatch_ = new PictureBox(this);
    swatch_->Stretch = true;
    swatch_->setFixedSize(54, 46);
    verdicts_ = new QLabel(this);
    auto* row = new QHBoxLayout;
    row->addWidget(swatch_);
    row->addWidget(verdicts_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(canvas_, 1);
    layout->addLayout(row);
    // The interval is rounded up: (1000 + 14) / 15 gives 67 ms, just under 15 ticks a second,
    // where 66 ms would give slightly more.
    timer_ = new QTimer(this);
    // Never faster than kFps: a tick converts at most one frame.
    timer_->setInterval((1000 + kFps - 1) / kFps);
    connect(timer_, &QTimer::timeout, this, [this] { Refresh(); });
    for (PictureBox* marker : markers_)
        marker->installEventFilter(this);
    if (mainWindow)
        mainWindow->installEventFilter(this);
}

LiveView::~LiveView() = default;

QWidget* LiveView::Canvas() const
{
    return canvas_;
}

void LiveView::Open()
{
    if (!isVisible()) {
        PlaceBesideMain(*this, main_, ReadLiveViewPlace(iniPath_));
        show();
    }
    raise();
    activateWindow();
}

void LiveView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    timer_->start();
    // The first picture does not wait for the timer's first tick.
    Refresh();
}

void LiveView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Closed, it holds no frame and converts nothing.
    timer_->stop();
    picture_ = QImage();
    shownFrame_.reset();
    dragged_ = nullptr;
}

void LiveView::closeEvent(QCloseEvent* event)
{
    RememberPlace();
    event->accept();
}

bool LiveView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == main_) {
        // Its place kept for the next start, hidden so that the program ends with the main
        // window.
        if (event->type() == QEvent::Close && isVisible()) {
            // hide() sends no close event, so closeEvent would not keep the place here.
            RememberPlace();
            hide();
        }
    } else if (event->type() == QEvent::Move || event->type() == QEvent::Show
        || event->type() == QEvent::Hide) {
        // A marker moved or shown in the main window shows here at once.
        canvas_->update();
    }
    return QWidget::eventFilter(watched, event);
}

void LiveView::RememberPlace()
{
    try {
        WriteLiveViewPlace(iniPath_, QRect(pos(), size()));
    } catch (const IniWriteError& e) {
        qWarning().noquote() << e.what();
    }
}

// Without a driver the picture is dropped and a message stands in for it; with a driver that has
// no frame yet, the picture stays as it was.
void LiveView::Refresh()
{
    status_ = Status ? Status() : LiveStatus {};
    const CaptureDriver* driver = Driver ? Driver() : nullptr;
    if (!driver) {
        picture_ = QImage();
        shownFrame_.reset();
        if (status_.Message.isEmpty())
            status_.Message = QStringLiteral("Камера выключена");
    } else if (driver->HasFrame()) {
        const HeldFrame& frame = driver->Frame();
        // Set before PictureRect is asked, which scales from it; otherwise a frame of a new size
        // would be fitted by the old one's aspect.
        frameSize_ = frame.size();
        const QSize size = PictureRect().size();
        const std::weak_ptr<const FramePixels>& shown = shownFrame_;
        // Neither pointer ordered before the other means that both share one owner, so the pixels
        // are the same. The weak pointer tells this without keeping the frame alive; an empty or
        // expired one counts as a new frame.
        const bool same = !shown.owner_before(frame.Pixels()) && !frame.Pixels().owner_before(shown)
            && !shown.expired();
        if (!same || picture_.size() != size) {
            frame.ReadScaled(size, picture_);
            shownFrame_ = frame.Pixels();
            ++converted_;
        }
    }
    swatch_->SetPicture(status_.Sample);
    verdicts_->setText(QStringLiteral("Проба: %1    Серый: %2    Черный: %3")
                           .arg(status_.SampleVerdict, status_.WhiteVerdict, status_.BlackVerdict));
    canvas_->update();
}

// A 1280x720 frame on an 800x600 canvas becomes 800x450 with its top at 75; on 1600x1000 it stays
// 1280x720, at 160, 140.
QRect LiveView::PictureRect() const
{
    QSize size = frameSize_.scaled(canvas_->size(), Qt::KeepAspectRatio);
    // Never larger than the camera's own frame.
    if (size.width() > frameSize_.width())
        size = frameSize_;
    // At least one pixel each way, since ToPreview divides by this size.
    size = size.expandedTo(QSize(1, 1));
    const QRect area = canvas_->rect();
    return QRect(area.left() + (area.width() - size.width()) / 2,
        area.top() + (area.height() - size.height()) / 2, size.width(), size.height());
}

// Each axis has its own scale, as the frame's aspect may differ from the preview's: a 320x240
// preview under an 800x450 picture gives 2.5 across and 1.875 down.
QRectF LiveView::MarkerRect(const PictureBox* marker) const
{
    const QRect r = PictureRect();
    const double sx = double(r.width()) / preview_.width();
    const double sy = double(r.height()) / preview_.height();
    return QRectF(r.left() + marker->x() * sx, r.top() + marker->y() * sy, marker->width() * sx,
        marker->height() * sy);
}

// floor and not a bare cast, which rounds towards zero: half a preview pixel left of the picture
// is -1, not 0. Points outside the picture are not clamped.
QPoint LiveView::ToPreview(QPoint at) const
{
    const QRect r = PictureRect();
    return QPoint(int(std::floor(double(at.x() - r.left()) * preview_.width() / r.width())),
        int(std::floor(double(at.y() - r.top()) * preview_.height() / r.height())));
}

PictureBox* LiveView::MarkerAt(QPoint at) const
{
    // Backwards, as the last marker is drawn on top. isVisibleTo asks about the marker's own
    // state, so a hidden main window does not take the markers away here.
    for (auto m = markers_.rbegin(); m != markers_.rend(); ++m)
        if ((*m)->isVisibleTo((*m)->parentWidget()) && MarkerRect(*m).contains(at))
            return *m;
    return nullptr;
}

void LiveView::Press(QPoint at, Qt::MouseButton button)
{
    PictureBox* marker = MarkerAt(at);
    if (!marker)
        return;
    dragged_ = marker;
    const QPoint p = ToPreview(at);
    Q_EMIT MarkerPressed(marker, button, p.x() - marker->x(), p.y() - marker->y());
}

// The offset is taken from where the marker is now. Pressed at 105 on a marker at 100 it is 5; at
// 112 it is 12, and once the marker has been moved to 107 it is 5 again.
void LiveView::Move(QPoint at)
{
    if (!dragged_)
        return;
    const QPoint p = ToPreview(at);
    Q_EMIT MarkerMoved(dragged_, p.x() - dragged_->x(), p.y() - dragged_->y());
}

void LiveView::Release(QPoint at, Qt::MouseButton button)
{
    // Cleared before the signal goes out, so its receivers find the drag already over.
    PictureBox* marker = std::exchange(dragged_, nullptr);
    if (!marker)
        return;
    const QPoint p = ToPreview(at);
    Q_EMIT MarkerReleased(marker, button, p.x() - marker->x(), p.y() - marker->y());
}

// The picture with its key colour made transparent, kept for each marker and made anew only when
// the cache key shows that the marker's picture has changed.
const QImage& LiveView::Keyed(const PictureBox* marker)
{
    KeyedMarker& k = keyed_[marker];
    const QImage& source = marker->Picture();
    if (k.Source != source.cacheKey() || k.Image.isNull()) {
        k.Source = source.cacheKey();
        // As the main window draws it: the bottom-left pixel's colour is not drawn.
        k.Image = source.convertToFormat(QImage::Format_ARGB32);
        if (!k.Image.isNull()) {
            // Copied before the loop, which clears this very pixel as well.
            const QRgb key = k.Image.pixel(0, k.Image.height() - 1);
            for (int y = 0; y < k.Image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(k.Image.scanLine(y));
                for (int x = 0; x < k.Image.width(); ++x)
                    if (line[x] == key)
                        line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    return k.Image;
}

void LiveView::Paint(QWidget& canvas)
{
    QPainter painter(&canvas);
    painter.fillRect(canvas.rect(), Qt::black);
    const QRect r = PictureRect();
    if (!status_.Message.isEmpty() || picture_.isNull()) {
        painter.fillRect(r, palette().window());
        painter.setPen(palette().windowText().color());
        painter.drawText(r.adjusted(8, 8, -8, -8),
            Qt::AlignBottom | Qt::AlignHCenter | Qt::TextWordWrap, status_.Message);
    } else {
        // After a resize picture_ still has the old size and is stretched into r until the next
        // Refresh.
        painter.drawImage(r, picture_);
    }
    if (!status_.Notice.isEmpty()) {
        const int band = fontMetrics().height() + 8;
        // QRect's bottom() is the last row inside, hence the + 1: with rows 75 to 524 and a band
        // of 24 the strip covers 501 to 524.
        const QRect strip(r.left(), r.bottom() + 1 - band, r.width(), band);
        painter.fillRect(strip, QColor(0, 0, 0, 170));
        painter.setPen(Qt::white);
        painter.drawText(strip, Qt::AlignCenter, status_.Notice);
    }
    // Drawn last, so that neither the message nor the notice covers a marker.
    for (const PictureBox* marker : markers_)
        if (marker->isVisibleTo(marker->parentWidget()))
            painter.drawImage(MarkerRect(marker), Keyed(marker));
}
