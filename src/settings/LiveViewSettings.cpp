/*
 * Keeps one window rectangle in [LiveView] as four integers; the reader returns it only when the
 * stored size is usable, leaving the caller to choose a place otherwise.
 */
#include "settings/LiveViewSettings.h"

#include "ini/IniFile.h"

namespace {

const QString kLiveView = QStringLiteral("LiveView");

} // namespace

std::optional<QRect> ReadLiveViewPlace(const QString& path)
{
    IniFile ini(path);
    const int32_t width = ini.ReadInteger(kLiveView, QStringLiteral("Width"), 0);
    const int32_t height = ini.ReadInteger(kLiveView, QStringLiteral("Height"), 0);
    // Absent keys read as 0 and are refused here with oversized values. Left and Top go unchecked
    // because negative positions are legitimate with several screens.
    if (width <= 0 || height <= 0 || width >= 20000 || height >= 20000)
        return std::nullopt;
    return QRect(ini.ReadInteger(kLiveView, QStringLiteral("Left"), 0),
        ini.ReadInteger(kLiveView, QStringLiteral("Top"), 0), width, height);
}

void WriteLiveViewPlace(const QString& path, const QRect& place)
{
    IniFile ini(path);
    ini.WriteInteger(kLiveView, QStringLiteral("Left"), place.left());
    ini.WriteInteger(kLiveView, QStringLiteral("Top"), place.top());
    ini.WriteInteger(kLiveView, QStringLiteral("Width"), place.width());
    ini.WriteInteger(kLiveView, QStringLiteral("Height"), place.height());
}
