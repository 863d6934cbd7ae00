// Placeholder until the GStreamer driver lands: a window whose driver never connects.
#include "CaptureWindow.h"
#include "FrameTransfer.h"

struct CaptureWindow::Driver { };

CaptureWindow::CaptureWindow(QWidget* parent) : QWidget(parent) { hide(); }
CaptureWindow::~CaptureWindow() = default;
void CaptureWindow::DriverConnect(int) { }
void CaptureWindow::DriverDisconnect() { }
void CaptureWindow::EditCopy() { }
void CaptureWindow::DlgVideoFormat() { }
void CaptureWindow::DlgVideoSource() { }
void CaptureWindow::SetScale(bool on) { scale_ = on; }
void CaptureWindow::GrabFrame() { }
bool CaptureWindow::Connected() const { return false; }
QString CaptureWindow::Problem() const { return QStringLiteral("Камера недоступна"); }

std::unique_ptr<CaptureWindow> capCreateCaptureWindow(const QString& windowName, QWidget* parent,
    int x, int y, int width, int height, int, const QString&)
{
    std::unique_ptr<CaptureWindow> w(new CaptureWindow(parent));
    w->setObjectName(windowName);
    w->setGeometry(x, y, width, height);
    return w;
}

void GrabFrame(CaptureWindow* captureWnd)
{
    if (captureWnd)
        captureWnd->GrabFrame();
}

bool FetchFrame(CaptureWindow*, QImage&, bool) { return false; }
