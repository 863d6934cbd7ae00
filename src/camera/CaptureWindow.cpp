/*
 * Passes capture calls on to the driver the window owns and runs the modal dialogs that change
 * camera settings. Each dialog gets a callback that loads the ini afresh, changes its own keys and
 * saves, returning the error text for the dialog to show. The source dialog offered depends on the
 * kind of source the driver is connected to. Windows are made by capCreateCaptureWindow, once the
 * capture service is known to work.
 */
#include "camera/CaptureWindow.h"

#include "camera/CameraDialogs.h"
#include "capture/CameraLog.h"
#include "capture/CameraSources.h"
#include "capture/GstService.h"
#include "capture/SourceChoices.h"
#include "platform/ControlDevice.h"

#include <QMessageBox>

#include <vector>

CaptureWindow::CaptureWindow(QWidget* parent, const QString& cameraIni)
    : QWidget(parent)
    , driver_(cameraIni)
{
    // An explicit hide keeps Qt from showing this child together with its parent.
    hide();
}

CaptureWindow::~CaptureWindow() = default;

void CaptureWindow::ConnectDriver(int driverIndex)
{
    driver_.Connect(driverIndex);
}

void CaptureWindow::DisconnectDriver()
{
    driver_.Disconnect();
}

void CaptureWindow::EditCopy()
{
    driver_.EditCopy();
}

void CaptureWindow::GrabFrame()
{
    driver_.Grab();
}

int CaptureWindow::RunDialog(QDialog& dialog)
{
    // Message boxes pass through here too, so a replaced runner receives them as well as the
    // settings dialogs.
    return runDialog_ ? runDialog_(dialog) : dialog.exec();
}

void CaptureWindow::ShowInformation(const QString& text)
{
    // Parented to the top-level window, since this widget itself is hidden.
    QMessageBox box(
        QMessageBox::Information, QString::fromUtf8(kInfoCaption), text, QMessageBox::Ok, window());
    RunDialog(box);
}

void CaptureWindow::ShowFormatDialog()
{
    const std::vector<CameraDevice> cameras = ListCameras();
    const CameraSettings settings = ReadCameraSettings(driver_.LoadIni());
    const SourceChoiceList list
        = ListSourceChoices(cameras, settings.Source, ResolveSource(settings.Source, cameras));

    VideoFormatDialog::Commit commit
        = [this](const QString& source, const std::optional<VideoFormat>& format) -> QString {
        IniDocument ini = driver_.LoadIni();
        WriteSource(ini, source, format);
        const QString error = driver_.SaveIni(ini);
        // A failed save returns before reconnecting, so the present connection is left alone.
        if (!error.isEmpty())
            return error;
        ConnectDriver(0);
        return QString();
    };
    VideoFormatDialog dialog(list.Choices, list.Current, settings.Format, commit, window());
    RunDialog(dialog);
}

void CaptureWindow::ShowSourceDialog()
{
    // The kind of source is only looked at while the driver is connected; otherwise its problem is
    // shown instead.
    if (!driver_.Poll()) {
        ShowInformation(QStringLiteral("Настроек нет: ") + driver_.Problem());
        return;
    }
    switch (driver_.Source().Kind) {
    case SourceKind::Demo: {
        DemoSceneDialog dialog(
            driver_.DemoSceneParams().value_or(DemoParams()),
            [this](const DemoParams& p) {
                // Applied to the driver before saving, so the scene changes even when the file
                // cannot be written.
                driver_.SetDemoSceneParams(p);
                IniDocument ini = driver_.LoadIni();
                WriteDemoParams(ini, p);
                return driver_.SaveIni(ini);
            },
            window());
        RunDialog(dialog);
        return;
    }
    case SourceKind::Pipeline:
        ShowInformation(QStringLiteral("Источник задан описанием GStreamer и настроек не имеет."));
        return;
    case SourceKind::File:
        ShowInformation(QStringLiteral("Источник — видеофайл, настроек у него нет."));
        return;
    default:
        break;
    }
    const CameraDevice camera = driver_.Source().Camera;
    // The controls are opened through the device node, so a camera without one has nothing to
    // adjust here.
    if (camera.Path.isEmpty()) {
        ShowInformation(QStringLiteral("У камеры «%1» нет узла V4L2: её настройки недоступны.")
                            .arg(camera.Name));
        return;
    }
    QString error;
    // Declared before the dialog, which keeps a reference to the device, and so destroyed after
    // it.
    const auto device = OpenControlDevice(camera.Path, &error);
    if (!device) {
        ShowInformation(
            QStringLiteral("Не удалось открыть настройки камеры %1: %2").arg(camera.Path, error));
        return;
    }
    // The section comes from the camera's key, so values are stored per camera rather than for
    // whichever is connected.
    const QString section = ControlsSection(camera.Key());
    CameraControlsDialog dialog(
        *device, camera.Name,
        [this, section](const QString& key, std::optional<int32_t> value) {
            IniDocument ini = driver_.LoadIni();
            // No value means the control is back at its default: the key is removed rather than
            // written.
            if (value)
                ini.SetValue(section, key, QString::number(*value));
            else
                ini.RemoveKey(section, key);
            return driver_.SaveIni(ini);
        },
        window());
    RunDialog(dialog);
}

void CaptureWindow::SetScale(bool) { }

bool CaptureWindow::Connected() const
{
    return driver_.Connected();
}

QString CaptureWindow::Problem() const
{
    return driver_.Problem();
}

void CaptureWindow::SetDialogRunner(std::function<int(QDialog&)> run)
{
    // An empty function brings back the plain exec().
    runDialog_ = std::move(run);
}

std::unique_ptr<CaptureWindow> capCreateCaptureWindow(const QString& windowName, QWidget* parent,
    int x, int y, int width, int height, int, const QString& cameraIniPath)
{
    QString why;
    if (!EnsureCaptureService(&why)) {
        CameraLog(QStringLiteral("the capture window cannot be created: %1").arg(why));
        return nullptr;
    }
    // Plain new, because the constructor is protected and this function is a friend, which
    // std::make_unique is not.
    std::unique_ptr<CaptureWindow> w(new CaptureWindow(parent, cameraIniPath));
    w->setObjectName(windowName);
    w->setGeometry(x, y, width, height);
    return w;
}
