/*
 * Turns the words of the thermometer's settings into typed values and back. Three constant tables
 * pair each word with its enum value, and two templates search them in either direction, so a word
 * added to a table is both read and written. The source line is parsed apart from these, since it
 * carries a place after its prefix, and it fills a whole config in one assignment at the end.
 */
#include "thermometer/ThermometerConfig.h"

#include <array>
#include <utility>

namespace {

// Trims the text and ignores case, so " Holding " finds the same value as "holding". An unknown or
// empty word gives nullopt.
template <class E, size_t N>
std::optional<E> FindWord(
    const std::array<std::pair<const char*, E>, N>& words, const QString& text)
{
    const QString t = text.trimmed();
    for (const auto& [word, value] : words)
        if (t.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

// Gives the table's own lower-case spelling, or a null QString for a value that has no row.
template <class E, size_t N>
QString WordOf(const std::array<std::pair<const char*, E>, N>& words, E value)
{
    for (const auto& [word, v] : words)
        if (v == value)
            return QLatin1String(word);
    return {};
}

constexpr std::array kFormats {
    std::pair { "float-abcd", RegisterFormat::FloatAbcd },
    std::pair { "float-cdab", RegisterFormat::FloatCdab },
    std::pair { "float-badc", RegisterFormat::FloatBadc },
    std::pair { "float-dcba", RegisterFormat::FloatDcba },
    std::pair { "int16", RegisterFormat::Int16 },
    std::pair { "uint16", RegisterFormat::UInt16 },
};
constexpr std::array kTables {
    std::pair { "holding", RegisterTable::Holding },
    std::pair { "input", RegisterTable::Input },
};
constexpr std::array kParities {
    std::pair { "none", SerialParity::None },
    std::pair { "even", SerialParity::Even },
    std::pair { "odd", SerialParity::Odd },
};

} // namespace

bool ParseThermometerSource(const QString& text, ThermometerConfig* config)
{
    const QString t = text.trimmed();
    // The work goes on in a copy, so the early returns below leave the caller's config as it was.
    // Device and Host are cleared first, or a place from an earlier source would survive a change
    // of kind.
    ThermometerConfig c = *config;
    c.Source = t;
    c.Device.clear();
    c.Host.clear();
    if (t.isEmpty() || t.compare(u"none", Qt::CaseInsensitive) == 0) {
        c.Kind = ThermometerKind::None;
        c.Source = QStringLiteral("none");
    } else if (t.compare(u"demo", Qt::CaseInsensitive) == 0) {
        c.Kind = ThermometerKind::Demo;
        c.Source = QStringLiteral("demo");
    } else if (t.startsWith(u"modbus-rtu:", Qt::CaseInsensitive)) {
        c.Kind = ThermometerKind::ModbusRtu;
        c.Device = t.mid(11);
        if (c.Device.isEmpty())
            return false;
    } else if (t.startsWith(u"sysfs:", Qt::CaseInsensitive)) {
        c.Kind = ThermometerKind::Sysfs;
        c.Device = t.mid(6);
        if (c.Device.isEmpty())
            return false;
    } else if (t.startsWith(u"modbus-tcp:", Qt::CaseInsensitive)) {
        c.Kind = ThermometerKind::ModbusTcp;
        const QString place = t.mid(11);
        // The last colon parts host and port, since an IPv6 host has its own: "[::1]:502" splits
        // at index 5 into "[::1]" and 502, and the brackets are then stripped.
        const qsizetype colon = place.lastIndexOf(u':');
        if (colon <= 0)
            return false;
        QString host = place.left(colon);
        if (host.startsWith(u'[') && host.endsWith(u']'))
            host = host.mid(1, host.size() - 2);
        bool whole = false;
        const int port = place.mid(colon + 1).toInt(&whole);
        // toInt reports failure for an empty or partly numeric port, and the range is checked
        // before the narrowing cast to 16 bits.
        if (host.isEmpty() || !whole || port < 1 || port > 65535)
            return false;
        c.Host = host;
        c.Port = static_cast<uint16_t>(port);
    } else {
        return false;
    }
    *config = c;
    return true;
}

std::optional<RegisterFormat> ParseRegisterFormat(const QString& text)
{
    return FindWord(kFormats, text);
}

QString RegisterFormatWord(RegisterFormat format)
{
    return WordOf(kFormats, format);
}

std::optional<RegisterTable> ParseRegisterTable(const QString& text)
{
    return FindWord(kTables, text);
}

QString RegisterTableWord(RegisterTable table)
{
    return WordOf(kTables, table);
}

std::optional<SerialParity> ParseParity(const QString& text)
{
    return FindWord(kParities, text);
}

QString ParityWord(SerialParity parity)
{
    return WordOf(kParities, parity);
}

QString ThermometerText(const ThermometerConfig& config)
{
    const QString name = config.Name.trimmed();
    return name.isEmpty() ? config.Source : config.Source + QStringLiteral(" (") + name + u')';
}
