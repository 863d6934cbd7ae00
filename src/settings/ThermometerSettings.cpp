/*
 * Turns the [Thermometer] section into a ThermometerConfig and back. Reading starts from a default
 * config and lets Reader replace one field at a time, so a bad value costs only its own field and
 * adds a warning when the caller gave a list. Writing first turns the whole config into text and
 * then stores it key by key.
 */
#include "settings/ThermometerSettings.h"

#include "ini/IniFile.h"

#include <cmath>

namespace {

const QString kSection = QStringLiteral("Thermometer");

// Ini and Warnings are borrowed from the caller and must outlive the Reader; Warnings may be null,
// and then refused values pass silently.
struct Reader
{
    IniFile& Ini;
    QStringList* Warnings;

    QString Text(const char* key) const
    {
        return Ini.ReadString(kSection, QLatin1String(key), QString()).trimmed();
    }

    void Warn(const char* key, const QString& value) const
    {
        if (Warnings)
            *Warnings << QStringLiteral("photocolorimeter.ini: [Thermometer] %1=%2 is not taken; "
                                        "the default is used")
                             .arg(QLatin1String(key), value);
    }

    // into is assigned only when the text is a whole number from low to high, both included;
    // otherwise it keeps the default it came with. An absent or empty key is no error and gives no
    // warning.
    void Integer(const char* key, int32_t low, int32_t high, int32_t& into) const
    {
        const QString t = Text(key);
        if (t.isEmpty())
            return;
        bool whole = false;
        const int v = t.toInt(&whole);
        if (whole && v >= low && v <= high)
            into = v;
        else
            Warn(key, t);
    }

    template <class E>
    void Word(const char* key, std::optional<E> (*parse)(const QString&), E& into) const
    {
        // E follows from both the parser and the field, so a parser for the wrong enum does not
        // compile.
        const QString t = Text(key);
        if (t.isEmpty())
            return;
        if (const std::optional<E> v = parse(t))
            into = *v;
        else
            Warn(key, t);
    }
};

} // namespace

ThermometerConfig ReadThermometerConfig(const QString& path, QStringList* warnings)
{
    IniFile ini(path);
    const Reader r { ini, warnings };
    ThermometerConfig c;
    const QString source = r.Text("Source");
    // The parser gets the whole config, not one field, so it runs before the other keys; whatever
    // they hold is applied after it.
    if (!source.isEmpty() && !ParseThermometerSource(source, &c))
        r.Warn("Source", source);
    r.Integer("Baud", 300, 4000000, c.Baud);
    r.Word("Parity", &ParseParity, c.Parity);
    r.Integer("StopBits", 1, 2, c.StopBits);
    r.Integer("Address", 1, 247, c.Address);
    r.Integer("Register", 0, 65535, c.Register);
    r.Word("Function", &ParseRegisterTable, c.Table);
    r.Word("Format", &ParseRegisterFormat, c.Format);
    if (const QString scale = r.Text("Scale"); !scale.isEmpty()) {
        bool ok = false;
        const double v = QString(scale).replace(u',', u'.').toDouble(&ok);
        if (ok && v != 0 && std::isfinite(v))
            c.Scale = v;
        else
            r.Warn("Scale", scale);
    }
    c.Name = r.Text("Name");
    if (const QString until = r.Text("ValidUntil"); !until.isEmpty()) {
        // A malformed date leaves the field invalid, which is the same as none given.
        c.ValidUntil = QDate::fromString(until, Qt::ISODate);
        if (!c.ValidUntil.isValid())
            r.Warn("ValidUntil", until);
    }
    r.Integer("Period", kMinThermometerPeriod, kMaxThermometerPeriod, c.PeriodSeconds);
    return c;
}

void WriteThermometerConfig(const QString& path, const ThermometerConfig& c)
{
    IniFile ini(path);
    // The words must be ones the parsers above accept, or the next read falls back to the default.
    // An invalid date is stored as empty text, which reads back as none without a warning.
    const std::pair<const char*, QString> keys[] = {
        { "Source", c.Source },
        { "Baud", QString::number(c.Baud) },
        { "Parity", ParityWord(c.Parity) },
        { "StopBits", QString::number(c.StopBits) },
        { "Address", QString::number(c.Address) },
        { "Register", QString::number(c.Register) },
        { "Function", RegisterTableWord(c.Table) },
        { "Format", RegisterFormatWord(c.Format) },
        { "Scale", QString::number(c.Scale) },
        { "Name", c.Name },
        { "ValidUntil", c.ValidUntil.isValid() ? c.ValidUntil.toString(Qt::ISODate) : QString() },
        { "Period", QString::number(c.PeriodSeconds) },
    };
    for (const auto& [key, value] : keys)
        ini.WriteString(kSection, QLatin1String(key), value);
}
