#include "ui/ProtocolView.h"

#include "scan/ProtocolFile.h"
#include "scan/ReadingsFile.h"
#include "scan/RecordFiles.h"
#include "scan/ScanIni.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

namespace {

// The standard of the scan whose protocol is read back: its scan.ini section's (the folder's
// last), on only where its readings carry ΔE00.
StandardChoice ProtocolStandard(const QString& dir, const std::vector<ScanReading>& readings)
{
    StandardChoice standard;
    try {
        const std::vector<ScanIniSection> sections = ReadScanIni(dir);
        if (!sections.empty())
            standard = sections.back().Standard;
    } catch (const RecordError&) {
        // Without its description the readings still show their ΔE00 against the default.
    }
    standard.Enabled = std::any_of(readings.begin(), readings.end(),
        [](const ScanReading& r) { return r.DeltaE.has_value(); });
    return standard;
}

} // namespace

ProtocolView ReadProtocolView(const QString& path)
{
    const ProtocolContents p = LoadProtocol(path);
    ProtocolView view;
    // The last scan with its own columns: a later scan in the folder may have others.
    const RecordChoices columns = p.ScanColumns.empty() ? p.Columns : p.ScanColumns.back();
    ReadingFields& fields = view.Fields;
    fields.Hue = HueKnownFrom(columns);
    fields.R = columns.IsSaveR;
    fields.G = columns.IsSaveG;
    fields.B = columns.IsSaveB;
    fields.References = false;
    view.Readings = p.Scans.empty() ? std::vector<ScanReading> {} : p.Scans.back();
    // readings.csv beside it holds the same readings to the millisecond and the hue to a
    // fraction, so the scan shows the Lange time it showed live.
    if (const auto full
        = ReadingsOfProtocolScan(QFileInfo(path).absolutePath(), view.Readings, columns)) {
        view.Readings = *full;
        fields.Hue = fields.R = fields.G = fields.B = fields.References = true;
    }
    view.Standard = ProtocolStandard(QFileInfo(path).absolutePath(), view.Readings);
    view.Note = QStringLiteral("Протокол %1").arg(QDir::toNativeSeparators(path));
    if (!p.Note.isEmpty())
        view.Note += QStringLiteral(" («%1»)").arg(p.Note);
    if (p.Scans.size() > 1)
        view.Note += QStringLiteral(", последнее из %1 сканирований").arg(p.Scans.size());
    if (!fields.Hue)
        view.Note += QStringLiteral(", без оттенка (нет Hue360 и R, G, B)");
    if (p.SkippedRows > 0)
        view.Note += QStringLiteral(", строк не по заголовку: %1").arg(p.SkippedRows);
    view.Note += u'.';
    return view;
}

std::optional<QString> AskProtocolFile(
    QWidget* parent, const QString& folder, const std::function<int(QDialog&)>& runDialog)
{
    QFileDialog dialog(parent, QStringLiteral("Открыть протокол"), folder,
        QStringLiteral("Протокол сканирования (*.csv);;Все файлы (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (runDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}
