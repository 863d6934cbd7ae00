#pragma once

#include "report/ScanReport.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QPrinter;
class QWidget;

// The report on a printer; the one step of the report that needs Print Support.
void PrintReport(const ScanReportInput& input, QPrinter& printer);

// The report written to path, replacing it. Throws RecordError.
void SaveReportFile(const ScanReportInput& input, const QString& path);

// "Сохранить отчёт": a PDF file in folder, the report's own name after start proposed, chosen
// through runDialog; none when not chosen.
std::optional<QString> AskReportFile(QWidget* parent, const QString& folder, const QDateTime& start,
    const std::function<int(QDialog&)>& runDialog);

// "Печать...": an A4 printer chosen through runDialog, the document named after the report's
// file; the report is made from input() only once one is chosen.
void PrintReportAsked(QWidget* parent, const QDateTime& start,
    const std::function<ScanReportInput()>& input, const std::function<int(QDialog&)>& runDialog);
