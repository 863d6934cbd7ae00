// The camera's automatic controls held still through a scan: the capture library's hold
// behind the scan controller.
#include "ui/Unit1.h"

#include "capture/CameraIni.h"

namespace {

// Adapts the capture library's hold to the ControlHold interface. It owns the hold and passes each
// call straight on, so it must be given a non-null one.
class HeldCamera : public ControlHold
{
public:
    explicit HeldCamera(std::unique_ptr<CameraHold> hold)
        : hold_(std::move(hold))
    {
    }
    bool Held() const override { return hold_->Held(); }
    QString Text() const override { return hold_->Text(); }
    QString Problems() const override { return hold_->Problems(); }
    std::vector<ControlChange> Poll(int64_t elapsedMs) override
    {
        // The two libraries' change records are separate types, so each change is copied field by
        // field, in the order Poll gave them.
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
    // With no capture window there is no driver to ask, so an empty source is passed on.
    if (!CaptureWnd)
        return HoldSource(ResolvedSource {}, true);
    const CaptureDriver& driver = CaptureWnd->Driver();
    return HoldSource(driver.Source(), ReadCameraSettings(driver.LoadIni()).HoldDuringScan);
}

std::unique_ptr<ControlHold> TMainForm::StartControlHold()
{
    // HoldCamera, when set, takes the place of the connected camera's hold.
    return std::make_unique<HeldCamera>(HoldCamera ? HoldCamera() : HoldConnectedCamera());
}
