#pragma once

#include "capture/CameraIni.h"
#include "capture/CameraSources.h"
#include "capture/FrameFeed.h"

#include <QImage>
#include <QString>

#include <memory>

// Starts the feed that serves a resolved source, with camera.ini's settings (its format,
// the demo's scene), and puts its first frame into firstFrame (left as it was when the
// first frame is not there yet; it comes with a grab then: a source is never waited for). Null with
// the reason as a short Russian sentence when the source does not run; a Missing source gives its
// own Problem. The one place that knows which feed serves which kind of source.
std::unique_ptr<FrameFeed> OpenFeed(const ResolvedSource& source, const CameraSettings& settings,
    HeldFrame& firstFrame, QString* problem);
