#pragma once

#include "capture/CameraIni.h"

#include <QString>

#include <memory>
#include <vector>

typedef struct _GstDevice GstDevice;

// A camera as GStreamer's device monitor lists it (or as a device node names it).
struct CameraDevice
{
    QString Name; // the device monitor's display name
    QString Path; // device node; empty for a provider without one
    QString Id; // the serial id udev reports; may be empty
    QString BusPath; // the port it hangs on, as udev names it; may be empty
    QString Caps; // the formats it offers, as GStreamer caps text
    std::shared_ptr<GstDevice> Device; // null for a camera known only by its node

    // What camera.ini's Source= and its controls section call this camera.
    QString Key() const;
};

// The cameras the device monitor lists now, in its order.
std::vector<CameraDevice> ListCameras();

enum class SourceKind { Demo, Camera, Pipeline, File, Missing };

struct ResolvedSource
{
    SourceKind Kind = SourceKind::Missing;
    CameraDevice Camera; // Kind == Camera
    QString Description; // Kind == Pipeline
    QString File; // Kind == File: the video file's absolute path
    QString Problem; // Kind == Missing: a short Russian sentence
};

// What a Source= value names, given the cameras listed now. The path of "file:<path>" is
// taken as written, relative to iniFolder (camera.ini's folder; empty: the current folder).
ResolvedSource ResolveSource(const QString& source, const std::vector<CameraDevice>& cameras,
    const QString& iniFolder = QString());

// Whether resolving a Source= value needs the cameras listed (the device monitor is slow).
bool SourceNeedsCameraList(const QString& source);

// How the driver's log names a resolved source: "the demo camera", "pipeline:...",
// "file:<absolute path>" or the camera's name.
QString SourceLogName(const ResolvedSource& source);

// The discrete formats that caps text offers: each size and frame rate of each
// pixel format; ranges are offered at the usual sizes and rates they contain.
std::vector<VideoFormat> FormatsFromCaps(const QString& caps);
