#include "ui/ReportOutput.h"

#include "ui/ScanChart.h"

#include <QPainter>
#include <QPrinter>

ScanReportInput ReportInputFor(const ScanSession& session, int32_t normMinutes)
{
    ScanReportInput input;
    input.Description = session.Description();
    input.Readings = session.Readings();
    input.End = session.EndedBy();
    input.EndElapsed = session.EndElapsed();
    input.NormMinutes = normMinutes;
    input.Protocol = DigestProtocol(input.Description.ScanDir);
    return input;
}

ChartPainter ReportChart(const std::vector<ScanReading>& readings)
{
    return [&readings](QPainter& painter, const QRectF& target) {
        ScanChart chart(ScanChart::Look::Print);
        chart.Show(readings);
        chart.ShowReferences(true);
        chart.Render(painter, target);
    };
}

QByteArray RenderReportPdf(const ScanReportInput& input)
{
    return ReportPdf(input, ReportChart(input.Readings));
}

void PrintReport(const ScanReportInput& input, QPrinter& printer)
{
    PaintReport(printer, input, ReportChart(input.Readings));
}
