/*
 * Sends a finished report to a printer or into a PDF file, and asks the user for either through
 * dialogs that a caller's function runs. PrintReport and SaveReportFile do the output, while the
 * two asking functions treat a cancelled dialog as nothing to do.
 */
#include "ui/ReportOutput.h"

#include "platform/DurableFile.h"
#include "scan/RecordFiles.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>

void PrintReport(const ScanReportInput& input, QPrinter& printer)
{
    PaintReport(printer, input);
}

void SaveReportFile(const ScanReportInput& input, const QString& path)
{
    // The PDF is made whole in memory first, so a failure while drawing it comes before the old
    // file is touched.
    const QByteArray pdf = ReportPdf(input);
    try {
        DurableFile::Replace(path, pdf);
    } catch (const FileFailure& failure) {
        throw RecordError(QStringLiteral("Не удалось записать отчёт"), path, failure.Cause());
    }
}

std::optional<QString> AskReportFile(QWidget* parent, const QString& folder, const QDateTime& start,
    const std::function<int(QDialog&)>& runDialog)
{
    QFileDialog dialog(
        parent, QStringLiteral("Сохранить отчёт"), folder, QStringLiteral("Отчёт PDF (*.pdf)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added to a name typed without an extension.
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(ReportFileName(start));
    // An accepted dialog with no file in it counts as not chosen, so front() below has an element.
    if (runDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

void PrintReportAsked(QWidget* parent, const QDateTime& start,
    const std::function<ScanReportInput()>& input, const std::function<int(QDialog&)>& runDialog)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // The print dialog proposes the document's name as the file to print to, ".pdf" added.
    printer.setDocName(QFileInfo(ReportFileName(start)).completeBaseName());
    QPrintDialog dialog(&printer, parent);
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    PrintReport(input(), printer);
}
