#pragma once

#include "platform/ControlDevice.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class IniDocument;

enum class ControlWidget { Slider, CheckBox, List };

// The controls the source dialog shows, in its order: automatic exposure, exposure
// time, automatic white balance, white-balance temperature, mains frequency, automatic
// gain and gain first, then the rest in the device's order. Class headings, disabled
// controls and kinds without a widget are left out.
std::vector<ControlInfo> OrderControls(std::vector<ControlInfo> controls);

ControlWidget WidgetFor(const ControlInfo& control);

// The key under which camera.ini stores a control: its name in lower case, each run
// of other characters one "_" ("Exposure Time, Absolute" -> exposure_time_absolute).
QString ControlKey(const QString& name);

// The dialog's label: Russian for the controls that matter for colorimetry, the
// driver's own name for the rest.
QString ControlTitle(const ControlInfo& control);

// Sets every value stored for the camera, in the dialog's order (automatic modes
// before the values they govern), reads each back and returns one line for every
// value the camera did not take and every stored key it does not have. The caller
// puts the lines on standard error.
QStringList ApplyStoredControls(
    ControlDevice& device, const IniDocument& ini, const QString& cameraKey);
