// The report of each scan with a scan folder, written where the scan ends.
#include "ui/Unit1.h"

#include "journal/JournalWriter.h"
#include "report/ScanReport.h"
#include "ui/ChartWindow.h"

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
