/*
 * Builds the list of methods from the built-in profiles and an ini file where a section describes
 * a method. A section is parsed key by key and is taken whole or refused whole at its first fault.
 * A taken one replaces the method of the same name or joins the end of the list; a refused one
 * leaves any built-in in force and yields a sentence for the user. Both entry points use the same
 * merge, one returning the full list, the other a single method with the refusals that concern it.
 * The file is read again on each call.
 */
#include "method/MethodsFile.h"

#include "ini/IniDocument.h"

#include <QRegularExpression>
#include <optional>

namespace {

const QString kDocument = QStringLiteral("Документ");
const QString kTestMethod = QStringLiteral("Метод испытания");
const QString kTemperature = QStringLiteral("Температура");
const QString kTolerance = QStringLiteral("Допуск температуры");
const QString kGradePrefix = QStringLiteral("Сорт");
const QString kNorm = QStringLiteral("Норма");
const QString kParallels = QStringLiteral("Параллельных");
const QString kDivergence = QStringLiteral("Расхождение");
const QString kRounding = QStringLiteral("Округление");
const QString kEndPoint = QStringLiteral("Конечная точка");

// A figure with the way it was written: "1" and "1,0" are both 10 tenths, but Decimals tells them
// apart, and the divergence check depends on that.
struct Decimal
{
    int32_t Tenths = 0;
    int32_t Decimals = 0;
};

// "20", "0,5", "1.0": at most one decimal, no sign.
std::optional<Decimal> ParseDecimal(const QString& text)
{
    // At most four digits before the decimal keep the result within 99999 tenths, so the
    // conversion can't overflow.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,4})(?:[.,](\\d))?$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    // An absent decimal is captured as empty and counts as 0: "20" gives 200 and 0, "0,5" gives 5
    // and 1.
    return Decimal { m.captured(1).toInt() * 10 + m.captured(2).toInt(),
        m.captured(2).isEmpty() ? 0 : 1 };
}

std::optional<int32_t> ParseNorm(const QString& text)
{
    const auto d = ParseDecimal(text);
    // "15" passes as 150 tenths and returns 15; "15,0" is refused for its decimal and "0" for
    // being under 10 tenths.
    if (!d || d->Decimals != 0 || d->Tenths < 10 || d->Tenths > kMaxGradeNorm * 10)
        return std::nullopt;
    return d->Tenths / 10;
}

std::optional<DivergenceLimit> ParseDivergence(const QString& text)
{
    // The unit is required. The lazy first group leaves the blanks before it to \s*, so "1,0 мин"
    // captures "1,0" and "мин".
    static const QRegularExpression re(QStringLiteral("^(.*?)\\s*(мин|%)$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const auto d = ParseDecimal(m.captured(1));
    if (!d || d->Tenths <= 0)
        return std::nullopt;
    return DivergenceLimit { m.captured(2) == QStringLiteral("%") ? DivergenceLimit::Unit::Percent
                                                                  : DivergenceLimit::Unit::Minutes,
        d->Tenths, d->Decimals };
}

// "Сорт «Экстра»" or "Сорт Экстра" gives "Экстра"; nullopt for another key.
std::optional<QString> GradeOfKey(const QString& key)
{
    // The blank after the prefix is part of the test, so a longer word that merely begins with it
    // isn't taken for a grade.
    if (!key.startsWith(kGradePrefix + u' ', Qt::CaseInsensitive))
        return std::nullopt;
    QString name = key.mid(kGradePrefix.size()).trimmed();
    if (name.startsWith(u'«') && name.endsWith(u'»') && name.size() >= 2)
        name = name.mid(1, name.size() - 2).trimmed();
    // Empty quotes must not give an empty name, which stands for a document's one norm; the key is
    // then refused as unknown.
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

// The first fault of a section. ReadFile puts Why after the key and a colon, so it must read on
// from there.
struct Refused
{
    QString Key;
    QString Why; // "значение «…» не принято — нужно …", or the key unknown
};

Refused BadValue(const QString& key, const QString& value, const QString& need)
{
    return { key, QStringLiteral("значение «%1» не принято — %2").arg(value.trimmed(), need) };
}

// The section's profile, or why it is refused.
std::optional<MethodProfile> ParseSection(
    const IniDocument& ini, const QString& section, Refused* refused)
{
    // Starts from the defaults, not from a built-in of the same name, so a figure the section
    // leaves out stays unset.
    MethodProfile m;
    m.Name = section;
    bool oneNorm = false;
    for (const QString& key : ini.Keys(section)) {
        const QString value = ini.Value(section, key).value_or(QString()).trimmed();
        const auto is
            = [&key](const QString& name) { return key.compare(name, Qt::CaseInsensitive) == 0; };
        if (is(kDocument)) {
            m.Document = value;
        } else if (is(kTestMethod)) {
            m.TestMethod = value;
        } else if (is(kTemperature)) {
            // An empty value equals an absent key: the temperature stays unset and is later
            // reported as not given by the method.
            if (value.isEmpty())
                continue;
            const auto d = ParseDecimal(value);
            if (!d) {
                *refused = BadValue(key, value,
                    QStringLiteral("нужна температура в °C, не более одного знака после запятой"));
                return std::nullopt;
            }
            m.TemperatureTenths = d->Tenths;
        } else if (is(kTolerance)) {
            if (value.isEmpty())
                continue;
            // A leading ± is dropped from a copy, so "±1" and "1" both give 10 tenths while a
            // refusal still quotes the value as written.
            QString t = value;
            if (t.startsWith(u'±'))
                t = t.mid(1);
            const auto d = ParseDecimal(t);
            if (!d || d->Tenths <= 0) {
                *refused = BadValue(key, value,
                    QStringLiteral("нужен допуск в °C больше нуля, не более одного знака после "
                                   "запятой"));
                return std::nullopt;
            }
            m.ToleranceTenths = d->Tenths;
        } else if (const auto grade = GradeOfKey(key); grade || is(kNorm)) {
            // An empty norm is refused, unlike an empty temperature, because an empty string
            // doesn't parse.
            const auto norm = ParseNorm(value);
            if (!norm) {
                *refused = BadValue(key, value,
                    QStringLiteral("нужно целое число минут от 1 до %1").arg(kMaxGradeNorm));
                return std::nullopt;
            }
            const QString name = grade.value_or(QString());
            // Catches any norm or grade after «Норма», «Норма» after a grade, and a grade name
            // given again, case aside.
            if (oneNorm || (!grade && !m.Grades.empty()) || FindGrade(m, name)) {
                *refused = { key,
                    grade ? QStringLiteral("сорт «%1» задан дважды или вместе с «Норма»").arg(name)
                          : QStringLiteral("«Норма» задаётся только у методики без сортов") };
                return std::nullopt;
            }
            // Reached only while oneNorm is false, so a later grade can't clear it.
            oneNorm = !grade;
            m.Grades.push_back({ name, *norm });
        } else if (is(kParallels)) {
            if (value.isEmpty())
                continue;
            const auto d = ParseDecimal(value);
            // The range is checked in tenths, so 1 to 3 is 10 to 30, and "2,0" fails on its
            // decimal.
            if (!d || d->Decimals != 0 || d->Tenths < 10 || d->Tenths > kMaxParallels * 10) {
                *refused = BadValue(key, value, QStringLiteral("нужно число от 1 до 3"));
                return std::nullopt;
            }
            m.Parallels = d->Tenths / 10;
        } else if (is(kDivergence)) {
            if (value.isEmpty())
                continue;
            m.Divergence = ParseDivergence(value);
            if (!m.Divergence) {
                *refused = BadValue(key, value,
                    QStringLiteral("нужно число минут («1,0 мин») или процентов («5 %») больше "
                                   "нуля, не более одного знака после запятой"));
                return std::nullopt;
            }
        } else if (is(kRounding)) {
            if (value.isEmpty())
                continue;
            const auto d = ParseDecimal(value);
            // 0,1, 1 and 10 minutes are 1, 10 and 100 tenths; another unit would break what
            // RoundingTenths allows.
            if (!d || (d->Tenths != 1 && d->Tenths != 10 && d->Tenths != 100)) {
                *refused = BadValue(key, value, QStringLiteral("нужно 0,1, 1 или 10 (минут)"));
                return std::nullopt;
            }
            m.RoundingTenths = d->Tenths;
        } else if (is(kEndPoint)) {
            if (value.isEmpty()
                || value.compare(QStringLiteral("окно оттенка"), Qt::CaseInsensitive) == 0)
                m.EndPoint = MethodEndPoint::HueWindow;
            else if (value.compare(QStringLiteral("окно оттенка по карточкам"), Qt::CaseInsensitive)
                == 0)
                m.EndPoint = MethodEndPoint::CorrectedHueWindow;
            else if (value.compare(QStringLiteral("эталон"), Qt::CaseInsensitive) == 0)
                m.EndPoint = MethodEndPoint::StandardMatch;
            else {
                *refused = BadValue(key, value,
                    QStringLiteral(
                        "нужно «окно оттенка», «окно оттенка по карточкам» или «эталон»"));
                return std::nullopt;
            }
        } else {
            *refused = { key, QStringLiteral("такого ключа нет") };
            // An unknown key refuses the whole section, so a misspelt one can't drop a figure
            // unnoticed.
            return std::nullopt;
        }
    }
    return m;
}

struct FileSections
{
    std::vector<MethodProfile> Profiles; // every section that was taken, in the file's order
    std::vector<std::pair<QString, QString>> Refusals; // section, sentence
};

FileSections ReadFile(const QString& path, const std::vector<MethodProfile>& builtIn)
{
    FileSections f;
    IniDocument ini;
    QString error;
    if (!ini.Load(path, &error)) {
        // The empty section name marks a fault of the file itself, which FindMethod passes on
        // whichever method is asked for.
        f.Refusals.push_back({ QString(),
            QStringLiteral("Не удалось прочитать «%1»: %2; взяты встроенные методики.")
                .arg(path, error) });
        return f;
    }
    for (const QString& section : ini.Sections()) {
        if (section.trimmed().isEmpty())
            continue;
        Refused refused;
        if (auto profile = ParseSection(ini, section, &refused)) {
            f.Profiles.push_back(std::move(*profile));
            continue;
        }
        // Settles only how the sentence ends: whether a built-in profile remains or the method is
        // missing from the list.
        bool isBuiltIn = false;
        for (const MethodProfile& b : builtIn)
            isBuiltIn = isBuiltIn || SameMethodName(b.Name, section);
        // A single arg call fills all the places at once, so a "%1" inside a path or value isn't
        // taken for a placeholder.
        f.Refusals.push_back({ section,
            QStringLiteral("В «%1», раздел [%2], ключ «%3»: %4; %5.")
                .arg(path, section, refused.Key, refused.Why,
                    isBuiltIn ? QStringLiteral("взята встроенная методика")
                              : QStringLiteral("методика не загружена")) });
    }
    return f;
}

// The built-ins, each replaced by its section, then the lab's own; refusals by section.
FileSections Collect(const QString& path)
{
    FileSections all;
    all.Profiles = BuiltInMethods();
    // The list still holds just the built-ins here, which ReadFile needs to word its refusals.
    FileSections file = ReadFile(path, all.Profiles);
    for (MethodProfile& own : file.Profiles) {
        bool replaced = false;
        for (MethodProfile& b : all.Profiles) {
            // replaced is tested first because own has been moved from by then and its name must
            // not be read. The search also covers sections already added, so a later match
            // replaces an earlier one.
            if (!replaced && SameMethodName(b.Name, own.Name)) {
                const QString name = b.Name; // the name as the program lists it
                // The whole profile is replaced, not merged, and the move overwrites the name,
                // which is why it is saved first.
                b = std::move(own);
                b.Name = name;
                replaced = true;
            }
        }
        if (!replaced)
            all.Profiles.push_back(std::move(own));
    }
    all.Refusals = std::move(file.Refusals);
    return all;
}

} // namespace

MethodList ReadMethods(const QString& methodsIniPath)
{
    FileSections all = Collect(methodsIniPath);
    MethodList list;
    list.Profiles = std::move(all.Profiles);
    for (const auto& [section, sentence] : all.Refusals)
        list.Refusals << sentence;
    return list;
}

MethodChoice FindMethod(const QString& methodsIniPath, const QString& name)
{
    const FileSections all = Collect(methodsIniPath);
    MethodChoice choice;
    // A fault in another method's section is left out here, though ReadMethods reports it.
    for (const auto& [section, sentence] : all.Refusals)
        if (section.isEmpty() || SameMethodName(section, name))
            choice.Refusals << sentence;
    for (const MethodProfile& p : all.Profiles) {
        if (SameMethodName(p.Name, name)) {
            choice.Profile = p;
            choice.Listed = true;
            return choice;
        }
    }
    // Also reached when the method's own section was refused and no built-in has its name; the
    // refusal is then already in choice.
    choice.Profile = UnlistedMethod(name);
    return choice;
}
