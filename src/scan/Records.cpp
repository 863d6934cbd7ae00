/*
 * Turns one tick's values into text in two forms, a line for the log and a row for the protocol.
 * The protocol's header and rows walk the same column table, so cells stay under their names as
 * long as both are given equal choices.
 */
#include "scan/Records.h"

#include "scan/ScanSession.h"
#include "scan/TimeText.h"

// A scan that saves only colour patches or photos gives false here and true in Any.
bool RecordChoices::AnyValue() const
{
    return IsSaveR || IsSaveG || IsSaveB || IsSaveH255 || IsSaveH360 || IsSaveRG;
}

bool RecordChoices::Any() const
{
    return AnyValue() || IsSaveColor || IsSaveFoto;
}

QString LogLine(const RecordValues& values, const QLocale& locale)
{
    const QString gap = QStringLiteral(";   ");
    QString line = FormatTime(u"   HH:mm:ss;   ", values.ElapsedMs, locale) + values.Text.R + gap
        + values.Text.G + gap + values.Text.B + u';';
    if (values.LangeNow)
        line += QStringLiteral(" *;");
    return line;
}

// Store narrows without a check: B, R and G keep the low 8 bits, so 256 would land as 0. A value
// has to be held to the range 0 to Top before it is stored.
const ProtocolColumn kProtocolColumns[6] = {
    { "B", &RecordChoices::IsSaveB, [](const RecordValues& v) { return v.Text.B; }, 255,
        [](ScanReading& r, int32_t v) { r.Sample.B = uint8_t(v); } },
    { "R", &RecordChoices::IsSaveR, [](const RecordValues& v) { return v.Text.R; }, 255,
        [](ScanReading& r, int32_t v) { r.Sample.R = uint8_t(v); } },
    { "G", &RecordChoices::IsSaveG, [](const RecordValues& v) { return v.Text.G; }, 255,
        [](ScanReading& r, int32_t v) { r.Sample.G = uint8_t(v); } },
    { "Hue255", &RecordChoices::IsSaveH255,
        [](const RecordValues& v) { return QString::number(v.Hue255); }, 255,
        [](ScanReading& r, int32_t v) { r.Hue255 = v; } },
    { "Hue360", &RecordChoices::IsSaveH360,
        [](const RecordValues& v) { return QString::number(v.Hue360); }, 360,
        [](ScanReading& r, int32_t v) { r.Hue360 = v; } },
    { "(R-G)/B", &RecordChoices::IsSaveRG,
        [](const RecordValues& v) { return QString::number(v.RgIndex); }, 25500,
        [](ScanReading& r, int32_t v) { r.RgIndex = v; } },
};

QString ProtocolHeader(const RecordChoices& choices)
{
    QString header = QStringLiteral("Time;");
    for (const ProtocolColumn& column : kProtocolColumns)
        if (choices.*column.Chosen)
            header += QLatin1String(column.Name) + u';';
    return header;
}

QString ProtocolRow(const RecordValues& values, const RecordChoices& choices, const QLocale& locale)
{
    QString row = FormatTime(u"HH:mm:ss;", values.ElapsedMs, locale);
    for (const ProtocolColumn& column : kProtocolColumns)
        if (choices.*column.Chosen)
            row += column.Text(values) + u';';
    // The row already ends in a semicolon, so the mark follows an empty cell: with R alone chosen,
    // "00:01:05;200;;Ланга;".
    if (values.LangeNow)
        row += QStringLiteral(";Ланга;");
    return row;
}

QString ProtocolNote(const QString& note)
{
    QString line = note;
    // Characters are replaced one for one, so CR LF becomes two blanks and the note keeps its
    // length.
    for (QChar& c : line)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    return line;
}
