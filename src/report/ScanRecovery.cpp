#include "report/ScanRecovery.h"

#include "manifest/ScanManifest.h"
#include "manifest/StationKey.h"
#include "report/ScanReport.h"
#include "scan/LangeTime.h"
#include "scan/ProtocolFile.h"
#include "scan/ReadingsFile.h"
#include "scan/RecordFiles.h"
#include "scan/ScanFolder.h"
#include "scan/ScanIni.h"
#include "scan/ScanStep.h"
#include "scan/TimeText.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// The protocol's rows of the section at index among sections, where they can be told apart.
std::vector<ScanReading> RowsOf(
    const QString& scanDir, const std::vector<ScanIniSection>& sections, size_t index)
{
    const QString protocol = ProtocolPath(scanDir);
    const ScanIniSection& s = sections[index];
    if (!s.Records || !s.Records->AnyValue() || !QFileInfo::exists(protocol))
        return {};
    const ProtocolContents p = LoadProtocol(protocol);
    // The sections that wrote rows, in order, as the protocol holds their scans.
    std::vector<size_t> writers;
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].Records && sections[i].Records->AnyValue() && sections[i].Readings != 0)
            writers.push_back(i);
    const auto at = std::find(writers.begin(), writers.end(), index);
    if (at == writers.end() || p.Scans.empty())
        return {};
    if (p.Scans.size() == writers.size())
        return p.Scans[size_t(at - writers.begin())];
    // The last scan's rows are the protocol's last, whatever came before.
    return at + 1 == writers.end() ? p.Scans.back() : std::vector<ScanReading> {};
}

// The section's end and report; returns how many readings it had.
size_t Finish(const QString& scanDir, const std::vector<ScanIniSection>& sections, size_t index)
{
    const ScanIniSection& s = sections[index];
    ScanReportInput input;
    input.Description = DescriptionOf(s, scanDir);
    input.Readings = RecordedReadings(scanDir, sections, index, &input.ReferencesKnown);
    input.End = ScanEnd::Interrupted;
    input.EndElapsedMs = input.Readings.empty() ? 0 : input.Readings.back().ElapsedMs;
    // Each further tube's end point from the records in its own folder; a tube whose records
    // do not read leaves tube 1's end as it is.
    std::vector<std::vector<ScanReading>> tubes(s.Tubes.size());
    for (size_t i = 0; i < tubes.size(); ++i) {
        bool known = false;
        try {
            tubes[i] = RecordedReadings(TubeDir(scanDir, int(i) + 2), sections, index, &known);
        } catch (const std::exception&) {
            tubes[i].clear();
        }
    }
    ScanEndDetails details;
    details.ReferencesKnown = input.ReferencesKnown;
    details.TubeReadings = tubes;
    WriteScanEnd(scanDir, s.Name, input.Description, ScanEnd::Interrupted, input.EndElapsedMs,
        input.Readings, details);
    input.Protocol = DigestProtocol(scanDir);
    WriteReportFile(scanDir, s.Start, ReportPdf(input));
    return input.Readings.size();
}

} // namespace

std::vector<ScanReading> RecordedReadings(const QString& scanDir,
    const std::vector<ScanIniSection>& sections, size_t index, bool* referencesKnown)
{
    std::vector<ScanReading> readings = RowsOf(scanDir, sections, index);
    *referencesKnown = false; // a protocol does not keep the references
    // readings.csv, where its rows are the protocol's, keeps the live times, hues and references.
    if (sections[index].Records)
        if (auto full = ReadingsOfProtocolScan(scanDir, readings, *sections[index].Records)) {
            readings = std::move(*full);
            *referencesKnown = true;
        }
    return readings;
}

std::vector<RecoveredScan> FinishInterruptedScans(
    const QString& appDir, std::vector<QString>* errors)
{
    std::vector<RecoveredScan> recovered;
    const QDir app(appDir);
    for (const QString& name : app.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!ParseScanFolderName(name))
            continue;
        const QString scanDir = app.filePath(name);
        try {
            const std::vector<ScanIniSection> sections = ReadScanIni(scanDir);
            for (size_t i = 0; i < sections.size(); ++i) {
                const ScanIniSection& s = sections[i];
                if (s.Ended || !s.Start.isValid())
                    continue;
                recovered.push_back({ scanDir, s.Name, Finish(scanDir, sections, i), s.Camera,
                    s.Controls, s.ControlsFrom, s.ControlsCamera });
                // The killed program's digests died with it: what no manifest holds is the
                // scan's, read back now, and the chain goes on with it.
                try {
                    ManifestRequest request;
                    request.ScanDir = scanDir;
                    request.Kind = QStringLiteral("interrupted");
                    request.Section = s.Name;
                    request.ScanId = s.Id;
                    request.Files = UnclaimedFiles(scanDir);
                    WriteScanManifest(request);
                } catch (const ManifestError& e) {
                    if (errors)
                        errors->push_back(e.Text());
                }
            }
        } catch (const std::exception& e) {
            if (errors)
                errors->push_back(QString::fromUtf8(e.what()));
        }
    }
    return recovered;
}

QString RecoveredScansText(const std::vector<RecoveredScan>& scans)
{
    QStringList said;
    for (const RecoveredScan& s : scans)
        said << QStringLiteral("Прерванное сканирование %1 в «%2» завершено по его записям "
                               "(отсчётов: %3).")
                    .arg(ScanSectionStamp(s.Section), QDir::toNativeSeparators(s.ScanDir))
                    .arg(s.Readings);
    return said.join(u' ');
}
