/*
 * Turns the typed text of the analysis options into marker positions, a threshold, whole numbers
 * and an end-point rule. The parsers share no state and can be called in any order; each returns
 * an accepted value or throws AnalysisInputError, and none clamps a bad value or puts a default in
 * its place. Marker options combine ParseMarkerPos for the syntax with InsideAnalysisPreview for
 * the range, while the norm, the parallels and the reagent lead go through WholeInRange.
 */
#include "app/AnalyseOptions.h"

#include "method/MethodProfile.h"
#include "scan/ScanIni.h"
#include "scan/StandardTube.h"
#include "scan/Tubes.h"

#include <QRegularExpression>

namespace {

// Since this never returns, callers may dereference an optional right after the check that refuses
// an empty one.
[[noreturn]] void Refuse(const QString& sentence)
{
    throw AnalysisInputError(sentence.toStdString());
}

} // namespace

bool InsideAnalysisPreview(MarkerPos p)
{
    // Both limits are inclusive: a 16-pixel patch at Left 304 covers columns 304 to 319, the last
    // of 320, and at 305 it would stick out by one.
    return p.Left >= 0 && p.Left <= kMarkerMaxX && p.Top >= 0 && p.Top <= kMarkerMaxY;
}

namespace {

// A further marker of the command line: "X,Y" over the preview, or a refusal naming which.
MarkerPos ParseMarkerArgument(
    const QString& value, const char* which, const char* option, const char* example)
{
    const std::optional<MarkerPos> p = ParseMarkerPos(value);
    if (!p)
        Refuse(QStringLiteral("Метка %1 задаётся парой X,Y, например %2 %3, а не «%4».")
                   .arg(QString::fromUtf8(which), QString::fromLatin1(option),
                       QString::fromLatin1(example), value));
    if (!InsideAnalysisPreview(*p))
        Refuse(QStringLiteral("Метка %1 «%2» вне кадра предпросмотра: X должен быть от 0 до "
                              "%3, Y от 0 до %4.")
                   .arg(QString::fromUtf8(which), value)
                   .arg(kMarkerMaxX)
                   .arg(kMarkerMaxY));
    return *p;
}

} // namespace

MarkerPos ParseStandardArgument(const QString& value)
{
    return ParseMarkerArgument(value, "эталона", "--standard", "250,110");
}

MarkerPos ParseTubeArgument(const QString& value)
{
    return ParseMarkerArgument(value, "пробы", "--tube", "200,110");
}

std::vector<MarkerPos> ParseTubeArguments(const QStringList& values)
{
    // The first tube lies under the sample marker, so one fewer than kMaxTubes may be given here.
    // The count is checked before any value is parsed, and an empty list gives an empty vector.
    if (values.size() > kMaxTubes - 1)
        Refuse(QStringLiteral("Параметр --tube даётся не больше %1 раз: проб бывает до %2, "
                              "первая из них под меткой образца.")
                   .arg(kMaxTubes - 1)
                   .arg(kMaxTubes));
    std::vector<MarkerPos> tubes;
    for (const QString& value : values)
        tubes.push_back(ParseTubeArgument(value));
    return tubes;
}

double ParseThresholdArgument(const QString& value)
{
    const std::optional<double> threshold = ParseThreshold(value);
    // The limits below only fill the sentence; whether a value is accepted rests on ParseThreshold
    // alone.
    if (!threshold)
        Refuse(QStringLiteral("Порог задаётся числом ΔE00 от %1 до %2, например 3,0, а не «%3».")
                   .arg(QString::number(kMinStandardThreshold, 'f', 1).replace(u'.', u','))
                   .arg(QString::number(kMaxStandardThreshold, 'f', 0))
                   .arg(value));
    return *threshold;
}

MarkerSet ParseMarkersArgument(const QStringList& values)
{
    // Joining first makes one quoted argument and three separate ones equal. A space inside a pair
    // also splits it: "150, 110 40,110 260,110" gives four parts and is refused.
    const QStringList parts
        = values.join(u' ').split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    std::vector<MarkerPos> pos;
    for (const QString& part : parts) {
        const std::optional<MarkerPos> p = ParseMarkerPos(part);
        if (!p || parts.size() != 3)
            Refuse(QStringLiteral("Метки задаются тремя парами X,Y (образец, белый, чёрный), "
                                  "например --markers 150,110 40,110 260,110."));
        if (!InsideAnalysisPreview(*p))
            Refuse(QStringLiteral("Метка «%1» вне кадра предпросмотра: X должен быть от 0 до %2, "
                                  "Y от 0 до %3.")
                       .arg(part)
                       .arg(kMarkerMaxX)
                       .arg(kMarkerMaxY));
        pos.push_back(*p);
    }
    // Only an empty list gets here with a wrong count, because the loop refuses any other on its
    // first part.
    if (pos.size() != 3)
        Refuse(QStringLiteral("Метки задаются тремя парами X,Y (образец, белый, чёрный), "
                              "например --markers 150,110 40,110 260,110."));
    // The members are filled by position, so this relies on MarkerSet declaring sample, white and
    // black in that order.
    return { pos[0], pos[1], pos[2] };
}

namespace {

// A whole number from low to high; else the refusal, its "%1" the highest, its "%2" the value.
int32_t WholeInRange(const QString& value, int32_t low, int32_t high, const QString& refusal)
{
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    // A failed toInt leaves n at 0, which the reagent lead's range would accept, so ok has to be
    // tested too. It is false for empty text, "10.5" and numbers too big for an int. The value is
    // inserted last so that a "%1" typed in it is not replaced.
    if (!ok || n < low || n > high)
        Refuse(refusal.arg(high).arg(value));
    return n;
}

} // namespace

int32_t ParseNormArgument(const QString& value)
{
    // Zero is refused because the plan uses a norm of 0 to mean none.
    return WholeInRange(value, 1, kMaxNormMinutes,
        QStringLiteral("Норма задаётся целым числом минут от 1 до %1, а не «%2»."));
}

int32_t ParseParallelsArgument(const QString& value)
{
    return WholeInRange(value, 1, kMaxParallels,
        QStringLiteral("Число параллельных определений задаётся целым числом от 1 до %1, а не "
                       "«%2»."));
}

int32_t ParseReagentLeadArgument(const QString& value)
{
    return WholeInRange(value, 0, kMaxReagentLeadSeconds,
        QStringLiteral("Время от добавления реактива до начала сканирования задаётся целым "
                       "числом секунд от 0 до %1, а не «%2»."));
}

int32_t ParsePeriodArgument(const QString& value)
{
    bool ok = false;
    // There is no upper limit but that of int, beyond which toInt fails and the value is refused.
    const int period = value.trimmed().toInt(&ok);
    if (!ok || period < 1)
        Refuse(QStringLiteral("Период задаётся целым числом секунд от 1, а не «%1».").arg(value));
    return period;
}

EndPointRule ParseEndPointArgument(const QString& value)
{
    // Case and outer spaces are ignored, so " RAW " is accepted; the refusal quotes the text as
    // typed.
    const QString rule = value.trimmed().toLower();
    if (rule == u"raw")
        return EndPointRule::RawHue;
    if (rule == u"corrected")
        return EndPointRule::CorrectedHue;
    if (rule == u"standard")
        return EndPointRule::Standard;
    throw AnalysisInputError(
        QStringLiteral("Конечная точка --end-point задаётся правилом raw, corrected или standard, "
                       "а не «%1».")
            .arg(value)
            .toStdString());
}
