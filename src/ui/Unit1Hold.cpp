// The camera's automatic controls held still through a scan: the capture library's hold
// behind the scan controller.
#include "ui/Unit1.h"

#include "capture/CameraIni.h"
#include "capture/CameraSources.h"
#include "report/ScanRecovery.h"

#include <optional>

namespace {

// Passes the scan controller's calls on to the capture library's hold, which it owns, and converts
// the changes that hold reports. StartControlHold builds it around the hold from HoldCamera where
// that is set, otherwise around the connected camera's. RestoreKilledHolds uses neither: it works
// from recovered scans, reopening each one's camera to give its controls back.
class HeldCamera : public ControlHold
{
public:
    // The hold must not be null: every method calls through it unchecked.
    explicit HeldCamera(std::unique_ptr<CameraHold> hold)
        : hold_(std::move(hold))
    {
    }
    bool Held() const override { return hold_->Held(); }
    QString Text() const override { return hold_->Text(); }
    QString Problems() const override { return hold_->Problems(); }
    QString From() const override { return hold_->From(); }
    QString Camera() const override { return hold_->Camera(); }
    std::vector<ControlChange> Poll(int64_t elapsedMs) override
    {
        std::vector<ControlChange> changes;
        for (const HeldControlChange& c : hold_->Poll(elapsedMs))
            changes.push_back({ c.Key, c.Title, c.From, c.To, c.ElapsedMs });
        return changes;
    }
    QString Release() override { return hold_->Release(); }

private:
    std::unique_ptr<CameraHold> hold_;
};

} // namespace

std::unique_ptr<CameraHold> TMainForm::HoldConnectedCamera() const
{
    // With no capture window an empty source goes to HoldSource, since the wrapper needs a hold to
    // call even then.
    if (!CaptureWnd)
        return HoldSource(ResolvedSource {}, true);
    const CaptureDriver& driver = CaptureWnd->Driver();
    return HoldSource(driver.Source(), ReadCameraSettings(driver.LoadIni()).HoldDuringScan);
}

std::unique_ptr<ControlHold> TMainForm::StartControlHold()
{
    return std::make_unique<HeldCamera>(HoldCamera ? HoldCamera() : HoldConnectedCamera());
}

QString TMainForm::RestoreKilledHolds(const std::vector<RecoveredScan>& scans)
{
    QStringList said;
    std::optional<std::vector<CameraDevice>> cameras; // listed once, only when needed
    for (const RecoveredScan& scan : scans) {
        // Skipped before the cameras are listed, so a start with nothing to give back asks for no
        // list.
        if (scan.ControlsCamera.isEmpty() || scan.ControlsFrom.isEmpty())
            continue;
        // Local to the turn, so one scan's device is let go before the next scan opens its own.
        std::unique_ptr<ControlDevice> device;
        if (OpenHeldCamera) {
            device = OpenHeldCamera(scan.ControlsCamera, scan.Camera);
        } else {
            // An empty list still counts as listed: three scans with no camera present make one
            // ListCameras call.
            if (!cameras)
                cameras = ListCameras();
            // the same camera: its id (or node) and its name as the scan knew them
            for (const CameraDevice& c : *cameras)
                if (c.Key() == scan.ControlsCamera && c.Name == scan.Camera && !c.Path.isEmpty())
                    device = OpenControlDevice(c.Path, nullptr);
        }
        if (!device)
            continue;
        const QString text = HeldControlsRestoreText(
            scan.Camera, RestoreHeldControls(*device, scan.Controls, scan.ControlsFrom));
        if (!text.isEmpty())
            said << text;
    }
    return said.join(u' ');
}
