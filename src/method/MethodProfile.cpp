/*
 * Supplies what judging a test rests on: the built-in profiles, a fallback for a method no profile
 * holds, name and grade matching, and the shared number text and rounding. Figures are held as
 * whole tenths, so they stay exact integers until turned into text. No state is kept between
 * calls.
 */
#include "method/MethodProfile.h"

std::vector<MethodProfile> BuiltInMethods()
{
    MethodProfile gost;
    gost.Name = QStringLiteral("ГОСТ Р 55878-2013");
    gost.Document = QStringLiteral("ГОСТ Р 55878-2013");
    gost.TestMethod = QStringLiteral("ГОСТ 32036-2013, п. 6.6");
    // The tolerance stays unset, so a measured temperature is reported as having no tolerance
    // rather than as outside it.
    gost.TemperatureTenths = 200;
    gost.Grades = { { QStringLiteral("Экстра"), 15 }, { QStringLiteral("высший"), 15 },
        { QStringLiteral("первый"), 10 } };

    MethodProfile gb;
    gb.Name = QStringLiteral("GB 10343-2002");
    gb.Document = QStringLiteral("GB 10343-2002");
    gb.Grades = { { QStringLiteral("特级"), 40 }, { QStringLiteral("优级"), 30 },
        { QStringLiteral("普通级"), 20 } };

    MethodProfile impca;
    impca.Name = QStringLiteral("IMPCA (ASTM D1363)");
    impca.Document = QStringLiteral("IMPCA");
    impca.TestMethod = QStringLiteral("ASTM D1363");
    impca.TemperatureTenths = 150;
    impca.Grades = { { QString(), 60 } }; // one norm, no grades

    return { gost, gb, impca };
}

MethodProfile UnlistedMethod(const QString& name)
{
    MethodProfile m;
    m.Name = name.trimmed();
    m.TemperatureTenths = 200;
    m.ToleranceTenths = 10;
    m.Parallels = 1;
    return m;
}

bool SameMethodName(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// The pointer leads into method.Grades, so it holds only while that vector is neither changed nor
// destroyed.
const MethodGrade* FindGrade(const MethodProfile& method, const QString& grade)
{
    for (const MethodGrade& g : method.Grades)
        if (g.Name.compare(grade.trimmed(), Qt::CaseInsensitive) == 0)
            return &g;
    return nullptr;
}

QString NormSource(const MethodProfile& method)
{
    return method.Document.isEmpty() ? method.Name : method.Document;
}

QString DivergenceLimitText(const DivergenceLimit& limit)
{
    return DecimalText(limit.Tenths, limit.Decimals)
        + (limit.In == DivergenceLimit::Unit::Minutes ? QStringLiteral(" мин")
                                                      : QStringLiteral(" %"));
}

QString DecimalText(int64_t tenths, int32_t decimals)
{
    // The sign is taken off first because -5 / 10 is 0, which would lose the minus: -5 gives
    // "-0,5".
    const int64_t size = tenths < 0 ? -tenths : tenths;
    const QString whole
        = (tenths < 0 ? QStringLiteral("-") : QString()) + QString::number(size / 10);
    if (decimals == 0 && size % 10 == 0)
        return whole;
    return whole + u',' + QString::number(size % 10);
}

int64_t RoundHalfEven(int64_t value, int64_t divisor)
{
    const int64_t q = value / divisor;
    // Doubling the remainder compares it with one half in integers: 25 / 10 leaves a tie and stays
    // at the even 2, 35 / 10 goes to 4.
    const int64_t twice = 2 * (value % divisor);
    if (twice > divisor || (twice == divisor && q % 2 != 0))
        return q + 1;
    return q;
}
