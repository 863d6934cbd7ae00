/*
 * Decides once whether capture can work at all: GStreamer must start, and the appsink and
 * capsfilter elements must exist. The checks run in that order, since a factory lookup needs an
 * initialised GStreamer, and the first failure ends them with its reason. The outcome is kept for
 * the life of the process, so a plugin installed later goes unnoticed until a restart.
 */
#include "capture/GstService.h"

#include "capture/CameraLog.h"
#include "gst/GstSupport.h"

#include <QImageReader>

namespace {

struct ServiceState
{
    bool Ok = false;
    QString Why;
};

ServiceState Check()
{
    ServiceState s;
    QString reason;
    if (!EnsureGstreamer(&reason)) {
        s.Why = QStringLiteral("GStreamer could not be initialised: %1")
                    .arg(reason.isEmpty() ? QStringLiteral("unknown reason") : reason);
        return s;
    }
    for (const char* name : { "appsink", "capsfilter" }) {
        GstObjectPtr<GstElementFactory> factory(gst_element_factory_find(name));
        if (!factory) {
            s.Why = QStringLiteral("GStreamer has no %1 element (gstreamer1.0-plugins-base)")
                        .arg(QLatin1String(name));
            return s;
        }
    }
    // A missing v4l2src or JPEG reader costs only some cameras or formats, so it is logged and the
    // check still succeeds.
    GstObjectPtr<GstElementFactory> v4l2(gst_element_factory_find("v4l2src"));
    if (!v4l2)
        CameraLog(QStringLiteral("GStreamer has no v4l2src element (gstreamer1.0-plugins-good): "
                                 "cameras named by their device node cannot be opened"));
    if (!QImageReader::supportedImageFormats().contains("jpeg"))
        CameraLog(QStringLiteral("Qt has no JPEG reader: MJPEG frames cannot be taken"));
    s.Ok = true;
    return s;
}

} // namespace

bool EnsureCaptureService(QString* why)
{
    static const ServiceState state = Check();
    if (!state.Ok && why)
        *why = state.Why;
    return state.Ok;
}
