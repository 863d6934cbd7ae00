#pragma once

#include "report/ScanReport.h"

class QPrinter;

// The report on a printer; the one step of the report that needs Print Support.
void PrintReport(const ScanReportInput& input, QPrinter& printer);
