#pragma once

#include "scan/ProtocolFile.h"
#include "scan/ScanSession.h"
#include "scan/StandardTube.h"
#include "ui/ScanChart.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

// A protocol read back for the chart window: the last scan's readings, which of their values
// it holds, its standard and the status line's words for it.
struct ProtocolView
{
    std::vector<ScanReading> Readings;
    ReadingFields Fields;
    StandardChoice Standard;
    QString Note; // "Протокол <path> («note»), последнее из n сканирований, …."
};

// The last scan of the protocol at path, to the millisecond and the hue's fraction where
// readings.csv beside it holds the same readings. Throws ProtocolError.
ProtocolView ReadProtocolView(const QString& path);

// "Открыть протокол": a protocol file in folder, chosen through runDialog; none when not chosen.
std::optional<QString> AskProtocolFile(
    QWidget* parent, const QString& folder, const std::function<int(QDialog&)>& runDialog);
