/*
 * Checks how method profiles are read from an ini file and merged with the built-in ones. A test
 * writes the file text through the fixture, then asks ReadMethods for the whole list or FindMethod
 * for one name, both of which take the path and see the file as it is at that moment. A sound
 * section replaces the built-in of the same name or is added after the built-ins. A section with a
 * bad value is refused whole, with a sentence that says where, why and what is used instead.
 */
#include "method/MethodsFile.h"
#include "settings/SettingsFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class MethodsFileTest : public ::testing::Test
{
protected:
    // Must stay declared before path, whose initialiser uses it. Each test gets a new fixture and
    // so an empty directory, which is removed with it.
    QTemporaryDir dir;
    QString path = MethodsIniPath(dir.path() + u'/');

    void Write(const char* text)
    {
        // Opened without text mode, so line ends reach the disk as the test spells them. The file
        // is flushed and closed when this object goes out of scope, before the test reads it back.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
};

// Keeps the order of the list, so comparing names checks the order of the profiles too.
QStringList Names(const std::vector<MethodProfile>& profiles)
{
    QStringList names;
    for (const MethodProfile& p : profiles)
        names << p.Name;
    return names;
}

TEST_F(MethodsFileTest, BuiltInsWithoutAFile)
{
    const MethodList list = ReadMethods(path);
    EXPECT_EQ(Names(list.Profiles),
        QStringList({ "ГОСТ Р 55878-2013", "GB 10343-2002", "IMPCA (ASTM D1363)" }));
    EXPECT_TRUE(list.Refusals.isEmpty());

    // The name is matched without regard to case or to spaces around it.
    const MethodChoice gost = FindMethod(path, QStringLiteral(" гост р 55878-2013 "));
    ASSERT_TRUE(gost.Listed);
    EXPECT_EQ(gost.Profile.TemperatureTenths, 200);
    // Empty optionals mean that the method gives no such value, which differs from a value of
    // zero.
    EXPECT_FALSE(gost.Profile.ToleranceTenths);
    EXPECT_FALSE(gost.Profile.Divergence);
    EXPECT_FALSE(gost.Profile.Parallels);
    ASSERT_EQ(gost.Profile.Grades.size(), 3u);
    EXPECT_EQ(gost.Profile.Grades[2].Name, QStringLiteral("первый"));
    EXPECT_EQ(gost.Profile.Grades[2].NormMinutes, 10);

    // Today's free text: no grades, the typed norm, 20 ± 1 °C.
    const MethodChoice old = FindMethod(path, QStringLiteral("ГОСТ 5964"));
    // An unknown name is no error: it comes back as a usable profile under that name, marked as
    // not listed.
    EXPECT_FALSE(old.Listed);
    EXPECT_EQ(old.Profile.Name, QStringLiteral("ГОСТ 5964"));
    EXPECT_TRUE(old.Profile.Grades.empty());
    EXPECT_EQ(old.Profile.ToleranceTenths, 10);
}

// Covers the spellings the reader accepts: CRLF line ends, a decimal comma, a ± before the
// tolerance, and grade names with or without quotes. The section for the ГОСТ method is found
// despite its lower-case letter; it keeps the built-in's place and spelling, while the lab's own
// method goes to the end although it comes first in the file.
TEST_F(MethodsFileTest, ALabsProfileAndAReplacedBuiltIn)
{
    Write("[Спирт лаборатории]\r\n"
          "Документ=СТО 12-2024\r\n"
          "Метод испытания=ГОСТ 32036-2013, п. 6.6\r\n"
          "Температура=20,0\r\n"
          "Допуск температуры=±0,5\r\n"
          "Сорт «Люкс»=20\r\n"
          "Сорт Экстра=15\r\n"
          "Параллельных=2\r\n"
          "Расхождение=1,0 мин\r\n"
          "Округление=0,1\r\n"
          "Конечная точка=Эталон\r\n"
          "\r\n"
          "[ГОСТ р 55878-2013]\r\n"
          "Сорт «Экстра»=15\r\n"
          "Расхождение=5 %\r\n");
    const MethodList list = ReadMethods(path);
    EXPECT_TRUE(list.Refusals.isEmpty()) << list.Refusals.join(u'\n').toStdString();
    EXPECT_EQ(Names(list.Profiles),
        QStringList(
            { "ГОСТ Р 55878-2013", "GB 10343-2002", "IMPCA (ASTM D1363)", "Спирт лаборатории" }));

    const MethodProfile& lab = list.Profiles[3];
    EXPECT_EQ(lab.Document, QStringLiteral("СТО 12-2024"));
    EXPECT_EQ(lab.TestMethod, QStringLiteral("ГОСТ 32036-2013, п. 6.6"));
    EXPECT_EQ(lab.TemperatureTenths, 200);
    EXPECT_EQ(lab.ToleranceTenths, 5);
    ASSERT_EQ(lab.Grades.size(), 2u);
    EXPECT_EQ(lab.Grades[0].Name, QStringLiteral("Люкс"));
    EXPECT_EQ(lab.Grades[1].Name, QStringLiteral("Экстра"));
    EXPECT_EQ(lab.Parallels, 2);
    ASSERT_TRUE(lab.Divergence);
    EXPECT_EQ(lab.Divergence->In, DivergenceLimit::Unit::Minutes);
    // The limit is printed with the decimals it was written with: "1,0 мин" here, and "5 %" for
    // the replaced built-in below.
    EXPECT_EQ(DivergenceLimitText(*lab.Divergence), QStringLiteral("1,0 мин"));
    EXPECT_EQ(lab.RoundingTenths, 1);
    EXPECT_EQ(lab.EndPoint, MethodEndPoint::StandardMatch);

    // Replaced whole: what the section leaves out is not given.
    const MethodProfile& gost = list.Profiles[0];
    ASSERT_EQ(gost.Grades.size(), 1u);
    EXPECT_FALSE(gost.TemperatureTenths);
    EXPECT_EQ(DivergenceLimitText(*gost.Divergence), QStringLiteral("5 %"));
    // Rounding and end point fall back to defaults, whole minutes and the hue window, while the
    // temperature above stays empty.
    EXPECT_EQ(gost.RoundingTenths, 10);
    EXPECT_EQ(gost.EndPoint, MethodEndPoint::HueWindow);

    // Read at each use: an edit counts at once.
    Write("[Спирт лаборатории]\nСорт «Люкс»=25\nКонечная точка=Окно оттенка по карточкам\n");
    const MethodChoice edited = FindMethod(path, QStringLiteral("спирт лаборатории"));
    ASSERT_TRUE(edited.Listed);
    EXPECT_EQ(edited.Profile.Grades.at(0).NormMinutes, 25);
    EXPECT_EQ(edited.Profile.EndPoint, MethodEndPoint::CorrectedHueWindow);
    // The rewritten file no longer has a section for this method, so the built-in returns with its
    // three grades.
    EXPECT_EQ(FindMethod(path, QStringLiteral("ГОСТ Р 55878-2013")).Profile.Grades.size(), 3u);
}

// Puts the same bad line into a section that replaces a built-in and into one of the lab's own,
// since the two end differently: the first falls back to the built-in, the second is not loaded.
TEST_F(MethodsFileTest, ABadValueRefusesTheSectionInOneSentence)
{
    const struct
    {
        const char* line;
        // The key is reported as written in the file. For a repeated grade it is the second one,
        // "сорт Экстра", in its own lower case.
        const char* key;
        // Null where only the place and the ending of the sentence are checked. The values 0 and
        // 1441 lie just outside the accepted 1 to 1440 minutes.
        const char* why;
    } cases[] = {
        { "Температура=двадцать", "Температура",
            "значение «двадцать» не принято — нужна температура в °C, не более одного знака после "
            "запятой" },
        { "Температура=20,25", "Температура", nullptr },
        { "Допуск температуры=0", "Допуск температуры", nullptr },
        { "Сорт «Экстра»=15,5", "Сорт «Экстра»",
            "значение «15,5» не принято — нужно целое число минут от 1 до 1440" },
        { "Сорт «Экстра»=", "Сорт «Экстра»", nullptr },
        { "Сорт «Экстра»=0", "Сорт «Экстра»", nullptr },
        { "Сорт «Экстра»=1441", "Сорт «Экстра»", nullptr },
        { "Сорт «Экстра»=15\nсорт Экстра=14", "сорт Экстра",
            "сорт «Экстра» задан дважды или вместе с «Норма»" },
        { "Сорт «Экстра»=15\nНорма=14", "Норма", "«Норма» задаётся только у методики без сортов" },
        { "Параллельных=4", "Параллельных", "значение «4» не принято — нужно число от 1 до 3" },
        { "Параллельных=0", "Параллельных", nullptr },
        { "Расхождение=1,0", "Расхождение",
            "значение «1,0» не принято — нужно число минут («1,0 мин») или процентов («5 %») "
            "больше нуля, не более одного знака после запятой" },
        { "Расхождение=0 мин", "Расхождение", nullptr },
        { "Расхождение=1,25 мин", "Расхождение", nullptr },
        { "Расхождение=пять %", "Расхождение", nullptr },
        { "Округление=0,5", "Округление",
            "значение «0,5» не принято — нужно 0,1, 1 или 10 (минут)" },
        { "Конечная точка=цвет", "Конечная точка",
            "значение «цвет» не принято — нужно «окно оттенка», «окно оттенка по карточкам» или "
            "«эталон»" },
        { "Темпратура=20", "Темпратура", "такого ключа нет" },
    };
    for (const auto& c : cases) {
        // The joined string is a temporary that lives until the end of this statement, so its
        // pointer stays valid throughout the call to Write.
        Write((std::string("[IMPCA (ASTM D1363)]\nДокумент=ТУ лаборатории\n") + c.line
            + "\n[Своя]\nСорт А=5\n" + c.line + "\n")
                  .c_str());
        const MethodList list = ReadMethods(path);
        // One refusal for each section, in file order; the indexing below relies on both being
        // there.
        ASSERT_EQ(list.Refusals.size(), 2) << c.line;
        const QString where = QStringLiteral("В «%1», раздел [IMPCA (ASTM D1363)], ключ «%2»: ")
                                  .arg(path, QString::fromUtf8(c.key));
        EXPECT_TRUE(list.Refusals[0].startsWith(where)) << list.Refusals[0].toStdString();
        EXPECT_TRUE(list.Refusals[0].endsWith(QStringLiteral("; взята встроенная методика.")))
            << list.Refusals[0].toStdString();
        EXPECT_TRUE(list.Refusals[1].endsWith(QStringLiteral("; методика не загружена.")))
            << list.Refusals[1].toStdString();
        if (c.why) {
            EXPECT_EQ(list.Refusals[0],
                where + QString::fromUtf8(c.why) + QStringLiteral("; взята встроенная методика."));
        }

        // The built-in stands as it is, and the lab's own bad one is not listed.
        const MethodChoice impca = FindMethod(path, QStringLiteral("IMPCA (ASTM D1363)"));
        EXPECT_TRUE(impca.Listed);
        // The section's «Документ» line is valid and comes before the bad one, yet it is not
        // applied either: nothing of a refused section leaks into the built-in.
        EXPECT_EQ(impca.Profile.Document, QStringLiteral("IMPCA")) << c.line;
        EXPECT_EQ(impca.Profile.TemperatureTenths, 150);
        // FindMethod passes on only the refusal that concerns the name asked for. An own method
        // that was refused is not listed but still carries its reason, and an unaffected method
        // carries none.
        EXPECT_EQ(impca.Refusals, QStringList { list.Refusals[0] });
        const MethodChoice own = FindMethod(path, QStringLiteral("Своя"));
        EXPECT_FALSE(own.Listed) << c.line;
        EXPECT_EQ(own.Refusals, QStringList { list.Refusals[1] });
        EXPECT_EQ(FindMethod(path, QStringLiteral("GB 10343-2002")).Refusals, QStringList());
    }
}

} // namespace
