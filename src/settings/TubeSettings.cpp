/*
 * Keeps the number of tubes, their grouping into parallels, their markers and their passports in
 * an ini file, and works out which code and batch each extra tube carries in a scan. Reading fills
 * a whole TubeSettings, while writing is split into one function per setting, so a change touches
 * only its own keys. SampleTubes uses no file: it combines settings already read with the passport
 * of tube 1, which has no entry in the Tubes array.
 */
#include "settings/TubeSettings.h"

#include "ini/IniFile.h"
#include "method/MethodProfile.h"
#include "scan/ScanIni.h"

#include <algorithm>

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
    // toInt sets whole anew at each call, so the flag can serve both numbers. A refused value
    // leaves the field's default: 1 for Count, none for Parallels.
    if (whole && count >= 1 && count <= kMaxTubes)
        s.Count = count;
    const int parallels
        = ini.ReadString(kTubes, QStringLiteral("Parallels"), QString()).trimmed().toInt(&whole);
    if (whole && parallels >= 1 && parallels <= kMaxParallels)
        s.Parallels = parallels;
    for (int n = 2; n <= kMaxTubes; ++n) {
        // Tube 2 is at index 0, in this array and in kDefaultTubeMarkers alike.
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

void WriteParallels(const QString& path, int parallels, int byDefault)
{
    IniFile ini(path);
    const QString stored = ini.ReadString(kTubes, QStringLiteral("Parallels"), QString());
    // An absent key means that the default is followed, so choosing the default writes nothing
    // then. With a default of 2 and no key, 2 is not written and 3 is; with "3" stored, 2 is
    // written although it is the default.
    if (stored.isEmpty() ? parallels != byDefault : stored != QString::number(parallels))
        ini.WriteInteger(kTubes, QStringLiteral("Parallels"), parallels);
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

std::vector<ExtraTube> SampleTubes(
    const TubeSettings& kept, int count, int parallels, const SamplePassport& passport)
{
    const int group = std::max(parallels, 1);
    std::vector<ExtraTube> tubes;
    // The limit of kMaxTubes keeps the index inside the array; a count of 1 gives an empty list.
    for (int n = 2; n <= std::min(count, kMaxTubes); ++n) {
        ExtraTube tube = kept.Tubes[size_t(n - 2)];
        // The first tube of the sample that tube n belongs to, by whole-number division. With 3
        // parallels, tube 5 gives 4 / 3 * 3 + 1 = 4 and tube 3 gives 1.
        const int first = (n - 1) / group * group + 1;
        if (first == 1) {
            if (group > 1) {
                tube.Id = passport.Id;
                tube.Batch = passport.Batch;
            }
        } else if (first != n) {
            // Here first is at least 2, so the index holds. With 3 parallels, tubes 5 and 6 take
            // the code and batch kept for tube 4, which itself keeps its own; their markers stay
            // theirs.
            tube.Id = kept.Tubes[size_t(first - 2)].Id;
            tube.Batch = kept.Tubes[size_t(first - 2)].Batch;
        }
        tubes.push_back(tube);
    }
    return tubes;
}
