/*
 * Checks the settings files from both sides: what is read from odd, broken or missing text, and
 * what a save does to the bytes already there. Reading falls back to defaults value by value,
 * while a save either changes just its own keys or throws and leaves the file alone. Most tests
 * write raw bytes, call the reader or a writer, and compare the structure or the whole file. They
 * share a fixture that gives each test its own temporary folder.
 */
#include "settings/Settings.h"
#include "common/TestFiles.h"
#include "ini/IniFile.h"
#include "platform/DurableFile.h"
#include "settings/ChartSettings.h"
#include "settings/TubeSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <random>

namespace {

class SettingsFile : public ::testing::Test
{
protected:
    // Must stay above path, whose initial value is built from this folder, since members are
    // initialised in the order they are declared.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("tavrimex.ini"));
};

TEST_F(SettingsFile, ReadsEachValueAsTheProfileServiceDoes)
{
    const QString long3000(3000, QLatin1Char('a'));
    const struct
    {
        const char* name;
        QByteArray content;
        // Changes a default Settings to what the case should give. An empty function therefore
        // means that every value falls back to its default, and any field not named is checked as
        // well.
        std::function<void(Settings&)> expect;
    } cases[] = {
        { "empty file", "", [](Settings&) {} },
        { "hex seconds", "[Options]\nSeconds=0x0F\n", [](Settings& s) { s.Seconds = 15; } },
        { "dollar minutes", "[Options]\nMinutes=$1E\n", [](Settings& s) { s.Minutes = 30; } },
        { "malformed seconds", "[Options]\nSeconds=15s\n", [](Settings&) {} },
        { "empty seconds", "[Options]\nSeconds=\n", [](Settings&) {} },
        { "out of range passes", "[Options]\nSeconds=-5\nMinutes=75\n",
            [](Settings& s) {
                s.Seconds = -5;
                s.Minutes = 75;
            } },
        { "yes/no 2, -1 and 0", "[Options]\nSaveR=2\nSaveG=-1\nSaveB=0\nSaveFoto=2\n",
            [](Settings& s) {
                // SaveR=2 and SaveG=-1 count as yes, which is already their default, so only the
                // two fields that differ from it are set.
                s.SaveB = false;
                s.SaveFoto = true;
            } },
        { "yes/no word or empty gives default", "[Options]\nSaveR=yes\nSaveG=\nStopOnLange=true\n",
            [](Settings&) {} },
        { "empty note is empty text", "[Options]\nPS=\n", [](Settings& s) { s.PS.clear(); } },
        { "names ignore case, blanks trimmed", "[ oPtIoNs ]\n  ps  =  Проба 1  \nsaveh255 = 0\n",
            [](Settings& s) {
                s.PS = QStringLiteral("Проба 1");
                s.SaveH255 = false;
            } },
        { "quotes keep blanks", "[Options]\nPS=\"  two  blanks  \"\n",
            [](Settings& s) { s.PS = QStringLiteral("  two  blanks  "); } },
        { "long value cut to 2047", "[Options]\nPS=" + long3000.toUtf8() + "\n",
            [&](Settings& s) { s.PS = long3000.left(2047); } },
        { "keys of other sections and before any section ignored",
            "Seconds=20\n[Other]\nSeconds=30\n[Options]\nMinutes=5\n[Next]\nSaveR=0\n",
            [](Settings& s) { s.Minutes = 5; } },
        { "first duplicate key and section win",
            "[Options]\nSeconds=20\nSeconds=30\n[Options]\nMinutes=5\n",
            [](Settings& s) { s.Seconds = 20; } },
        { "CR LF, BOM and no final line end", "\xEF\xBB\xBF[Options]\r\nSeconds=12\r\nMinutes=7",
            [](Settings& s) {
                s.Seconds = 12;
                s.Minutes = 7;
            } },
        { "garbage lines around a key",
            "[Options\n=x\n;comment\n====\nSeconds==5\n\x01\x02=\nMinutes=9\n",
            [](Settings& s) { s.Minutes = 9; } },
        { "a file that is not UTF-8 reads as Windows-1251",
            QByteArray("[Options]\nPS=\xFF\xFE\nSeconds=40\n"),
            [](Settings& s) {
                // The bytes FF and FE cannot occur in UTF-8, so the whole file is taken as
                // Windows-1251, and they are not mistaken for a UTF-16 mark.
                s.PS = QStringLiteral("яю");
                s.Seconds = 40;
            } },
    };
    for (const auto& c : cases) {
        WriteAll(path, c.content);
        Settings expected;
        c.expect(expected);
        EXPECT_EQ(ReadSettings(path), expected) << c.name;
    }
    // A file that does not exist is no error and reads like an empty one.
    EXPECT_EQ(ReadSettings(dir.filePath(QStringLiteral("missing.ini"))), Settings {});
}

TEST_F(SettingsFile, BinaryAndHugeFilesReadAsDefaults)
{
    // A fixed seed, so that a failure comes back with the same bytes.
    std::mt19937 random(7);
    QByteArray binary(1 << 20, '\0');
    for (char& b : binary)
        b = static_cast<char>(random());
    WriteAll(path, binary);
    const Settings fromBinary = ReadSettings(path);
    EXPECT_EQ(fromBinary.Seconds, 10); // whatever else, no crash and sane numbers

    // A valid value stands at the very front. A reader that merely cut the file at the limit would
    // return 20, so the defaults show that none of it was used.
    QByteArray huge = "[Options]\nSeconds=20\n";
    huge.append(QByteArray(IniFile::MaxFileSize, 'x'));
    WriteAll(path, huge);
    EXPECT_EQ(ReadSettings(path), Settings {});
    // A save has to keep the lines it does not know, which it cannot do for a file it does not
    // read, so it refuses.
    EXPECT_THROW(WriteSettings(path, Settings {}), IniWriteError);
    EXPECT_EQ(QFileInfo(path).size(), huge.size()) << "a file too large to read is never replaced";
}

TEST_F(SettingsFile, WritesAllKeysInOrderIntoANewFile)
{
    Settings s;
    s.PS = QStringLiteral("Проверка «Экстра» №5");
    s.SaveR = false;
    s.Seconds = 45;
    s.Minutes = 1;
    s.StopOnLange = true;
    WriteSettings(path, s);
    // The whole file is compared, which fixes the order of the keys, the CR LF line ends, the
    // UTF-8 text and the writing of yes and no as 1 and 0.
    EXPECT_EQ(ReadAll(path),
        QStringLiteral("[Options]\r\nPS=Проверка «Экстра» №5\r\nSaveR=0\r\nSaveG=1\r\nSaveB=1\r\n"
                       "SaveH360=1\r\nSaveH255=1\r\nSaveRG=1\r\nSaveColor=1\r\nSaveFoto=0\r\n"
                       "Seconds=45\r\nStopOnTime=1\r\nMinutes=1\r\nStopOnLange=1\r\n")
            .toUtf8());
    EXPECT_EQ(ReadSettings(path), s);
}

TEST_F(SettingsFile, OverwritesInPlaceAndKeepsWhatItDoesNotKnow)
{
    const QByteArray foreign("[Camera]\nSource=demo\n\xFF\xFE raw bytes\n\n");
    // Everything a save has to respect is in this file: bytes that are not UTF-8, a section name
    // in capitals, blanks around an equals sign, an unknown key, a comment and a section that
    // follows.
    WriteAll(path, foreign + "[OPTIONS]\nMinutes = 3\nUnknown=keep me\n; a note\n\n[Tail]\nx=1\n");
    Settings s;
    s.Minutes = 12;
    WriteSettings(path, s);
    const QByteArray after = ReadAll(path);
    EXPECT_TRUE(after.startsWith(foreign)) << "lines of other sections stay byte for byte";
    // "Minutes = 3" becomes "Minutes=12" on its own line. The missing keys go after the comment
    // and before the blank line, so they stay in their section and the gap before [Tail] remains.
    // The new lines end in LF as the rest of the file does.
    EXPECT_TRUE(after.contains("\nMinutes=12\nUnknown=keep me\n; a note\nPS="))
        << "the key in place, new keys after the section's last line:\n"
        << after.toStdString();
    EXPECT_TRUE(after.endsWith("StopOnLange=0\n\n[Tail]\nx=1\n")) << after.toStdString();
    // Guards against the key being added a second time because the old line had blanks around its
    // equals sign.
    EXPECT_EQ(after.count("Minutes"), 1);
    EXPECT_EQ(IniFile(path).ReadString(QStringLiteral("Options"), QStringLiteral("Unknown"), {}),
        QStringLiteral("keep me"));
    EXPECT_EQ(ReadSettings(path), s);
}

TEST_F(SettingsFile, TrimNoteRemovesControlCharactersAndBlanksAtTheEndsOnly)
{
    // The two blanks inside the note stay.
    EXPECT_EQ(
        TrimNote(QStringLiteral(" \t\x01Спирт  высший\r\n ")), QStringLiteral("Спирт  высший"));
    // A no-break space is neither a control character nor a blank here, so it stays even at the
    // ends.
    EXPECT_EQ(TrimNote(QStringLiteral("\u00A0a\u00A0")), QStringLiteral("\u00A0a\u00A0"));
    // Qt treats null and empty strings as equal, so this asks only for no text.
    EXPECT_EQ(TrimNote(QStringLiteral("   ")), QString());
}

TEST_F(SettingsFile, RefusedWriteNamesTheFullPathAndChangesNothing)
{
    // Even root cannot create a file below a regular file.
    const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
    WriteAll(blocker, "x");
    const QString blocked = blocker + QStringLiteral("/tavrimex.ini");
    try {
        WriteSettings(blocked, Settings {});
        // FAIL leaves the test at once, so nothing after it runs on a write that wrongly
        // succeeded.
        FAIL() << "no error";
    } catch (const IniWriteError& e) {
        // The whole message is compared, with the path and the system's cause in it. ENOTDIR is
        // the cause because a part of the path is a regular file.
        EXPECT_EQ(QString::fromUtf8(e.what()),
            QStringLiteral("Не удалось сохранить настройки в «") + blocked + QStringLiteral("»: ")
                + DurableFile::CauseText(ENOTDIR) + u'.');
        EXPECT_EQ(e.Path(), blocked);
    }

    // Root is not held back by permission bits, so under root this part would fail for no fault of
    // the writer.
    if (geteuid() != 0) {
        // Neither the folder nor the file takes a write.
        WriteAll(path, "[Options]\nSeconds=20\n");
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner));
        // The folder has to refuse as well: a save that puts a new file in place of the old needs
        // the right to write in the folder, not in the file.
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        EXPECT_THROW(WriteSettings(path, Settings {}), IniWriteError);
        // Given back before anything else, so that the temporary folder can be deleted at the end.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(ReadAll(path), "[Options]\nSeconds=20\n");
    }
}

// A settings file that is a link is read through, but never written through nor replaced:
// the link and its target stay as they were.
TEST_F(SettingsFile, ALinkedSettingsFileIsReadButNeverWritten)
{
    const QString target = dir.filePath(QStringLiteral("elsewhere.txt"));
    const QByteArray original = "[Options]\nSeconds=20\n[Chart]\nOpen=yes\n";
    const struct
    {
        const char* name;
        // Each way of saving is tried, since the refusal must hold for all of them and not only
        // for the main settings.
        std::function<void(const QString&)> write;
    } writers[] = {
        { "tavrimex.ini", [](const QString& p) { WriteSettings(p, Settings {}); } },
        { "photocolorimeter.ini", [](const QString& p) { WriteChartWindow(p, ChartSettings {}); } },
        { "photocolorimeter.ini", [](const QString& p) { WriteNorm(p, 5); } },
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        WriteAll(target, original);
        const QString link = dir.filePath(QString::fromUtf8(w.name));
        // Two of the writers use the same name, and a link cannot be made where one already
        // stands. Removing it takes away the link and not its target.
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(target, link));
        // The target holds a value for each of the two readers, so both are seen to follow the
        // link.
        EXPECT_EQ(ReadSettings(link).Seconds, 20);
        EXPECT_TRUE(ReadChartSettings(link).Open);
        try {
            w.write(link);
            // Unlike FAIL this goes on, so the link and its target are still compared and the
            // other writers are tried.
            ADD_FAILURE() << "written";
        } catch (const IniWriteError& e) {
            EXPECT_EQ(e.Cause(), QStringLiteral("символическая ссылка"));
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
                QStringLiteral("Не удалось сохранить настройки в «") + link + u'»'));
        }
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), target) << "still the link";
        EXPECT_EQ(ReadAll(target), original) << "its target untouched";
    }
}

// A save replaces the file in its folder and keeps the file's permissions.
TEST_F(SettingsFile, ASaveReplacesTheFileAndKeepsItsPermissions)
{
    const QByteArray original = "[Options]\nSeconds=20\n";
    WriteAll(path, original);
    // Narrower than what a new file usually gets, so permissions left at their default would show.
    const QFile::Permissions own = QFile::ReadOwner | QFile::WriteOwner;
    ASSERT_TRUE(QFile::setPermissions(path, own));
    // A second name for the old file: a file rewritten in place would change under it.
    const QString held = dir.filePath(QStringLiteral("held"));
    // A hard link: both names lead to the same data until one of them is given a new file. If the
    // save wrote into the old file, the text under this name would change too.
    ASSERT_EQ(link(QFile::encodeName(path).constData(), QFile::encodeName(held).constData()), 0);
    Settings s;
    s.Seconds = 7;
    WriteSettings(path, s);
    EXPECT_EQ(ReadSettings(path).Seconds, 7);
    EXPECT_EQ(ReadAll(held), original) << "a new file renamed over the old";
    // Qt also reports what the current user may do as separate flags, and the mask leaves those
    // out of the comparison.
    const QFile::Permissions bits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_EQ(QFile::permissions(path) & bits, own);
    // Hidden files are listed too, so a temporary file left behind by the save would be seen.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        (QStringList { "held", "tavrimex.ini" }));
}

} // namespace

namespace {

// photocolorimeter.ini says yes and no, and reads the 1 and 0 that earlier versions wrote.
TEST_F(SettingsFile, TheProgramsOwnFileSaysYesOrNoAndReadsOneOrZero)
{
    const QString own = dir.filePath(QStringLiteral("photocolorimeter.ini"));
    // Old and new ways of writing yes and no are mixed in one file, and [Records] is there to show
    // which lines a save of the chart leaves alone.
    WriteAll(own, "[Chart]\r\nOpen=1\r\nChannels=0\r\nReferences=yes\r\n[Records]\r\nVideo=1\r\n");
    ChartSettings s = ReadChartSettings(own);
    EXPECT_TRUE(s.Open);
    EXPECT_FALSE(s.Channels);
    EXPECT_TRUE(s.References);
    EXPECT_TRUE(ReadEvidenceVideo(own));
    s.Channels = true;
    WriteChartWindow(own, s);
    // Open was 1 and is rewritten as yes although its value is the same, since the chart's keys
    // are all written together. Video=1 belongs to another section and keeps its old form until
    // its own writer changes it.
    EXPECT_EQ(ReadAll(own),
        "[Chart]\r\nOpen=yes\r\nChannels=yes\r\nReferences=yes\r\n[Records]\r\nVideo=1\r\n");
    WriteEvidenceVideo(own, false);
    EXPECT_FALSE(ReadEvidenceVideo(own));
    EXPECT_EQ(ReadAll(own),
        "[Chart]\r\nOpen=yes\r\nChannels=yes\r\nReferences=yes\r\n[Records]\r\nVideo=no\r\n");
}

QPoint At(MarkerPos m)
{
    return { m.Left, m.Top };
}

TEST_F(SettingsFile, TubesReadTheirCountMarkersAndPassportsAndWriteOnlyWhatChanged)
{
    const QString own = dir.filePath(QStringLiteral("photocolorimeter.ini"));
    // Whole numbers from 1 to 6 are taken, with blanks around them allowed. Anything else gives 1
    // and is not pulled to the nearest limit, so 7 becomes 1 and not 6.
    const struct
    {
        const char* count;
        int expected;
    } counts[] = { { "", 1 }, { "3", 3 }, { " 6 ", 6 }, { "7", 1 }, { "0", 1 }, { "-2", 1 },
        { "2.5", 1 }, { "два", 1 } };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.count);
        WriteAll(own, QByteArray("[Tubes]\r\nCount=") + c.count + "\r\n");
        EXPECT_EQ(ReadTubeSettings(own).Count, c.expected);
    }

    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("none.ini"))));
    const TubeSettings none = ReadTubeSettings(dir.filePath(QStringLiteral("none.ini")));
    EXPECT_EQ(none.Count, 1);
    for (size_t i = 0; i < none.Tubes.size(); ++i) {
        // Entry i belongs to tube i + 2, in the settings as in the default places.
        EXPECT_EQ(At(none.Tubes[i].Marker), At(kDefaultTubeMarkers[i]));
        EXPECT_TRUE(none.Tubes[i].Id.isEmpty() && none.Tubes[i].Batch.isEmpty());
    }

    WriteAll(own,
        "[Tubes]\r\nCount=4\r\nMarker2=10,20\r\nMarker3=nowhere\r\n[Tube 3]\r\nId=М-2\r\n"
        "Batch=П-9\r\n");
    // Marker2 lands in entry 0 and Marker3 in entry 1. The bad marker costs tube 3 only its place,
    // and its code and batch are still read.
    TubeSettings s = ReadTubeSettings(own);
    EXPECT_EQ(At(s.Tubes[0].Marker), QPoint(10, 20));
    EXPECT_EQ(At(s.Tubes[1].Marker), At(kDefaultTubeMarkers[1])) << "malformed: the default place";
    EXPECT_EQ(s.Tubes[1].Id, QStringLiteral("М-2"));
    EXPECT_EQ(s.Tubes[1].Batch, QStringLiteral("П-9"));

    const QByteArray before = ReadAll(own);
    WriteTubePassport(own, 3, QStringLiteral("М-2"), QStringLiteral("П-9"));
    // Tube 2 has no section yet, and an empty passport must not create one.
    WriteTubePassport(own, 2, QString(), QString());
    EXPECT_EQ(ReadAll(own), before) << "a passport confirmed as it was writes nothing";

    WriteTubeCount(own, 2);
    // Tube 5 can be placed while the count is 2: the marker is kept for when the tube is used
    // again.
    WriteTubeMarker(own, 5, { 196, 150 });
    WriteTubePassport(own, 2, QStringLiteral("М-1"), QString());
    s = ReadTubeSettings(own);
    EXPECT_EQ(s.Count, 2);
    EXPECT_EQ(At(s.Tubes[3].Marker), QPoint(196, 150));
    EXPECT_EQ(s.Tubes[0].Id, QStringLiteral("М-1"));
    // Only the values that were set have changed. The malformed Marker3 is left as it was, Marker5
    // joins the end of its section, and the new section for tube 2 comes last, without a Batch
    // line because that was empty.
    EXPECT_EQ(ReadAll(own).toStdString(),
        "[Tubes]\r\nCount=2\r\nMarker2=10,20\r\nMarker3=nowhere\r\nMarker5=196,150\r\n"
        "[Tube 3]\r\nId=М-2\r\nBatch=П-9\r\n\r\n[Tube 2]\r\nId=М-1\r\n");
}

} // namespace
