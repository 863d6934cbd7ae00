#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// A method of the Lange test as a document states it: what the result is judged against and
// how it is rounded. A figure the document gives that is not known here stays empty, and the
// result then says "не задано в методике" instead of judging by it.

// A grade and its norm: the oxidation time, not less than, in whole minutes. A document with
// one norm and no grades is one grade without a name.
struct MethodGrade
{
    QString Name; // "Экстра"; empty for a document's one norm
    int32_t NormMinutes = 0;
};

// The divergence allowed between parallel determinations: minutes, or percent of their mean.
struct DivergenceLimit
{
    enum class Unit { Minutes, Percent };
    Unit In = Unit::Minutes;
    int32_t Tenths = 0; // the limit in tenths of its unit
    int32_t Decimals = 0; // 0 or 1, as written: the divergence is judged at that digit
};

// Which end point gives a tube's time: the hue window on the colour as read or as corrected by
// the white and black cards, or the standard tube's match.
enum class MethodEndPoint { HueWindow, StandardMatch, CorrectedHueWindow };

struct MethodProfile
{
    QString Name; // as the passport names it
    QString Document; // the document that sets the norms
    QString TestMethod; // the method of test, where it is another document
    std::optional<int32_t> TemperatureTenths; // the test temperature, °C in tenths
    std::optional<int32_t> ToleranceTenths; // ± °C in tenths
    std::vector<MethodGrade> Grades; // from the highest down, as the document lists them
    std::optional<int32_t> Parallels; // 1–3
    std::optional<DivergenceLimit> Divergence;
    // The unit the result is rounded to, in tenths of a minute: 1, 10 (whole minutes) or 100.
    int32_t RoundingTenths = 10;
    MethodEndPoint EndPoint = MethodEndPoint::HueWindow;
};

inline constexpr int32_t kMaxParallels = 3;
inline constexpr int32_t kMaxGradeNorm = 24 * 60; // a day, as the chart's norm

// «ГОСТ Р 55878-2013», «GB 10343-2002», «IMPCA (ASTM D1363)»: the figures as they were found.
std::vector<MethodProfile> BuiltInMethods();

// A method named in the passport that no profile holds (today's free text, "ГОСТ 5964" by
// default): no grades, so the typed norm stands, at 20 ± 1 °C as the program has always
// judged the temperature, one parallel, whole minutes.
MethodProfile UnlistedMethod(const QString& name);

// Names match as ini sections do: blanks around ignored, case aside.
bool SameMethodName(const QString& a, const QString& b);

// The grade of that name, case aside (an empty name finds a document's one norm); nullptr when
// the method has none such.
const MethodGrade* FindGrade(const MethodProfile& method, const QString& grade);

// What the norms are said to come from: the document, or the method's name without one.
QString NormSource(const MethodProfile& method);

// "1,0 мин", "5 %": the limit as written.
QString DivergenceLimitText(const DivergenceLimit& limit);

// Tenths as the lab writes them: "26,7"; "20" where decimals is 0 and the tenth is 0.
QString DecimalText(int64_t tenths, int32_t decimals = 1);

// value / divisor to the nearest whole number, a half to the even one (ASTM E29's rounding
// method, the one ASTM D1363 names); divisor > 0, value ≥ 0.
int64_t RoundHalfEven(int64_t value, int64_t divisor);
