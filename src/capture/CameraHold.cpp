#include "capture/CameraHold.h"

#include "capture/CameraControls.h"

#include <algorithm>
#include <map>

namespace {

// An automatic mode, its manual setting, and the values it governs.
struct Group
{
    uint32_t Automatic;
    int32_t Manual;
    // A 0 fills an unused place; Usable answers null for it.
    uint32_t Values[2];
};

// In the source dialog's order. Exposure's manual mode is menu item 1 in V4L2.
constexpr Group kGroups[] = {
    { ControlId::ExposureAuto, 1, { ControlId::ExposureAbsolute, ControlId::Exposure } },
    { ControlId::AutoWhiteBalance, 0, { ControlId::WhiteBalanceTemperature, 0 } },
    { ControlId::AutoGain, 0, { ControlId::Gain, 0 } },
    { ControlId::FocusAuto, 0, { ControlId::FocusAbsolute, 0 } },
};

// The result points into the vector passed in, which must stay alive and unchanged while the
// pointer is used. Read-only controls do not count, since holding needs a write.
const ControlInfo* Usable(const std::vector<ControlInfo>& controls, uint32_t id)
{
    if (id == 0)
        return nullptr;
    const auto it = std::find_if(controls.begin(), controls.end(), [&](const ControlInfo& c) {
        return c.Id == id && !c.IsClass && !c.Disabled && !c.ReadOnly
            && c.Type != ControlType::Other;
    });
    return it == controls.end() ? nullptr : &*it;
}

// Items are matched by their index, not by position, because a menu can have gaps: one with only
// items 1 and 3 offers 1 but not 0 or 2. A control that is no menu, or lists no items, is taken to
// accept the value.
bool OffersItem(const ControlInfo& c, int32_t index)
{
    if (c.Type != ControlType::Menu || c.Menu.empty())
        return true;
    return std::any_of(
        c.Menu.begin(), c.Menu.end(), [&](const ControlMenuItem& m) { return m.Index == index; });
}

} // namespace

CameraHold::CameraHold(std::unique_ptr<ControlDevice> device, QString camera)
    : device_(std::move(device))
    , camera_(std::move(camera))
{
    if (device_)
        Hold();
}

std::unique_ptr<CameraHold> CameraHold::Without(const QString& text)
{
    std::unique_ptr<CameraHold> hold(new CameraHold);
    hold->without_ = text;
    return hold;
}

CameraHold::~CameraHold()
{
    Release();
}

bool CameraHold::Write(uint32_t id, int32_t value, const QString& key, QStringList& problems)
{
    QString error;
    if (!device_->Set(id, value, &error)) {
        problems << QStringLiteral("%1=%2 не принято: %3").arg(key).arg(value).arg(error);
        return false;
    }
    // Starts as the wanted value, and a failed read is no failure here: only a value read back as
    // different counts as refused.
    int32_t got = value;
    if (device_->Get(id, got, nullptr) && got != value) {
        problems
            << QStringLiteral("%1=%2 не принято: камера держит %3").arg(key).arg(value).arg(got);
        return false;
    }
    return true;
}

void CameraHold::Hold()
{
    const std::vector<ControlInfo> controls = device_->Query();
    // Start and Value begin equal. Start is kept for Release, while Value becomes the reference
    // that Poll compares with.
    const auto entry = [](const ControlInfo& c, int32_t start, bool automatic) {
        return Control { c.Id, ControlKey(c.Name), ControlTitle(c), start, start, automatic, true,
            false };
    };
    for (const Group& g : kGroups) {
        const ControlInfo* mode = Usable(controls, g.Automatic);
        // Preset to manual, so a group whose mode the camera lacks is handled as already manual
        // and its values are still held.
        int32_t modeStart = g.Manual;
        QString error;
        // Without a readable start there would be nothing to restore, so the whole group is left
        // untouched.
        if (mode && !device_->Get(mode->Id, modeStart, &error)) {
            problems_ << QStringLiteral("%1 не читается: %2").arg(ControlKey(mode->Name), error);
            continue;
        }
        // For exposure, a mode read as 3 counts as automatic and one read as 1 as already manual,
        // which needs no switch.
        const bool automatic = mode && modeStart != g.Manual;
        // Filled before anything in the group is written, so the starts are the values from before
        // the switch.
        std::vector<Control> group;
        if (mode)
            group.push_back(entry(*mode, modeStart, true));
        for (const uint32_t id : g.Values) {
            const ControlInfo* value = Usable(controls, id);
            int32_t start = 0;
            if (!value)
                continue;
            if (!device_->Get(id, start, &error)) {
                problems_
                    << QStringLiteral("%1 не читается: %2").arg(ControlKey(value->Name), error);
                continue;
            }
            group.push_back(entry(*value, start, false));
            // Tells Release whether a failure to restore this value is worth reporting.
            group.back().StartManual = !automatic;
        }
        if (automatic) {
            if (!OffersItem(*mode, g.Manual)) {
                problems_ << QStringLiteral("%1: нет ручного режима").arg(group.front().Key);
                continue;
            }
            // Left automatic, its values would move all through the scan: neither held nor
            // watched.
            if (!Write(mode->Id, g.Manual, group.front().Key, problems_))
                continue;
            // Only Value moves to manual; Start still holds the automatic setting that Release
            // returns to. The mode is the front entry because it was pushed first.
            group.front().Value = g.Manual;
            // Some cameras go back to their last manual value when the automatic mode is
            // switched off: the value of this moment is set again.
            for (Control& h : group)
                if (!h.Automatic)
                    Write(h.Id, h.Start, h.Key, problems_);
        }
        for (Control& h : group) {
            // The reference is what the camera reports now, not what was asked for. If 157 was set
            // and the camera keeps 156, Poll compares with 156 and does not report the rounding as
            // a change.
            if (!h.Automatic)
                device_->Get(h.Id, h.Value, nullptr);
            held_.push_back(h);
        }
    }
}

QString CameraHold::Text() const
{
    if (!without_.isEmpty())
        return without_;
    // An empty list has two causes: with no problems noted the camera had nothing to hold,
    // otherwise every attempt failed.
    if (held_.empty())
        return problems_.isEmpty()
            ? QStringLiteral("нет: камера не предлагает автоматической экспозиции, баланса "
                             "белого, усиления и фокуса")
            : QStringLiteral("нет: камера не дала удержать ни одной настройки");
    QStringList values;
    for (const Control& h : held_)
        values << QStringLiteral("%1=%2").arg(h.Key).arg(h.Value);
    return values.join(QStringLiteral(", "));
}

QString CameraHold::From() const
{
    QStringList values;
    for (const Control& h : held_)
        values << QStringLiteral("%1=%2").arg(h.Key).arg(h.Start);
    return values.join(QStringLiteral(", "));
}

std::vector<HeldControlChange> CameraHold::Poll(int64_t elapsedMs)
{
    std::vector<HeldControlChange> changes;
    // After the release the values are free to move, so differences mean nothing.
    if (released_)
        return changes;
    for (Control& h : held_) {
        int32_t now = 0;
        // Each control is reported once, at its first difference. A failed read is passed over and
        // tried again at the next poll.
        if (h.Noted || !device_->Get(h.Id, now, nullptr) || now == h.Value)
            continue;
        h.Noted = true;
        changes.push_back({ h.Key, h.Title, h.Value, now, elapsedMs });
    }
    return changes;
}

QString CameraHold::Release()
{
    // Works once: after an explicit call the destructor's call does nothing, so the problem text
    // comes from the first call only.
    if (released_ || !device_)
        return {};
    released_ = true;
    QStringList problems;
    QStringList unheard; // a value its automatic mode will choose again anyway
    // Values go back first, while their modes are still manual, and the modes last. The other way
    // round, an automatic mode would be on again and could refuse or override the value.
    for (const bool automatic : { false, true })
        for (const Control& h : held_) {
            int32_t now = 0;
            // A control already at its start is not written; one that cannot be read is written
            // anyway.
            if (h.Automatic != automatic || (device_->Get(h.Id, now, nullptr) && now == h.Start))
                continue;
            Write(h.Id, h.Start, h.Key, h.Automatic || h.StartManual ? problems : unheard);
        }
    return problems.join(QStringLiteral("; "));
}

std::unique_ptr<CameraHold> HoldSource(
    const ResolvedSource& source, bool holdDuringScan, const ControlOpener& open)
{
    if (!holdDuringScan)
        return CameraHold::Without(
            QStringLiteral("не удерживаются: HoldDuringScan=no в camera.ini"));
    switch (source.Kind) {
    case SourceKind::Demo:
        return CameraHold::Without(QStringLiteral("нет: демо-камера без настроек"));
    case SourceKind::Pipeline:
        return CameraHold::Without(
            QStringLiteral("нет: источник — конвейер GStreamer, без настроек камеры"));
    case SourceKind::File:
        return CameraHold::Without(
            QStringLiteral("нет: источник — видеофайл, без настроек камеры"));
    case SourceKind::Missing:
        return CameraHold::Without(QStringLiteral("нет: камера не подключена"));
    case SourceKind::Camera:
        break;
    }
    if (source.Camera.Path.isEmpty())
        return CameraHold::Without(QStringLiteral("нет: у камеры нет узла устройства"));
    QString error;
    std::unique_ptr<ControlDevice> device = open(source.Camera.Path, &error);
    if (!device)
        return CameraHold::Without(
            QStringLiteral("нет: узел %1 не открывается: %2").arg(source.Camera.Path, error));
    return std::make_unique<CameraHold>(std::move(device), source.Camera.Key());
}

namespace {

// "auto_exposure=1, exposure_time_absolute=250" as key and value; what does not read is left out.
std::map<QString, int32_t> HeldValues(const QString& text)
{
    std::map<QString, int32_t> values;
    for (const QString& item : text.split(u',', Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(u'=');
        bool ok = false;
        const int32_t value = eq < 0 ? 0 : item.mid(eq + 1).trimmed().toInt(&ok);
        if (ok)
            values.emplace(item.left(eq).trimmed(), value);
    }
    return values;
}

} // namespace

HeldControlsRestore RestoreHeldControls(
    ControlDevice& device, const QString& held, const QString& from)
{
    HeldControlsRestore restore;
    const std::map<QString, int32_t> heldValues = HeldValues(held);
    const std::map<QString, int32_t> fromValues = HeldValues(from);
    const std::vector<ControlInfo> controls = device.Query();
    // What each group puts back: its mode and values still as held and not yet as before.
    struct Put
    {
        const ControlInfo* Control;
        int32_t Value;
        bool Governed; // a value its automatic mode, on before the hold, chooses again anyway
    };
    std::vector<Put> values;
    std::vector<Put> modes;
    for (const Group& g : kGroups) {
        const ControlInfo* mode = Usable(controls, g.Automatic);
        bool governed = false;
        if (mode) {
            const auto was = fromValues.find(ControlKey(mode->Name));
            governed = was != fromValues.end() && was->second != g.Manual;
        }
        std::vector<Put> group;
        bool moved = false; // someone took the group over after the kill
        for (const ControlInfo* c :
            { mode, Usable(controls, g.Values[0]), Usable(controls, g.Values[1]) }) {
            if (!c)
                continue;
            const QString key = ControlKey(c->Name);
            const auto h = heldValues.find(key);
            const auto f = fromValues.find(key);
            int32_t now = 0;
            if (h == heldValues.end() || f == fromValues.end() || !device.Get(c->Id, now, nullptr))
                continue;
            if (now != h->second)
                moved = true;
            else if (now != f->second)
                group.push_back({ c, f->second, c != mode && governed });
        }
        if (moved)
            continue;
        for (const Put& p : group)
            (p.Control == mode ? modes : values).push_back(p);
    }
    QStringList problems;
    for (const std::vector<Put>* puts : { &values, &modes })
        for (const Put& p : *puts) {
            const QString key = ControlKey(p.Control->Name);
            QString error;
            int32_t got = p.Value;
            QString problem;
            if (!device.Set(p.Control->Id, p.Value, &error))
                problem = QStringLiteral("%1=%2 не принято: %3").arg(key).arg(p.Value).arg(error);
            else if (device.Get(p.Control->Id, got, nullptr) && got != p.Value)
                problem = QStringLiteral("%1=%2 не принято: камера держит %3")
                              .arg(key)
                              .arg(p.Value)
                              .arg(got);
            if (problem.isEmpty())
                restore.Restored << ControlTitle(*p.Control);
            else if (!p.Governed)
                problems << problem;
        }
    restore.Problems = problems.join(QStringLiteral("; "));
    return restore;
}

QString HeldControlsRestoreText(const QString& camera, const HeldControlsRestore& restore)
{
    if (restore.Restored.isEmpty() && restore.Problems.isEmpty())
        return {};
    QString text = restore.Restored.isEmpty()
        ? QStringLiteral("Камере «%1» не удалось вернуть настройки, которые удерживало прерванное "
                         "сканирование")
              .arg(camera)
        : QStringLiteral("Камере «%1» возвращены настройки, которые удерживало прерванное "
                         "сканирование: %2")
              .arg(camera, restore.Restored.join(QStringLiteral(", ")));
    if (!restore.Problems.isEmpty())
        text += (restore.Restored.isEmpty() ? QStringLiteral(": ")
                                            : QStringLiteral("; не возвращены: "))
            + restore.Problems;
    return text + u'.';
}
