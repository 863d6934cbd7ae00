#pragma once

#include "app/AppNames.h"
#include "capture/CaptureDriver.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QDialog;

// The hidden capture window: one member per capture message, in the roles the
// measurement and the camera switch rely on, each handed to the capture driver; the
// window itself only runs the two dialogs. It is never shown.
class CaptureWindow : public QWidget
{
    Q_OBJECT
public:
    ~CaptureWindow() override;

    void ConnectDriver(int driverIndex); // connect driver 0 (reads camera.ini)
    void DisconnectDriver();
    void EditCopy(); // current frame into the driver's transfer slot
    void ShowFormatDialog(); // modal "Формат..." dialog
    void ShowSourceDialog(); // modal "Опции..." dialog
    void SetScale(bool on); // scaling is the preview's own: the message changes nothing
    void GrabFrame(); // returns once a newer frame has arrived, bounded

    bool Connected() const;
    // Why the driver is not connected, as a short Russian sentence; empty when connected.
    QString Problem() const;
    // A connected source that sends no frames, in words; empty while frames come.
    QString FrameProblem() const { return driver_.FrameProblem(); }

    // Runs the two dialogs modally; exec() unless replaced, so tests drive them without blocking.
    void SetDialogRunner(std::function<int(QDialog&)> run);

    // The driver behind the messages, for what they do not carry (the source connected,
    // the frame sequence, the transfer slot); the readings take their frames from it.
    const CaptureDriver& Driver() const { return driver_; }
    CaptureDriver& Driver() { return driver_; }

protected:
    CaptureWindow(QWidget* parent, const QString& cameraIni);

    friend std::unique_ptr<CaptureWindow> capCreateCaptureWindow(
        const QString&, QWidget*, int, int, int, int, int, const QString&);

private:
    int RunDialog(QDialog& dialog);
    void ShowInformation(const QString& text);

    CaptureDriver driver_;
    std::function<int(QDialog&)> runDialog_;
};

// Stands in for the creation of the capture window. Returns null only when the
// capture service itself cannot work, with the reason on standard error.
// cameraIniPath is the path of camera.ini.
std::unique_ptr<CaptureWindow> capCreateCaptureWindow(const QString& windowName, QWidget* parent,
    int x, int y, int width, int height, int id, const QString& cameraIniPath);
