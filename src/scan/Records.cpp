#include "scan/Records.h"

#include "scan/TimeText.h"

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
    QString line = FormatTime(u"   HH:mm:ss;   ", values.Elapsed, locale) + values.Text.R + gap
        + values.Text.G + gap + values.Text.B + u';';
    if (values.LangeNow)
        line += QStringLiteral(" *;");
    return line;
}

namespace {

// The protocol's columns in their fixed order; header and rows both follow it.
struct Column
{
    bool RecordChoices::*chosen;
    const char* name;
    QString (*value)(const RecordValues&);
};

const Column kColumns[] = {
    { &RecordChoices::IsSaveB, "B;", [](const RecordValues& v) { return v.Text.B; } },
    { &RecordChoices::IsSaveR, "R;", [](const RecordValues& v) { return v.Text.R; } },
    { &RecordChoices::IsSaveG, "G;", [](const RecordValues& v) { return v.Text.G; } },
    { &RecordChoices::IsSaveH255, "Hue255;",
        [](const RecordValues& v) { return QString::number(v.Hue255); } },
    { &RecordChoices::IsSaveH360, "Hue360;",
        [](const RecordValues& v) { return QString::number(v.Hue360); } },
    { &RecordChoices::IsSaveRG, "(R-G)/B;",
        [](const RecordValues& v) { return QString::number(v.RgIndex); } },
};

} // namespace

QString ProtocolHeader(const RecordChoices& choices)
{
    QString header = QStringLiteral("Time;");
    for (const Column& column : kColumns)
        if (choices.*column.chosen)
            header += QLatin1String(column.name);
    return header;
}

QString ProtocolRow(const RecordValues& values, const RecordChoices& choices, const QLocale& locale)
{
    QString row = FormatTime(u"HH:mm:ss;", values.Elapsed, locale);
    for (const Column& column : kColumns)
        if (choices.*column.chosen)
            row += column.value(values) + u';';
    if (values.LangeNow)
        row += QStringLiteral(";Ланга;");
    return row;
}

QString ProtocolNote(const QString& note)
{
    QString line = note;
    for (QChar& c : line)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    return line;
}

QString ImageFileName(double elapsed, bool langeNow)
{
    QString name = FormatTime(u"HH-mm-ss", elapsed);
    if (langeNow)
        name += QStringLiteral(" - Ланга");
    return name + QStringLiteral(".bmp");
}

QString NumberedImageName(const QString& imageFileName, int number)
{
    const QString extension = QStringLiteral(".bmp");
    const qsizetype stem = imageFileName.endsWith(extension)
        ? imageFileName.size() - extension.size()
        : imageFileName.size();
    return imageFileName.left(stem) + QStringLiteral(" (%1)").arg(number) + imageFileName.mid(stem);
}

QString ProtocolPath(const QString& scanDir)
{
    return scanDir + QStringLiteral("/protocol.csv");
}

QString ColorFilePath(const QString& scanDir, const QString& imageFileName)
{
    return scanDir + QStringLiteral("/colors/") + imageFileName;
}

QString PhotoFilePath(const QString& scanDir, const QString& imageFileName)
{
    return scanDir + QStringLiteral("/photos/") + imageFileName;
}
