/*
 * Hands the printer to PaintReport, which draws the report on it.
 */
#include "ui/ReportOutput.h"

#include <QPrinter>

void PrintReport(const ScanReportInput& input, QPrinter& printer)
{
    PaintReport(printer, input);
}
