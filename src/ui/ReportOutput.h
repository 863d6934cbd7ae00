#pragma once

#include "scan/ScanReport.h"
#include "scan/ScanSession.h"

#include <QByteArray>
#include <QString>

class QPrinter;

// The report of the session's scan as it ended, with the protocol's digest as it stands now.
ScanReportInput ReportInputFor(const ScanSession& session, int32_t normMinutes);

// The report's chart: the hue curve, the Lange band and point, and the white and black
// references, drawn by Qt Charts as vectors.
ChartPainter ReportChart(const std::vector<ScanReading>& readings);

QByteArray RenderReportPdf(const ScanReportInput& input);
void PrintReport(const ScanReportInput& input, QPrinter& printer);
