/*
 * Keeps the instrument's name and date, the protocol count and the reagent lead in an ini file,
 * and works out the protocol number to offer. Each function that takes a path opens its own
 * IniFile on it, so the file is the only state they share. ProposedProtocolNumber only reads the
 * count; NoteProtocolNumberUsed is what advances it, so the same number is offered again until a
 * scan has noted it. The instrument's keys and the reagent lead are written through Keep, which
 * leaves an unchanged file alone.
 */
#include "settings/ProtocolSettings.h"

#include "ini/IniFile.h"
#include "scan/SamplePassport.h"

#include <QRegularExpression>

namespace {

const QString kInstrument = QStringLiteral("Instrument");
const QString kProtocol = QStringLiteral("Protocol");
const QString kSample = QStringLiteral("Sample");
// No value is this text: it tells a missing key from an empty one.
const QString kMissing = QStringLiteral("\x01");

// The key set to value unless it holds it already; an empty value is written only over a key.
void Keep(IniFile& ini, const QString& section, const QString& key, const QString& value)
{
    // kMissing as the default separates two cases that both look empty: an absent key stays absent
    // when value is empty, while a key that holds text is overwritten with the empty value, which
    // is how a setting is cleared.
    const QString stored = ini.ReadString(section, key, kMissing);
    if (stored == value || (stored == kMissing && value.isEmpty()))
        return;
    ini.WriteString(section, key, value);
}

} // namespace

InstrumentSettings ReadInstrument(const QString& path)
{
    IniFile ini(path);
    InstrumentSettings s;
    s.Name = ini.ReadString(kInstrument, QStringLiteral("Name"), QString()).trimmed();
    s.ValidUntil = ParseLabDate(ini.ReadString(kInstrument, QStringLiteral("ValidUntil"), {}));
    return s;
}

void WriteInstrument(const QString& path, const InstrumentSettings& instrument)
{
    IniFile ini(path);
    Keep(ini, kInstrument, QStringLiteral("Name"), instrument.Name.trimmed());
    Keep(ini, kInstrument, QStringLiteral("ValidUntil"),
        instrument.ValidUntil.isValid() ? instrument.ValidUntil.toString(Qt::ISODate) : QString());
}

QString InstrumentText(const QString& station, const QString& cameraName, const QString& cameraId)
{
    QStringList parts;
    if (!station.trimmed().isEmpty())
        parts << QStringLiteral("станция «%1»").arg(station.trimmed());
    if (!cameraName.trimmed().isEmpty()) {
        QString camera = QStringLiteral("камера «%1»").arg(cameraName.trimmed());
        if (!cameraId.trimmed().isEmpty())
            camera += QStringLiteral(" (%1)").arg(cameraId.trimmed());
        parts << camera;
    }
    return parts.join(QStringLiteral(", "));
}

QString ProtocolNumberText(int32_t year, int32_t number)
{
    // Three is a minimum width, not a limit: 7 gives "007" and 1234 stays "1234".
    return QStringLiteral("%1-%2").arg(year).arg(number, 3, 10, QLatin1Char('0'));
}

std::optional<std::pair<int32_t, int32_t>> ParseProtocolNumber(const QString& text)
{
    // At most six digits, so the toInt calls below cannot overflow and need no check. "2027-15"
    // and "2027-015" both parse to { 2027, 15 }.
    static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{1,6})$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    return std::pair { m.captured(1).toInt(), m.captured(2).toInt() };
}

QString ProposedProtocolNumber(const QString& path, const QString& kept, const QDate& today)
{
    IniFile ini(path);
    const int32_t year = today.year();
    // Last counts only for the Year stored beside it; in another year the count restarts from 0. A
    // negative Last is raised to 0, so the number proposed is at least 1.
    const int32_t last = ini.ReadInteger(kProtocol, QStringLiteral("Year"), 0) == year
        ? std::max(0, ini.ReadInteger(kProtocol, QStringLiteral("Last"), 0))
        : 0;
    const auto number = ParseProtocolNumber(kept);
    // the operator's own scheme stands; a number of the year not yet used stands as well
    if (!kept.trimmed().isEmpty() && (!number || (number->first == year && number->second > last)))
        return kept.trimmed();
    // With Year=2027 and Last=14, a kept "2027-015" stands, since 15 > 14. Once it is noted Last
    // is 15, and the same kept text gives "2027-016". A kept "2026-090" is replaced too, its year
    // being over.
    return ProtocolNumberText(year, last + 1);
}

void NoteProtocolNumberUsed(const QString& path, const QString& number)
{
    // A number in the operator's own scheme has no place in the count and leaves the file
    // untouched.
    const auto parsed = ParseProtocolNumber(number);
    if (!parsed)
        return;
    IniFile ini(path);
    const bool sameYear = ini.ReadInteger(kProtocol, QStringLiteral("Year"), 0) == parsed->first;
    if (sameYear && ini.ReadInteger(kProtocol, QStringLiteral("Last"), 0) >= parsed->second)
        return;
    if (!sameYear) {
        // a number of another year starts its count only when it is the later year
        if (ini.ReadInteger(kProtocol, QStringLiteral("Year"), 0) > parsed->first)
            return;
        ini.WriteInteger(kProtocol, QStringLiteral("Year"), parsed->first);
    }
    // Within a year this only raises Last; with a later year it may lower it: after 2026 and 90,
    // "2027-001" stores 2027 and 1.
    ini.WriteInteger(kProtocol, QStringLiteral("Last"), parsed->second);
}

std::optional<int32_t> ReadReagentLead(const QString& path)
{
    IniFile ini(path);
    bool whole = false;
    // Read as text, because an integer read with a default could not tell a missing key from a
    // typed 0. Empty text fails toInt and so ends as nullopt.
    const int value
        = ini.ReadString(kSample, QStringLiteral("ReagentLead"), QString()).trimmed().toInt(&whole);
    if (!whole || value < 0)
        return std::nullopt;
    return value;
}

void WriteReagentLead(const QString& path, std::optional<int32_t> seconds)
{
    IniFile ini(path);
    Keep(ini, kSample, QStringLiteral("ReagentLead"),
        seconds ? QString::number(*seconds) : QString());
}
