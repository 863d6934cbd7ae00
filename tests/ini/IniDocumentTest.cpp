/*
 * Checks how settings text is read and written back, from single integers up to whole files.
 * ParseProfileInteger and IniDocument are fed tables of text and expected result; IniFile is
 * tested on a real file in a temporary folder. A written value is read through a second IniFile on
 * the same path, so the check sees what reached the disk and not what the writing object
 * remembers.
 */
#include "common/TestFiles.h"
#include "ini/Cp1251.h"
#include "ini/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class IniFileTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Built from dir, so dir must stay declared above it. The file does not exist until a test
    // writes it.
    QString path = dir.filePath(QStringLiteral("tavrimex.ini"));
};

TEST(ProfileInteger, AcceptsDecimalAndEveryHexPrefix)
{
    // Hex is taken as 32 bits, so 0xFFFFFFFF is -1, while decimal 2147483648 is refused as out of
    // range. Blanks may lead but not trail, and digits other than ASCII ones are refused.
    const struct
    {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {
        { "15", 15 },
        { "0x0F", 15 },
        { "0X0f", 15 },
        { "$1E", 30 },
        { "x10", 16 },
        { "X10", 16 },
        { "  42", 42 },
        { "\t7", 7 },
        { "-7", -7 },
        { "+7", 7 },
        { "-$10", -16 },
        { "007", 7 },
        { "2147483647", 2147483647 },
        { "-2147483648", INT32_MIN },
        { "0xFFFFFFFF", -1 },
        { "2147483648", std::nullopt },
        { "99999999999999999999", std::nullopt },
        { "0x100000000", std::nullopt },
        { "", std::nullopt },
        { "-", std::nullopt },
        { "0x", std::nullopt },
        { "$", std::nullopt },
        { "15s", std::nullopt },
        { "1 ", std::nullopt },
        { "1.5", std::nullopt },
        { "0x1G", std::nullopt },
        { "yes", std::nullopt },
        { "١٢", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseProfileInteger(QString::fromUtf8(c.text)), c.value) << '"' << c.text << '"';
}

TEST(IniDocument, ReadsByTheProfileRules)
{
    // Longer than the 2047 characters a value keeps; the last case expects the rest cut off.
    const QString long3000(3000, QLatin1Char('a'));
    const struct
    {
        // Quotes come off as a matching pair alone, a no-break space is no blank to trim, and a
        // repeated section is not merged into the first.
        QString text;
        std::optional<QString> value; // of [Camera] Source
    } cases[] = {
        { "[Camera]\nSource=\"/dev/video0\"\n", "/dev/video0" },
        { "[Camera]\nSource='demo'\n", "demo" },
        { "[Camera]\nSource=\"demo'\n", "\"demo'" },
        { "[Camera]\nSource=\"\n", "\"" },
        { "[Camera] ; the lab's camera\nSource=demo\n", "demo" },
        { "[Camera\nSource=demo\n", "demo" },
        { "[Camera]\n; Source=old\n# Source=older\nSource=demo\n", "demo" },
        { "[Camera]\n\t SOURCE\t=\t demo \t\n", "demo" },
        { "[Camera]\nSource=\u00A0demo\u00A0\n", "\u00A0demo\u00A0" },
        { "[Camera]\n[camera]\nSource=demo\n", std::nullopt },
        { "Source=demo\n[Camera]\n", std::nullopt },
        { "[Camera]\nSource=\n", "" },
        { "[Camera]\nSource=" + long3000 + "\n", long3000.left(2047) },
    };
    for (const auto& c : cases) {
        IniDocument ini;
        ini.Parse(c.text);
        // Asked in lower case, although the texts spell the names in other ways.
        EXPECT_EQ(ini.Value("camera", "source"), c.value) << c.text.toStdString();
    }

    IniDocument ini;
    ini.Parse("[S]\nb=1\n; c=2\nB=3\nnot a key\n=x\n A = 4\n\n[Other]\nd=5\n[s]\ne=6\n");
    EXPECT_EQ(ini.Keys("S"), QStringList({ "b", "A" }));
    EXPECT_EQ(ini.Sections(), QStringList({ "S", "Other" }));
    EXPECT_EQ(ini.Malformed(), QStringList({ "line 5: not a key", "line 6: =x" }));
}

TEST(IniDocument, MissingFileIsEmptyUnwritableFolderIsAnError)
{
    QTemporaryDir dir;
    IniDocument ini;
    QString error;
    // A missing file is a normal start with no settings, so Load reports success.
    EXPECT_TRUE(ini.Load(dir.filePath("absent.ini"), &error));
    EXPECT_FALSE(ini.Value("Camera", "Source"));
    EXPECT_FALSE(ini.Save(dir.filePath("no/such/folder/camera.ini"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(IniFileTest, ValuesComeBackUnchanged)
{
    IniFile file(path);
    // Blanks at the ends and outer quotes would be lost to the reading rules if written bare, and
    // an empty value must not come back as the default.
    const QString values[] = { QStringLiteral("  blanks  "), QStringLiteral("\"quoted\""),
        QStringLiteral("'single'"), QStringLiteral("a=b;c[d]"), QString() };
    for (const QString& v : values) {
        file.WriteString(QStringLiteral("S"), QStringLiteral("K"), v);
        EXPECT_EQ(IniFile(path).ReadString(QStringLiteral("S"), QStringLiteral("K"), "default"), v);
    }
    file.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("two\nlines"));
    EXPECT_EQ(IniFile(path).ReadString(QStringLiteral("S"), QStringLiteral("K"), {}),
        QStringLiteral("two lines"))
        << "a line break never splits an entry";
}

TEST_F(IniFileTest, WrittenBackInTheEncodingItWasReadIn)
{
    const QString before
        = QStringLiteral("; копия\r\n[Options]\r\nPS=Проверка спирта\r\nSeconds=20\r\n");
    // %1 stands for the character Windows-1251 lacks. The new section follows after a blank line,
    // and comment, CR LF and the other key stay as they were.
    const QString after = QStringLiteral(
        "; копия\r\n[Options]\r\nPS=Проба №2 %1\r\nSeconds=20\r\n\r\n[Журнал]\r\nКлюч=да\r\n");
    const struct
    {
        const char* name;
        QByteArray (*encode)(const QString&);
        const char* missing; // how a character the encoding lacks comes back
    } encodings[] = {
        { "UTF-8", [](const QString& t) { return t.toUtf8(); }, "日" },
        { "Windows-1251", [](const QString& t) { return EncodeCp1251(t); }, "?" },
    };
    for (const auto& e : encodings) {
        // Replaces the file of the previous round, so each encoding starts from the same text.
        WriteAll(path, e.encode(before));
        IniFile file(path);
        EXPECT_EQ(file.ReadString("options", "ps", {}), "Проверка спирта") << e.name;
        file.WriteString("Options", "PS", "Проба №2 日");
        file.WriteString("Журнал", "Ключ", "да");
        // Compares bytes, so a change of encoding or of line ends fails even where the text would
        // read the same.
        EXPECT_EQ(ReadAll(path), e.encode(after.arg(QString::fromUtf8(e.missing)))) << e.name;
        EXPECT_EQ(IniFile(path).ReadString("журнал", "КЛЮЧ", {}), "да") << e.name;
    }
}

} // namespace
