/*
 * Decides which camera controls are offered, in what order and under which names, and puts stored
 * values back on a camera. ApplyStoredControls walks the list as OrderControls leaves it, finds
 * each control's ini entry through ControlKey, writes the value and reads it back. A failure
 * becomes a line in the returned report and does not stop the controls after it.
 */
#include "capture/CameraControls.h"

#include "capture/CameraIni.h"

#include <algorithm>

namespace {

// A lower number comes first. Each automatic mode ranks before the value it governs, because a
// camera may refuse or override a manual value while the mode is on. The two exposure controls
// share a rank.
int Priority(uint32_t id)
{
    switch (id) {
    case ControlId::ExposureAuto:
        return 0;
    case ControlId::ExposureAbsolute:
        return 1;
    case ControlId::Exposure:
        return 1;
    case ControlId::AutoWhiteBalance:
        return 2;
    case ControlId::WhiteBalanceTemperature:
        return 3;
    case ControlId::PowerLineFrequency:
        return 4;
    case ControlId::AutoGain:
        return 5;
    case ControlId::Gain:
        return 6;
    default:
        return 100;
    }
}

} // namespace

std::vector<ControlInfo> OrderControls(std::vector<ControlInfo> controls)
{
    // A menu without items is dropped as well, as it leaves nothing to choose from.
    std::erase_if(controls, [](const ControlInfo& c) {
        return c.IsClass || c.Disabled || c.Type == ControlType::Other
            || ((c.Type == ControlType::Menu || c.Type == ControlType::IntegerMenu)
                && c.Menu.empty());
    });
    // The sort must be stable: controls outside the priority list all rank 100 and keep the
    // device's order only because ties are not reordered.
    std::stable_sort(controls.begin(), controls.end(),
        [](const ControlInfo& a, const ControlInfo& b) { return Priority(a.Id) < Priority(b.Id); });
    return controls;
}

ControlWidget WidgetFor(const ControlInfo& control)
{
    switch (control.Type) {
    case ControlType::Boolean:
        return ControlWidget::CheckBox;
    case ControlType::Menu:
    case ControlType::IntegerMenu:
        return ControlWidget::List;
    default:
        return ControlWidget::Slider;
    }
}

QString ControlKey(const QString& name)
{
    QString key;
    // Remembers that separators were passed; the "_" is written only when another letter or digit
    // follows and the key has begun. "Gain (dB)" thus becomes gain_db, with no "_" at either end.
    bool gap = false;
    for (const QChar ch : name.toLower()) {
        if (ch.isLetterOrNumber()) {
            if (gap && !key.isEmpty())
                key += u'_';
            key += ch;
            gap = false;
        } else {
            gap = true;
        }
    }
    return key;
}

QString ControlTitle(const ControlInfo& control)
{
    switch (control.Id) {
    case ControlId::ExposureAuto:
        return QStringLiteral("Автоэкспозиция");
    case ControlId::ExposureAbsolute:
    case ControlId::Exposure:
        return QStringLiteral("Выдержка");
    case ControlId::AutoWhiteBalance:
        return QStringLiteral("Автобаланс белого");
    case ControlId::WhiteBalanceTemperature:
        return QStringLiteral("Цветовая температура, K");
    case ControlId::PowerLineFrequency:
        return QStringLiteral("Частота сети (мерцание)");
    case ControlId::AutoGain:
        return QStringLiteral("Автоусиление");
    case ControlId::Gain:
        return QStringLiteral("Усиление");
    default:
        return control.Name;
    }
}

QStringList ApplyStoredControls(
    ControlDevice& device, const IniDocument& ini, const QString& cameraKey)
{
    QStringList report;
    const QString section = ControlsSection(cameraKey);
    QStringList stored = ini.Keys(section);
    // With nothing stored, the camera is not even queried.
    if (stored.isEmpty())
        return report;
    const std::vector<ControlInfo> controls = OrderControls(device.Query());
    for (const ControlInfo& c : controls) {
        const QString key = ControlKey(c.Name);
        const auto at = std::find_if(stored.begin(), stored.end(),
            [&](const QString& k) { return k.compare(key, Qt::CaseInsensitive) == 0; });
        if (at == stored.end())
            continue;
        // Matched entries are taken out, so what is left after the loop belongs to no usable
        // control.
        stored.erase(at);
        const QString text = ini.Value(section, key).value_or(QString());
        bool ok = false;
        const int32_t want = text.toInt(&ok);
        // Empty text fails the conversion too, so it is reported instead of being written as 0.
        if (!ok) {
            report << QStringLiteral("%1: stored %2=%3 is not a number; left at %4")
                          .arg(cameraKey, key, text)
                          .arg(c.Value);
            continue;
        }
        QString error;
        if (!device.Set(c.Id, want, &error)) {
            report << QStringLiteral("%1: %2=%3 was refused: %4")
                          .arg(cameraKey, key)
                          .arg(want)
                          .arg(error);
            continue;
        }
        int32_t got = 0;
        if (!device.Get(c.Id, got, &error)) {
            report
                << QStringLiteral("%1: %2 could not be read back: %3").arg(cameraKey, key, error);
            continue;
        }
        // A driver can accept a write and still adjust it, say 37 to 40 for a step of 10; only the
        // value read back shows this.
        if (got != want)
            report << QStringLiteral("%1: %2=%3 was not taken; the camera holds %4")
                          .arg(cameraKey, key)
                          .arg(want)
                          .arg(got);
    }
    // This covers entries for controls that OrderControls dropped, such as disabled ones.
    for (const QString& key : stored)
        report << QStringLiteral("%1: stored %2 is not a control this camera offers")
                      .arg(cameraKey, key);
    return report;
}
