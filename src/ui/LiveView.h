#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CaptureDriver;
class FramePixels;
class PictureBox;
class QLabel;
class QTimer;

// What the large view shows beside and over its picture, as the main window shows it now.
struct LiveStatus
{
    QImage Sample; // the sample's swatch
    QString SampleVerdict;
    QString WhiteVerdict;
    QString BlackVerdict;
    QString Message; // shown in place of the picture; empty while there is one
    QString Notice; // shown along the picture's bottom edge
};

// "Камера крупно": the live picture as large as the window lets it be, up to the camera's own
// size and with its aspect kept, with the main window's markers drawn where they lie. A drag of
// a marker here is reported in preview pixels relative to that marker, as a drag over the main
// window's marker is, so the main window moves its own marker by its own rules; the view
// follows every move of those markers at once. It refreshes only while shown, at most kFps
// times a second, from the newest frame the capture driver holds (it never grabs), and converts
// a frame only when it is new or the picture's size has changed.
class LiveView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFps = 15;

    // markers: the main window's, in their stacking order (bottom first), over a preview of
    // previewSize; iniPath: photocolorimeter.ini, which keeps the view's place and size.
    LiveView(std::vector<PictureBox*> markers, QSize previewSize, const QString& iniPath,
        QWidget* mainWindow);
    ~LiveView() override;

    // The driver whose newest frame is shown; null while the camera is off.
    std::function<const CaptureDriver*()> Driver;
    // The swatch, the verdicts and the preview's texts; empty when unset.
    std::function<LiveStatus()> Status;

    // Shown at its kept place and size (else beside the main window), raised and active.
    void Open();
    // What the timer does: the newest frame when it is new, and the status.
    void Refresh();

    // Where the picture lies, in the picture widget's pixels.
    QRect PictureRect() const;
    // A marker's square as drawn there.
    QRectF MarkerRect(const PictureBox* marker) const;
    // The widget the picture and the markers are drawn on (and dragged over).
    QWidget* Canvas() const;
    QTimer* RefreshTimer() const { return timer_; }
    // How many frames have been converted for showing.
    uint64_t FramesConverted() const { return converted_; }
    const QString& ShownMessage() const { return status_.Message; }
    const QLabel* Verdicts() const { return verdicts_; }
    const PictureBox* Swatch() const { return swatch_; }

Q_SIGNALS:
    // x, y: the pointer in preview pixels relative to the marker's top left.
    void MarkerPressed(PictureBox* marker, Qt::MouseButton button, int x, int y);
    void MarkerMoved(PictureBox* marker, int x, int y);
    void MarkerReleased(PictureBox* marker, Qt::MouseButton button, int x, int y);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class PictureCanvas;
    friend class PictureCanvas;

    void Paint(QWidget& canvas);
    void Press(QPoint at, Qt::MouseButton button);
    void Move(QPoint at);
    void Release(QPoint at, Qt::MouseButton button);
    // The marker drawn topmost at a point of the canvas; null where there is none.
    PictureBox* MarkerAt(QPoint at) const;
    QPoint ToPreview(QPoint at) const;
    const QImage& Keyed(const PictureBox* marker);
    void RememberPlace();

    std::vector<PictureBox*> markers_;
    QSize preview_;
    QString iniPath_;
    QPointer<QWidget> main_;
    PictureCanvas* canvas_;
    PictureBox* swatch_;
    QLabel* verdicts_;
    QTimer* timer_;
    LiveStatus status_;
    QImage picture_; // the frame shown, at the picture's size
    QSize frameSize_; // the camera's size, the preview's until a frame has come
    std::weak_ptr<const FramePixels> shownFrame_;
    uint64_t converted_ = 0;
    PictureBox* dragged_ = nullptr;
    struct KeyedMarker
    {
        qint64 Source = 0;
        QImage Image;
    };
    std::map<const PictureBox*, KeyedMarker> keyed_;
};
