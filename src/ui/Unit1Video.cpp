// The scan's evidence video: the capture library's recorder behind the scan controller.
#include "ui/Unit1.h"

#include "capture/VideoRecorder.h"

namespace {

class RecordedVideo : public EvidenceVideo
{
public:
    explicit RecordedVideo(std::unique_ptr<VideoRecorder> recorder)
        : recorder_(std::move(recorder))
    {
    }
    bool Due(std::chrono::milliseconds elapsed) const override { return recorder_->Due(elapsed); }
    void Offer(const QImage& frame, std::chrono::milliseconds elapsed) override
    {
        recorder_->Offer(frame, elapsed);
    }
    bool Poll(QString* cause) override { return recorder_->Poll(cause); }
    bool Finish(QString* cause) override { return recorder_->Finish(cause); }
    QString Path() const override { return recorder_->Path(); }

private:
    std::unique_ptr<VideoRecorder> recorder_;
};

} // namespace

std::unique_ptr<EvidenceVideo> TMainForm::StartEvidenceVideo(
    const QString& folder, const QString& stem, QString* path, QString* cause)
{
    std::unique_ptr<VideoRecorder> recorder = VideoRecorder::Start(folder, stem, path, cause);
    if (!recorder)
        return nullptr;
    return std::make_unique<RecordedVideo>(std::move(recorder));
}
