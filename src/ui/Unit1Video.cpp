// The scan's evidence video: the camera's picture recorded into the scan folder.
#include "ui/Unit1.h"

#include "capture/VideoRecorder.h"
#include "scan/RecordFiles.h"
#include "scan/TimeText.h"

#include <QTimer>

void TMainForm::StartEvidenceVideo()
{
    const ScanDescription& d = Session.Description();
    if (!VideoOn || d.ScanDir.isEmpty())
        return;
    QString path;
    QString cause;
    // Named after the scan's start, as its report is.
    Evidence = VideoRecorder::Start(
        d.ScanDir, FormatTime(u"HH-mm-ss", TimeOfDayFraction(d.Start.time())), &path, &cause);
    if (!Evidence)
        ReportVideoFailure(path, cause);
}

void TMainForm::OfferEvidenceFrame(const HeldFrame& frame)
{
    if (!Evidence)
        return;
    const std::chrono::milliseconds elapsed(ScanClock.ElapsedMs());
    // The whole frame is converted only for the frames the video takes.
    if (Evidence->Due(elapsed))
        Evidence->Offer(frame.Image(), elapsed);
    QString cause;
    if (Evidence->Poll(&cause))
        return;
    const QString path = Evidence->Path();
    Evidence.reset();
    ReportVideoFailure(path, cause);
}

void TMainForm::EndEvidenceVideo()
{
    if (!Evidence)
        return;
    QString cause;
    const bool written = Evidence->Finish(&cause);
    const QString path = Evidence->Path();
    Evidence.reset();
    if (!written)
        ReportVideoFailure(path, cause);
}

void TMainForm::ReportVideoFailure(const QString& path, const QString& cause)
{
    const QString text = QString::fromUtf8(
        RecordError(QStringLiteral("Не удалось записать видео"), path, cause).what());
    // Shown once the handler has returned: the preview and the scan go on meanwhile.
    QTimer::singleShot(0, this, [this, text] { ShowError(text); });
}
