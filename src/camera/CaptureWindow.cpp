#include "camera/CaptureWindow.h"

#include "camera/CameraDialogs.h"
#include "capture/CameraControls.h"
#include "capture/CameraIni.h"
#include "capture/CameraLog.h"
#include "capture/CameraSources.h"
#include "capture/DemoCamera.h"
#include "capture/GstFeed.h"
#include "capture/GstService.h"
#include "capture/SourceChoices.h"
#include "capture/TransferSlot.h"
#include "platform/ControlDevice.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include <vector>

namespace {

const QString kNotConnected = QStringLiteral("Камера не подключена");

// The program takes raw frames and MJPEG; any other stream is refused at negotiation.
const QString kTakenCaps = QStringLiteral("video/x-raw; image/jpeg");
// Without a stored format a camera is asked for 640 x 480 first: enough for the
// markers, cheap to convert.
const QString kPreferredCaps = QStringLiteral("video/x-raw, width=640, height=480; image/jpeg, "
                                              "width=640, height=480; video/x-raw; image/jpeg");

template <typename F> void ForEachObject(GstIterator* it, F f)
{
    GValue item = G_VALUE_INIT;
    for (bool done = false; !done;) {
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK:
            f(g_value_get_object(&item));
            g_value_reset(&item);
            break;
        default:
            done = true;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

constexpr char kSourceEnd[] = "pc_source_end";

GstElement* ParseBin(const QString& description, GErrorPtr& err)
{
    GError* raw = nullptr;
    GstElement* parsed = gst_parse_bin_from_description_full(
        description.toUtf8().constData(), FALSE, nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &raw);
    err.reset(raw);
    return parsed;
}

// A launch description as a bin with one "src" ghost pad on its only free output.
// The description is closed with an identity of ours, so that it may end in caps
// ("... ! video/x-raw,width=640") or in an element whose output appears later
// (decodebin); the plain description is parsed only to explain a failure.
GstElementPtr DescribedSource(const QString& description, QString* problem)
{
    GErrorPtr err;
    GstElementPtr bin = AdoptFloating(ParseBin(
        description + QStringLiteral(" ! identity silent=true name=") + QLatin1String(kSourceEnd),
        err));
    if (!bin || err) {
        bin = AdoptFloating(ParseBin(description, err));
        if (!bin || err) {
            *problem
                = QStringLiteral("Не удалось разобрать описание источника: %1")
                      .arg(err && err->message ? QString::fromUtf8(err->message) : description);
            return {};
        }
    }
    GstElementPtr end(gst_bin_get_by_name(GST_BIN(bin.get()), kSourceEnd));
    std::vector<GstPadPtr> freeOutputs;
    int freeInputs = 0;
    ForEachObject(gst_bin_iterate_elements(GST_BIN(bin.get())), [&](gpointer element) {
        ForEachObject(gst_element_iterate_pads(GST_ELEMENT(element)), [&](gpointer p) {
            GstPad* pad = GST_PAD(p);
            if (gst_pad_is_linked(pad))
                return;
            if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC)
                freeOutputs.emplace_back(GST_PAD(gst_object_ref(pad)));
            else if (element != end.get()) // its link may wait for a pad that appears later
                ++freeInputs;
        });
    });
    if (freeOutputs.size() != 1 || freeInputs > 0) {
        if (freeInputs > 0)
            *problem = QStringLiteral("В описании источника есть элемент с неподключённым входом");
        else if (freeOutputs.empty())
            *problem = QStringLiteral("В описании источника нет свободного выхода для кадров");
        else
            *problem = QStringLiteral("В описании источника больше одного свободного выхода");
        return {};
    }
    GstPadPtr ghost = AdoptFloating(gst_ghost_pad_new("src", freeOutputs.front().get()));
    if (!ghost || !gst_element_add_pad(bin.get(), ghost.get())) {
        *problem = QStringLiteral("Не удалось подключиться к выходу источника");
        return {};
    }
    return bin;
}

QString IniFileOf(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || info.isDir() || path.endsWith(u'/'))
        return QDir(path.isEmpty() ? QStringLiteral(".") : path)
            .filePath(QStringLiteral("camera.ini"));
    return path;
}

} // namespace

struct CaptureWindow::Driver
{
    QString IniPath;
    SourceKind Kind = SourceKind::Missing;
    bool Connected = false;
    std::unique_ptr<GstFeed> Feed;
    std::unique_ptr<DemoCamera> Demo;
    CameraDevice Camera;
    QImage Frame; // the capture window's frame buffer: the frame last taken
    QString Problem = kNotConnected;
    std::function<int(QDialog&)> RunDialog;

    void Stop()
    {
        Feed.reset();
        Demo.reset();
        Frame = QImage();
        Connected = false;
        Kind = SourceKind::Missing;
        Camera = CameraDevice();
    }

    void Fail(const QString& why)
    {
        Stop();
        Problem = why;
        CameraLog(QStringLiteral("driver not connected: %1").arg(why));
    }

    // The bus is read here, from the caller's own calls.
    void Check()
    {
        QString why;
        if (Feed && !Feed->Poll(&why))
            Fail(why);
    }

    IniDocument LoadIni() const
    {
        IniDocument ini;
        QString error;
        if (!ini.Load(IniPath, &error))
            CameraLog(
                QStringLiteral("%1 could not be read (%2); defaults are used").arg(IniPath, error));
        return ini;
    }

    QString SaveIni(const IniDocument& ini) const
    {
        QString error;
        if (ini.Save(IniPath, &error))
            return QString();
        CameraLog(QStringLiteral("%1 could not be written: %2").arg(IniPath, error));
        return QStringLiteral("Не удалось записать %1: %2")
            .arg(QDir::toNativeSeparators(IniPath), error);
    }

    void Connect()
    {
        const IniDocument ini = LoadIni();
        const CameraSettings settings = ReadCameraSettings(ini);
        for (const QString& warning : settings.Warnings)
            CameraLog(warning);
        const QString source = settings.Source.trimmed();
        const bool needsList = !source.startsWith(QLatin1String("pipeline:"), Qt::CaseInsensitive)
            && source.compare(QLatin1String("demo"), Qt::CaseInsensitive) != 0;
        const ResolvedSource resolved
            = ResolveSource(source, needsList ? ListCameras() : std::vector<CameraDevice>());

        GstElementPtr element;
        GstFeed::Options options;
        QString problem;
        switch (resolved.Kind) {
        case SourceKind::Missing:
            Fail(resolved.Problem);
            return;
        case SourceKind::Demo:
            Demo = std::make_unique<DemoCamera>(settings.Demo);
            Demo->TakeFirst(Frame);
            Kind = SourceKind::Demo;
            Connected = true;
            Problem.clear();
            CameraLog(QStringLiteral("connected to the demo camera"));
            return;
        case SourceKind::Pipeline:
            element = DescribedSource(resolved.Description, &problem);
            options.SinkCaps = kTakenCaps;
            break;
        case SourceKind::Camera:
            if (resolved.Camera.Device) {
                element = AdoptFloating(
                    gst_device_create_element(resolved.Camera.Device.get(), "source"));
            } else {
                element = AdoptFloating(gst_element_factory_make("v4l2src", "source"));
                if (element)
                    g_object_set(element.get(), "device",
                        resolved.Camera.Path.toLocal8Bit().constData(), nullptr);
            }
            if (!element)
                problem
                    = QStringLiteral("Не удалось открыть камеру %1: в GStreamer нет её элемента")
                          .arg(resolved.Camera.Name);
            if (settings.Format) {
                options.FilterCaps = FormatCaps(*settings.Format);
                options.FormatText = FormatText(*settings.Format);
                options.SinkCaps = kTakenCaps;
            } else {
                options.SinkCaps = kPreferredCaps;
            }
            break;
        }
        if (!element) {
            Fail(problem);
            return;
        }
        Feed = GstFeed::Start(std::move(element), options, Frame, &problem);
        if (!Feed) {
            Fail(problem);
            return;
        }
        Kind = resolved.Kind;
        Camera = resolved.Camera;
        Connected = true;
        Problem.clear();
        CameraLog(QStringLiteral("connected to %1")
                      .arg(Kind == SourceKind::Pipeline
                              ? QStringLiteral("pipeline:") + resolved.Description
                              : Camera.Name));
        if (Kind == SourceKind::Camera && !Camera.Path.isEmpty())
            ApplyControls(ini);
    }

    void ApplyControls(const IniDocument& ini)
    {
        if (ini.Keys(ControlsSection(Camera.Key())).isEmpty())
            return;
        QString error;
        const auto device = OpenControlDevice(Camera.Path, &error);
        if (!device) {
            CameraLog(QStringLiteral("%1: stored controls not applied, the node does not open: %2")
                          .arg(Camera.Path, error));
            return;
        }
        for (const QString& line : ApplyStoredControls(*device, ini, Camera.Key()))
            CameraLog(line);
    }

    int Run(QDialog& dialog) { return RunDialog ? RunDialog(dialog) : dialog.exec(); }
};

CaptureWindow::CaptureWindow(QWidget* parent)
    : QWidget(parent)
    , driver_(std::make_unique<Driver>())
{
    hide();
}

CaptureWindow::~CaptureWindow() = default;

void CaptureWindow::DriverConnect(int driverIndex)
{
    DriverDisconnect();
    if (driverIndex != 0) {
        driver_->Fail(QStringLiteral("Нет драйвера камеры с номером %1").arg(driverIndex));
        return;
    }
    driver_->Connect();
}

void CaptureWindow::DriverDisconnect()
{
    driver_->Stop();
    driver_->Problem = kNotConnected;
}

void CaptureWindow::EditCopy()
{
    driver_->Check();
    if (driver_->Connected && !driver_->Frame.isNull())
        PutInTransferSlot(driver_->Frame);
    else
        EmptyTransferSlot();
}

void CaptureWindow::GrabFrame()
{
    driver_->Check();
    if (!driver_->Connected)
        return;
    if (driver_->Demo) {
        driver_->Demo->Grab(driver_->Frame);
    } else if (driver_->Feed) {
        driver_->Feed->Grab(driver_->Frame);
        driver_->Check();
    }
}

void CaptureWindow::DlgVideoFormat()
{
    const std::vector<CameraDevice> cameras = ListCameras();
    const CameraSettings settings = ReadCameraSettings(driver_->LoadIni());
    const ResolvedSource current = ResolveSource(settings.Source, cameras);

    const SourceChoiceList list = ListSourceChoices(cameras, settings.Source, current);

    VideoFormatDialog::Commit commit
        = [this](const QString& source, const std::optional<VideoFormat>& format) -> QString {
        IniDocument ini = driver_->LoadIni();
        WriteSource(ini, source, format);
        const QString error = driver_->SaveIni(ini);
        if (!error.isEmpty())
            return error;
        DriverConnect(0);
        return QString();
    };
    VideoFormatDialog dialog(list.Choices, list.Current, settings.Format, commit, window());
    driver_->Run(dialog);
}

void CaptureWindow::DlgVideoSource()
{
    auto message = [this](const QString& text) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Информация"), text,
            QMessageBox::Ok, window());
        driver_->Run(box);
    };
    driver_->Check();
    if (!driver_->Connected) {
        message(QStringLiteral("Настроек нет: ") + driver_->Problem);
        return;
    }
    switch (driver_->Kind) {
    case SourceKind::Demo: {
        DemoSceneDialog dialog(
            driver_->Demo->Scene().Params(),
            [this](const DemoParams& p) {
                if (driver_->Demo)
                    driver_->Demo->Scene().SetParams(p);
                IniDocument ini = driver_->LoadIni();
                WriteDemoParams(ini, p);
                return driver_->SaveIni(ini);
            },
            window());
        driver_->Run(dialog);
        return;
    }
    case SourceKind::Pipeline:
        message(QStringLiteral("Источник задан описанием GStreamer и настроек не имеет."));
        return;
    default:
        break;
    }
    const CameraDevice camera = driver_->Camera;
    if (camera.Path.isEmpty()) {
        message(QStringLiteral("У камеры «%1» нет узла V4L2: её настройки недоступны.")
                    .arg(camera.Name));
        return;
    }
    QString error;
    const auto device = OpenControlDevice(camera.Path, &error);
    if (!device) {
        message(
            QStringLiteral("Не удалось открыть настройки камеры %1: %2").arg(camera.Path, error));
        return;
    }
    const QString section = ControlsSection(camera.Key());
    CameraControlsDialog dialog(
        *device, camera.Name,
        [this, section](const QString& key, std::optional<int32_t> value) {
            IniDocument ini = driver_->LoadIni();
            if (value)
                ini.SetValue(section, key, QString::number(*value));
            else
                ini.RemoveKey(section, key);
            return driver_->SaveIni(ini);
        },
        window());
    driver_->Run(dialog);
}

void CaptureWindow::SetScale(bool on)
{
    scale_ = on;
}

bool CaptureWindow::Connected() const
{
    return driver_->Connected;
}

QString CaptureWindow::Problem() const
{
    return driver_->Connected ? QString() : driver_->Problem;
}

void CaptureWindow::SetDialogRunner(std::function<int(QDialog&)> run)
{
    driver_->RunDialog = std::move(run);
}

std::unique_ptr<CaptureWindow> capCreateCaptureWindow(const QString& windowName, QWidget* parent,
    int x, int y, int width, int height, int id, const QString& cameraIniPath)
{
    QString why;
    if (!EnsureCaptureService(&why)) {
        CameraLog(QStringLiteral("the capture window cannot be created: %1").arg(why));
        return nullptr;
    }
    std::unique_ptr<CaptureWindow> w(new CaptureWindow(parent));
    w->setObjectName(windowName);
    w->setGeometry(x, y, width, height);
    w->setProperty("captureWindowId", id);
    w->driver_->IniPath = IniFileOf(cameraIniPath);
    return w;
}
