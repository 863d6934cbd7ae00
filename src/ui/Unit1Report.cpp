// The report and the manifest of each scan with a scan folder, written where the scan ends.
#include "ui/Unit1.h"

#include "journal/JournalWriter.h"
#include "manifest/ScanManifest.h"
#include "manifest/StationKey.h"
#include "report/ScanReport.h"
#include "ui/ChartWindow.h"

#include <QFileInfo>

void TMainForm::WriteScanReport()
{
    const ScanDescription& d = Scan.Session().Description();
    if (d.ScanDir.isEmpty())
        return;
    // Called where a scan ends, inside ticks and scope guards: nothing may leave here. The
    // norm is the one the scan started with, as its scan.ini says.
    try {
        const QString report = WriteReportFile(
            d.ScanDir, d.Start, ReportPdf(ReportInputFor(Scan.Session(), d.NormMinutes)));
        ChartView->SetReportPath(report);
        if (journal_)
            journal_->ReportWritten(d.Id, report);
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(QStringLiteral("Не удалось записать отчёт: непредвиденная ошибка."));
    }
}

void TMainForm::WriteScanManifest()
{
    const std::unique_ptr<WriteWatch> watch = std::move(scanWatch_);
    const ScanDescription& d = Scan.Session().Description();
    if (d.ScanDir.isEmpty() || !watch)
        return;
    try {
        // The muxer seeks back to finish its file: the video is hashed once it is whole.
        if (!Scan.VideoPath().isEmpty() && QFileInfo::exists(Scan.VideoPath()))
            watch->TakeWhole(Scan.VideoPath());
        ManifestRequest request;
        request.ScanDir = d.ScanDir;
        request.Section = Scan.Section();
        request.ScanId = d.Id;
        request.Files = watch->Files();
        ::WriteScanManifest(request);
    } catch (const ManifestError& e) {
        ShowError(e.Text());
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}
