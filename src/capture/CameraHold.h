#pragma once

#include "capture/CameraSources.h"
#include "platform/ControlDevice.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A held control whose value moved while it was held, first seen at ElapsedMs.
struct HeldControlChange
{
    QString Key; // as ControlKey makes it: "white_balance_temperature"
    QString Title; // as the source dialog labels it
    int32_t From = 0; // the value it was held at
    int32_t To = 0; // the value first seen instead
    int64_t ElapsedMs = 0;
};

// The camera's automatic controls held still for a scan: automatic exposure, white balance,
// gain and continuous autofocus, where the camera offers them, switched to manual at the
// values they have at the start, then watched, and the operator's settings given back at
// the end (values first, then the automatic modes they were in). A hold without a device
// holds nothing and says why. One thread; every call is a few control ioctls.
class CameraHold
{
public:
    // Reads the controls and switches the automatic ones to manual at the values just read.
    // What the camera refuses is left as it was and said in Problems(). camera is what
    // Camera() gives back: the camera's key (CameraDevice::Key).
    explicit CameraHold(std::unique_ptr<ControlDevice> device, QString camera = {});
    // Nothing held; Text() is why, as scan.ini says it ("нет: демо-камера без настроек").
    static std::unique_ptr<CameraHold> Without(const QString& text);
    // Gives the settings back if Release has not.
    ~CameraHold();
    CameraHold(const CameraHold&) = delete;
    CameraHold& operator=(const CameraHold&) = delete;

    // Some control is held and watched.
    bool Held() const { return !held_.empty(); }
    // The held values, "auto_exposure=1, exposure_time_absolute=250, …" in the source
    // dialog's order, or why none are held ("нет: …").
    QString Text() const;
    // The operator's values of the held controls, as they were before the hold, in Text()'s
    // order and form; empty when none is held.
    QString From() const;
    // The held camera's key, empty for a hold without a camera.
    QString Camera() const { return Held() ? camera_ : QString(); }
    // The controls the camera would not hold, "name: cause; …"; empty when it held all.
    QString Problems() const { return problems_.join(QStringLiteral("; ")); }

    // Reads the held controls; each one seen at another value for the first time is returned
    // once. A control that cannot be read now is passed over.
    std::vector<HeldControlChange> Poll(int64_t elapsedMs);
    // Puts back every value that differs from the start, then every automatic mode. Returns
    // what could not be put back, "name: cause; …", empty when all was. Once; a later call
    // does nothing and returns empty.
    QString Release();

private:
    struct Control
    {
        uint32_t Id = 0;
        QString Key;
        QString Title;
        int32_t Start = 0; // the operator's
        int32_t Value = 0; // as held
        bool Automatic = false; // an automatic mode, not a value
        bool StartManual = true; // of a value: its automatic mode was off at the start
        bool Noted = false; // a change of it has been returned
    };

    CameraHold() = default;
    void Hold();
    bool Write(uint32_t id, int32_t value, const QString& key, QStringList& problems);

    std::unique_ptr<ControlDevice> device_;
    std::vector<Control> held_;
    QStringList problems_;
    QString without_;
    QString camera_;
    bool released_ = false;
};

// What was given back of a hold that a killed scan left on the camera.
struct HeldControlsRestore
{
    QStringList Restored; // the controls put back, as the source dialog labels them
    QString Problems; // "name=value не принято: cause; …", empty when all went back
};

// Gives back the operator's settings that a killed scan left held on device: held is its
// scan.ini's Controls=, from its ControlsFrom=. Each control still at its held value goes back
// to its value in from, the values first, then the automatic modes, as Release does; a
// control moved since (by the operator, another program, a camera plugged in again) and one
// the camera no longer has are left as they are.
HeldControlsRestore RestoreHeldControls(
    ControlDevice& device, const QString& held, const QString& from);

// The one sentence that says it: "Камере «…» возвращены настройки, которые удерживало
// прерванное сканирование: Автоэкспозиция, Автобаланс белого." (and what did not go back);
// empty when nothing was to be put back.
QString HeldControlsRestoreText(const QString& camera, const HeldControlsRestore& restore);

using ControlOpener
    = std::function<std::unique_ptr<ControlDevice>(const QString& path, QString* error)>;

// The hold for a scan on the source connected now: with holdDuringScan off, one that says so
// and touches nothing; for the demo camera, a pipeline, a file, no source, a camera without a
// device node or one whose node does not open, one that says which; else the camera's.
std::unique_ptr<CameraHold> HoldSource(const ResolvedSource& source, bool holdDuringScan,
    const ControlOpener& open = OpenControlDevice);
