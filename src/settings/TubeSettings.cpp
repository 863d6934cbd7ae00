#include "settings/TubeSettings.h"

#include "ini/IniFile.h"
#include "method/MethodProfile.h"
#include "scan/ScanIni.h"

namespace {

const QString kTubes = QStringLiteral("Tubes");

QString MarkerKey(int tube)
{
    return QStringLiteral("Marker%1").arg(tube);
}

QString TubeSection(int tube)
{
    return QStringLiteral("Tube %1").arg(tube);
}

} // namespace

TubeSettings ReadTubeSettings(const QString& path)
{
    IniFile ini(path);
    TubeSettings s;
    bool whole = false;
    const int count
        = ini.ReadString(kTubes, QStringLiteral("Count"), QString()).trimmed().toInt(&whole);
    if (whole && count >= 1 && count <= kMaxTubes)
        s.Count = count;
    for (int n = 2; n <= kMaxTubes; ++n) {
        ExtraTube& tube = s.Tubes[size_t(n - 2)];
        tube.Marker = ParseMarkerPos(ini.ReadString(kTubes, MarkerKey(n), QString()))
                          .value_or(kDefaultTubeMarkers[size_t(n - 2)]);
        tube.Id = ini.ReadString(TubeSection(n), QStringLiteral("Id"), QString());
        tube.Batch = ini.ReadString(TubeSection(n), QStringLiteral("Batch"), QString());
    }
    return s;
}

void WriteTubeCount(const QString& path, int count)
{
    IniFile(path).WriteInteger(kTubes, QStringLiteral("Count"), count);
}

void WriteTubeMarker(const QString& path, int tube, MarkerPos marker)
{
    IniFile(path).WriteString(
        kTubes, MarkerKey(tube), QStringLiteral("%1,%2").arg(marker.Left).arg(marker.Top));
}

void WriteTubePassport(const QString& path, int tube, const QString& id, const QString& batch)
{
    IniFile ini(path);
    const QString section = TubeSection(tube);
    for (const auto& [key, value] :
        { std::pair { QStringLiteral("Id"), id }, std::pair { QStringLiteral("Batch"), batch } })
        if (ini.ReadString(section, key, QString()) != value)
            ini.WriteString(section, key, value);
}

std::optional<int32_t> ReadParallels(const QString& path)
{
    bool whole = false;
    const int n = IniFile(path)
                      .ReadString(kTubes, QStringLiteral("Parallels"), QString())
                      .trimmed()
                      .toInt(&whole);
    if (!whole || n < 1 || n > kMaxParallels)
        return std::nullopt;
    return n;
}
