/*
 * Runs the --analyse command as a child process on videos and photo folders made on the spot, and
 * checks exit status, both output streams and the files left on disk. Tests of the AnalyseCommand
 * fixture run against two executables, PROGRAM and COMMAND; the journal tests run PROGRAM alone,
 * whose main hands the analysis over to the journal. A test builds its input in a temporary
 * folder, starts the command through RunAnalyse and finds the result with AnalysisFolders, since
 * output folders are named by time. Folders pile up beside the input, so a test that runs the
 * command repeatedly must count, subtract or delete the earlier ones.
 */
#include "common/PdfText.h"
#include "common/TestFiles.h"
#include "common/TestVideo.h"
#include "settings/JournalPlace.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// What a finished child left behind. A default-made value stands for a run that gave no usable
// result.
struct ProgramRun
{
    // An exit status on a POSIX system is 0 to 255, so -1 cannot be mistaken for a status the
    // program chose.
    int code = -1;
    QString out;
    QString err;
};

// The program with no display at all: the whole program, and the command alone without
// widgets.
// program --analyse args, its journal (the program's) kept in dataDir.
ProgramRun RunAnalyse(const QString& program, const QStringList& args, const QString& dataDir)
{
    // The arguments go to the child as a list, without a shell, so a value with spaces such as
    // "150,110 40,110 260,110" arrives as one argument.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both display variables go, or on a developer's desktop the child could quietly open a
    // display and the test would pass for the wrong reason.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A platform plugin inherited from the test runner, such as offscreen, would hide that the
    // command needs a display, so it is dropped as well.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    // The data folder is given explicitly so that a run writes its journal into the test's own
    // folder and not into that of the person running the tests.
    process.start(program,
        QStringList { QStringLiteral("--analyse") } + args
            + QStringList { QStringLiteral("--data-dir"), dataDir });
    // False means that the child did not start or was still running after two minutes; the result
    // then keeps code -1 and empty texts. The QProcess destructor kills a child that still runs.
    if (!process.waitForFinished(120000))
        return {};
    // An exit code means something only after a normal exit, so a crash is turned into -1 here.
    // Both streams are read as UTF-8, which the Russian texts compared below rely on.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError()) };
}

// The parameter is the path of the executable under test. GoogleTest makes a new fixture object
// for every test, so data folders are not shared between tests, while the runs inside one test
// share theirs.
class AnalyseCommand : public ::testing::TestWithParam<const char*>
{
protected:
    ProgramRun Analyse(const QStringList& args) const
    {
        return RunAnalyse(QString::fromUtf8(GetParam()), args, dataDir_.path());
    }

private:
    // Removed with its contents when the fixture is destroyed, after the test body has ended.
    QTemporaryDir dataDir_;
};

// Gives bare folder names, sorted by name, not paths. QDir::Hidden is left out on purpose: a
// folder whose name starts with a dot is not counted as a finished analysis. A parent that does
// not exist gives an empty list.
QStringList AnalysisFolders(const QString& parent)
{
    return QDir(parent).entryList({ QStringLiteral("Анализ *") }, QDir::Dirs);
}

// Writes the bytes, replacing what the file held; the QFile destructor closes it, so the content
// is on disk before a child is started. An ASSERT here leaves this helper only, and the calling
// test carries on.
void Touch(const QString& path, const QByteArray& bytes = "not a picture")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Each row of the table is one refused command line. All rows share the input made at the start,
// so a row must fail for its own reason and leave nothing that the next one could trip over.
TEST_P(AnalyseCommand, BadInputIsOneSentenceStatusTwoAndNoFolder)
{
    QTemporaryDir root;
    const QString base = root.path();
    // A scan folder with a photo but no scan.ini, an empty one, and a file that is no video.
    const QString scan = base + QStringLiteral("/2024-05-17 14-03");
    // The photo makes this folder a proper scan apart from its missing scan.ini. Without it the
    // row about scan.ini would be refused for having no photos.
    ASSERT_TRUE(QDir().mkpath(scan + QStringLiteral("/photos")));
    TestScene(QColor(200, 60, 120)).save(scan + QStringLiteral("/photos/00-00-05.bmp"));
    const QString empty = base + QStringLiteral("/2024-05-17 15-00");
    ASSERT_TRUE(QDir().mkpath(empty + QStringLiteral("/photos")));
    // The default text of Touch gives a file with a video's extension that does not decode as one.
    Touch(base + QStringLiteral("/notes.mkv"));
    const QString video = base + QStringLiteral("/notes.mkv");
    // The three pairs are sample, white and black in that order, the same points that the scan.ini
    // texts below give by name.
    const QStringList markers { QStringLiteral("--markers"), QStringLiteral("150,110"),
        QStringLiteral("40,110"), QStringLiteral("260,110") };

    // Several rows pass the undecodable notes.mkv and still expect a complaint about a marker, a
    // period or a norm, so options have to be judged before the video is opened. The points 305,10
    // and 10,225 lie inside 320x240 and are refused all the same: the bounds for a marker are
    // tighter than the picture.
    const struct
    {
        const char* what;
        QStringList args;
        const char* says;
    } cases[] = {
        { "a missing folder", { base + QStringLiteral("/nowhere") }, "не существует" },
        { "no photos", { empty }, "нет снимков" },
        { "no scan.ini and no markers", { scan }, "нет scan.ini" },
        { "not a video", QStringList { video } + markers, "не читается как видео" },
        { "a video without markers", { video }, "нужны положения меток" },
        { "a marker out of range",
            { video, QStringLiteral("--markers"), QStringLiteral("305,10"), QStringLiteral("1,1"),
                QStringLiteral("2,2") },
            "вне кадра" },
        { "a marker too low", { scan, QStringLiteral("--markers=10,225 1,1 2,2") }, "вне кадра" },
        { "two markers",
            { video, QStringLiteral("--markers"), QStringLiteral("1,1"), QStringLiteral("2,2") },
            "тремя парами" },
        { "period 0", QStringList { video } + markers + QStringList { "--period", "0" },
            "целым числом секунд" },
        { "period not a number", QStringList { video } + markers + QStringList { "--period=1.5" },
            "целым числом секунд" },
        { "an unknown scan", { scan, QStringLiteral("--scan"), QStringLiteral("01-02-03") },
            "нет сканирования «01-02-03»" },
        { "norm 0", QStringList { video } + markers + QStringList { "--norm", "0" },
            "целым числом минут" },
        { "norm not a number", QStringList { video } + markers + QStringList { "--norm=2,5" },
            "целым числом минут" },
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, as the expectations are the same for all rows.
        SCOPED_TRACE(c.what);
        const ProgramRun run = Analyse(c.args);
        EXPECT_EQ(run.code, 2);
        // Standard output stays empty on a refusal, so a script that reads the results does not
        // take an error for data.
        EXPECT_EQ(run.out, QString());
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("photocolorimeter: ")));
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << run.err.toStdString();
        // One newline here and the full stop before it in the next check together pin the message
        // to a single line that ends as a sentence.
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(QStringLiteral(".\n"))) << run.err.toStdString();
        // The base folder is shared, so a folder wrongly made by one row would also fail the rows
        // after it; look at the first failing row.
        EXPECT_EQ(AnalysisFolders(base), QStringList());
    }
}

// 16 s of a sample that turns from violet to salmon at 6 s.
void WriteTurningVideo(const QString& path)
{
    // The comparison is strict, so the frame at exactly 6000 ms is already salmon. With a period
    // of 2 s the reading at 6 s is therefore the first one of the new colour.
    WriteTestVideo(path, SceneFrames(200, 16000, [](int64_t ms) {
        return ms < 6000 ? QColor(200, 60, 120) : QColor(220, 150, 80);
    }));
}

TEST_P(AnalyseCommand, AVideoGivesItsReadingsTheLangeTimeAndAnOutputFolderBesideIt)
{
    // The timetable behind the numbers below: readings at 0, 2, ... 14 s, the colour turns at 6 s,
    // and smoothing delays the hue until the reading at 10 s, which has index 5.
    QTemporaryDir root;
    const QString video = root.filePath(QStringLiteral("пробирка.mkv"));
    WriteTurningVideo(video);
    // Assertions inside the helper cannot end this test, so its failures are picked up here before
    // a broken video is analysed.
    ASSERT_FALSE(HasFailure());
    const ProgramRun run = Analyse(
        { video, QStringLiteral("--markers"), QStringLiteral("150,110"), QStringLiteral("40,110"),
            QStringLiteral("260,110"), QStringLiteral("--period"), QStringLiteral("2") });
    ASSERT_EQ(run.code, 0) << run.err.toStdString();

    // Splitting text that ends in a newline leaves an empty last item. Taking it off also proves
    // that the output ended with a newline.
    QStringList lines = run.out.split(u'\n');
    ASSERT_EQ(lines.takeLast(), QString());
    // One opening line, eight readings and one result line. There is no reading at 16 s, because
    // the video has ended by then.
    ASSERT_EQ(lines.size(), 1 + 8 + 1) << run.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Сглаживание начато с первого отсчёта (анализ записи)"));
    // The second group catches the star that marks the Lange reading; it is empty on the other
    // lines.
    static const QRegularExpression log(
        QStringLiteral("^   (\\d\\d:\\d\\d:\\d\\d);   \\d{3};   \\d{3};   \\d{3};( \\*;)?$"));
    for (int i = 0; i < 8; ++i) {
        const QRegularExpressionMatch m = log.match(lines[1 + i]);
        ASSERT_TRUE(m.hasMatch()) << lines[1 + i].toStdString();
        EXPECT_EQ(m.captured(1), QStringLiteral("00:00:%1").arg(2 * i, 2, 10, QLatin1Char('0')));
        // The turn at 6 s: smoothed, the third reading after it is the first in the window.
        EXPECT_EQ(m.captured(2).isEmpty(), i != 5) << i;
    }
    // The reading is at 10 s but the interpolated time must be below 10 s, since the crossing lies
    // between the reading at 8 s and the one at 10 s.
    static const QRegularExpression lange(
        QStringLiteral("^Время Ланга: 00:00:10 \\(интерполяция 00:00:0\\d,\\d\\)$"));
    EXPECT_TRUE(lange.match(lines.back()).hasMatch()) << lines.back().toStdString();

    const QStringList folders = AnalysisFolders(root.path());
    ASSERT_EQ(folders.size(), 1);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Анализ \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d$"))
            .match(folders[0])
            .hasMatch());
    const QDir out(root.filePath(folders[0]));
    // Hidden files are listed too, so a temporary file left behind would break the count of three.
    const QStringList files = out.entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(files.size(), 3) << files.join(u' ').toStdString();
    // The checks by index rest on the listing being sorted by name, with the Latin names before
    // the Cyrillic one.
    EXPECT_EQ(files[0], QStringLiteral("manifest.json"));
    EXPECT_EQ(files[1], QStringLiteral("protocol.csv"));
    EXPECT_TRUE(files[2].startsWith(QStringLiteral("Отчёт "))) << files[2].toStdString();
    QFile protocol(out.filePath(QStringLiteral("protocol.csv")));
    ASSERT_TRUE(protocol.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = protocol.readAll().split('\n');
    // Two heading lines, eight readings and the empty piece after the last newline make eleven.
    ASSERT_EQ(rows.size(), 2 + 8 + 1);
    EXPECT_TRUE(rows[0].startsWith("\xc0\xed\xe0\xeb\xe8\xe7 \xe7\xe0\xef\xe8\xf1\xe8: "))
        << "Анализ записи: in Windows-1251";
    // The split removes only the line feed, so the carriage return that remains shows that the
    // protocol has Windows line ends.
    EXPECT_EQ(rows[1], "Time;B;R;G;Hue255;Hue360;(R-G)/B;\r");
    // Two heading lines come first, so 2 + 5 is the reading at 10 s, the same one that carries the
    // star on standard output.
    EXPECT_TRUE(rows[2 + 5].endsWith(";\xcb\xe0\xed\xe3\xe0;\r"));

    // A second run in the same second takes the next name.
    const ProgramRun again = Analyse(
        { video, QStringLiteral("--quiet"), QStringLiteral("--markers=150,110 40,110 260,110") });
    ASSERT_EQ(again.code, 0);
    EXPECT_EQ(again.err, QString()) << "quiet";
    // With no --period given the step is 10 s, so the log has two readings between its opening
    // line and the result.
    EXPECT_EQ(again.out.count(u'\n'), 1 + 2 + 1) << "0 and 10 s of a 16 s video";
    // The second analysis must get a folder beside the first one and not write over it.
    EXPECT_EQ(AnalysisFolders(root.path()).size(), 2);
}

// The scan that recorded the video described it in the scan.ini beside it: the analysis takes
// its markers, and its report is the original test's, with the analysis as one more line.
TEST_P(AnalyseCommand, AVideoBesideItsScanIniIsReportedAsTheOriginalTest)
{
    QTemporaryDir root;
    // The file name without its extension matches the section [Scan 14-03-07], which is how the
    // right section can be told from the other one.
    const QString video = root.filePath(QStringLiteral("14-03-07.mkv"));
    WriteTurningVideo(video);
    ASSERT_FALSE(HasFailure());
    // The first section is a decoy: its markers sit in the corner at 1,1, 2,2 and 3,3 and its note
    // is "other". Taking the first section instead of the matching one would lose the star and the
    // note checked below.
    Touch(root.filePath(QStringLiteral("scan.ini")),
        "[Scan 14-03-05]\r\nDate=2024-05-17\r\nStart=14:03:05\r\nNote=other\r\n"
        "Sample=1,1\r\nWhite=2,2\r\nBlack=3,3\r\nPreview=320x240\r\n"
        "[Scan 14-03-07]\r\nDate=2024-05-17\r\nStart=14:03:07\r\nPeriod=5\r\n"
        "StopOnTime=yes\r\nTimeLimit=40\r\nStopOnLange=no\r\n"
        "Note=\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb1\xd0\xb0 42\r\nSample=150,110\r\n"
        "White=40,110\r\nBlack=260,110\r\nPreview=320x240\r\nCamera=USB Camera\r\n"
        "Norm=3\r\n");
    // Both options contradict the scan.ini, which says Period=5 and Norm=3, so the run shows that
    // the command line wins for the analysis.
    const ProgramRun run = Analyse({ video, QStringLiteral("--period"), QStringLiteral("2"),
        QStringLiteral("--norm"), QStringLiteral("1"), QStringLiteral("--quiet") });
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    QStringList lines = run.out.split(u'\n');
    ASSERT_EQ(lines.takeLast(), QString());
    // One line more than in the run without a norm: --norm adds the verdict just before the Lange
    // time.
    ASSERT_EQ(lines.size(), 1 + 8 + 2) << run.out.toStdString();
    EXPECT_EQ(lines[1 + 5].right(3), QStringLiteral(" *;")) << "the scan's own markers";
    // The Lange time of 10 s is short of the norm of 1 minute, so the verdict is negative.
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("Заключение: не соответствует"));
    EXPECT_TRUE(lines.back().startsWith(QStringLiteral("Время Ланга: 00:00:10 ")));

    const QStringList folders = AnalysisFolders(root.path());
    ASSERT_EQ(folders.size(), 1);
    const QDir out(root.filePath(folders[0]));
    const QStringList reports = out.entryList({ QStringLiteral("Отчёт *.pdf") }, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    const QString text = PdfText(out.filePath(reports[0]));
    // The report has to keep the two apart: the analysis took a reading every 2 s, while the
    // original scan's period of 5 s and its limit of 40 minutes are still quoted. The norm is the
    // one from the command line.
    for (const QString& item : { QStringLiteral("Тест Ланга: отчёт повторного анализа"),
             QStringLiteral("Примечание: Проба 42"),
             QStringLiteral("Дата и время старта: 17.05.2024 14:03:07"),
             QStringLiteral("Повторный анализ: "), QStringLiteral("14-03-07.mkv»"),
             QStringLiteral("отсчёт каждые 2 с"), QStringLiteral("Период измерений: 5 с"),
             QStringLiteral("Ограничение времени: 40 мин"),
             QStringLiteral("Источник камеры: USB Camera"), QStringLiteral("Норма: 1 мин"),
             QStringLiteral("Заключение: не соответствует"),
             QStringLiteral("Кадр отсчёта Ланга, 00:00:10") })
        EXPECT_TRUE(text.contains(item)) << item.toStdString() << "\n" << text.toStdString();
    // The title of an ordinary scan report must be absent, so that the two kinds of report cannot
    // be confused.
    EXPECT_FALSE(text.contains(QStringLiteral("отчёт сканирования")));

    // Without --norm the report judges against the scan's own norm, and stdout stays as it was.
    const ProgramRun own = Analyse({ video, QStringLiteral("--quiet") });
    ASSERT_EQ(own.code, 0) << own.err.toStdString();
    // The scan.ini has a norm, yet the verdict line is printed only when --norm is given.
    EXPECT_FALSE(own.out.contains(QStringLiteral("Заключение")));
    // The new folder is found by taking the known one out of the list, which works whichever way
    // the two names sort.
    QStringList names = AnalysisFolders(root.path());
    names.removeAll(folders[0]);
    ASSERT_EQ(names.size(), 1);
    const QDir second(root.filePath(names[0]));
    // value(0) gives an empty name when there is no report, so that case ends in a failed text
    // check and not in an index out of range.
    const QString ownText = PdfText(
        second.filePath(second.entryList({ QStringLiteral("Отчёт *.pdf") }, QDir::Files).value(0)));
    EXPECT_TRUE(ownText.contains(QStringLiteral("Норма: 3 мин"))) << ownText.toStdString();
}

// Demo material is judged nowhere: the analysis's line says what its report says.
TEST_P(AnalyseCommand, DemoMaterialGetsTheSameNoVerdictAsItsReport)
{
    // A verdict would be possible here by its numbers, as the sample turns and --norm is given;
    // the camera named in the scan.ini is what rules it out.
    QTemporaryDir root;
    const QString video = root.filePath(QStringLiteral("14-03-07.mkv"));
    WriteTurningVideo(video);
    ASSERT_FALSE(HasFailure());
    // No norm is written in this section, but the command line supplies one, so a missing norm
    // cannot explain the missing verdict.
    Touch(root.filePath(QStringLiteral("scan.ini")),
        "[Scan 14-03-07]\r\nDate=2024-05-17\r\nStart=14:03:07\r\nPeriod=5\r\n"
        "Sample=150,110\r\nWhite=40,110\r\nBlack=260,110\r\nPreview=320x240\r\n"
        "Camera=\xd0\xb4\xd0\xb5\xd0\xbc\xd0\xbe-\xd0\xba\xd0\xb0\xd0\xbc\xd0\xb5\xd1\x80"
        "\xd0\xb0\r\n");
    const ProgramRun run = Analyse({ video, QStringLiteral("--period"), QStringLiteral("2"),
        QStringLiteral("--norm"), QStringLiteral("1"), QStringLiteral("--quiet") });
    // Withholding a verdict is a normal outcome, and the status stays 0.
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // One string serves for both the printed line and the report, so the test fails if their
    // wordings drift apart.
    const QString said = QStringLiteral("Заключение: не выносится: демо-камера");
    // With the newline appended, the check also proves that nothing follows the reason on that
    // line.
    EXPECT_TRUE(run.out.contains(said + u'\n')) << run.out.toStdString();
    const QStringList folders = AnalysisFolders(root.path());
    ASSERT_EQ(folders.size(), 1);
    const QDir out(root.filePath(folders[0]));
    const QString text = PdfText(
        out.filePath(out.entryList({ QStringLiteral("Отчёт *.pdf") }, QDir::Files).value(0)));
    EXPECT_TRUE(text.contains(said)) << text.toStdString();
}

// Encodes the image in memory, so that a test can damage the bytes before they reach a file.
QByteArray BmpBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(image.save(&buffer, "BMP"));
    return bytes;
}

// A valid description that the refusal cases change one value at a time by replacing text. Keep
// fragments such as "Period=5" exactly as they are: if one is not found, replace changes nothing
// and the case would run on a valid file. The final newline matters as well, since cases append
// further keys to this section.
const QString kScanIni = QStringLiteral("[Scan 10-00-00]\nDate=2024-05-17\nStart=10:00:00\n"
                                        "Period=5\nSample=150,110\nWhite=40,110\n"
                                        "Black=260,110\nPreview=320x240\n");

// A scan's photos folder, as a file chooser or a shell completes it, stands for its scan folder.
TEST_P(AnalyseCommand, AScansPhotosFolderIsAnalysedAsTheScanFolder)
{
    QTemporaryDir root;
    const QString scan = root.filePath(QStringLiteral("2024-05-17 14-03"));
    ASSERT_TRUE(QDir().mkpath(scan + QStringLiteral("/photos")));
    // Eight photos at 0, 2, ... 14 s, turning at 6 s, each named by its elapsed time.
    for (int s = 0; s < 16; s += 2)
        ASSERT_TRUE(
            TestScene(s < 6 ? QColor(200, 60, 120) : QColor(220, 150, 80))
                .save(
                    scan + QStringLiteral("/photos/00-00-%1.bmp").arg(s, 2, 10, QLatin1Char('0'))));
    Touch(scan + QStringLiteral("/scan.ini"),
        "[Scan 14-03-07]\r\nDate=2024-05-17\r\nStart=14:03:07\r\nPeriod=2\r\n"
        "Sample=150,110\r\nWhite=40,110\r\nBlack=260,110\r\nPreview=320x240\r\n");

    // This run on the scan folder itself is the yardstick for the other spellings of the path.
    const ProgramRun whole = Analyse({ scan, QStringLiteral("--quiet") });
    ASSERT_EQ(whole.code, 0) << whole.err.toStdString();
    // Makes sure that there is a real result to compare, as two empty results would be equal as
    // well.
    ASSERT_TRUE(whole.out.contains(QStringLiteral("Время Ланга: "))) << whole.out.toStdString();
    QStringList folders = AnalysisFolders(root.path());
    ASSERT_EQ(folders.size(), 1);
    // Read into memory now, because the folder is deleted two steps further on.
    const QByteArray protocol
        = ReadAll(root.filePath(folders[0]) + QStringLiteral("/protocol.csv"));
    ASSERT_FALSE(protocol.isEmpty());
    // Clearing the analysis lets each run below expect exactly one folder beside the scan.
    QDir(root.filePath(folders[0])).removeRecursively();

    // Three spellings of one folder: plain, with a trailing slash, and with a dot segment. Taking
    // the last path component as text would fail on the second, where it is empty.
    for (const QString& chosen : { scan + QStringLiteral("/photos"),
             scan + QStringLiteral("/photos/"), scan + QStringLiteral("/./photos") }) {
        SCOPED_TRACE(chosen.toStdString());
        const ProgramRun run = Analyse({ chosen, QStringLiteral("--quiet") });
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, whole.out);
        folders = AnalysisFolders(root.path());
        ASSERT_EQ(folders.size(), 1) << "beside the scan folder, not inside it";
        // Treating photos as the scan would put the analysis into its parent, which is the scan
        // folder, so that place is checked for strays.
        EXPECT_EQ(AnalysisFolders(scan), QStringList());
        // The same readings under the same note, which names the scan folder.
        EXPECT_EQ(ReadAll(root.filePath(folders[0]) + QStringLiteral("/protocol.csv")), protocol);
        QDir(root.filePath(folders[0])).removeRecursively();
    }
}

// The thermometer's values the scan recorded in readings.csv go into the analysis's report, each
// photo taking the recorded reading of its second.
TEST_P(AnalyseCommand, TheScansTemperaturesFromItsReadingsGoIntoTheReport)
{
    QTemporaryDir root;
    const QString scan = root.filePath(QStringLiteral("2024-05-17 14-03"));
    ASSERT_TRUE(QDir().mkpath(scan + QStringLiteral("/photos")));
    // The column names must stay in step with the values appended in the loop, which end in the
    // temperature and its age.
    QByteArray readings = "scan,elapsed_ms,sample_r,sample_g,sample_b,read_r,read_g,read_b,hue,"
                          "hue360,rg_index,white_r,white_g,white_b,black_r,black_g,black_b,lange,"
                          "norm_r,norm_g,norm_b,lab_l,lab_a,lab_b,norm_hue,std_r,std_g,std_b,"
                          "delta_e,temperature_c,temperature_age_ms\n";
    // The last photo has no temperature. It must be left out of the mean: (20.10 + 20.40 + 21.60)
    // / 3 = 20.7, whereas counting it as zero would give about 15.5.
    const char* const celsius[] = { "20.10", "20.40", "21.60", "" };
    for (int s = 0; s < 4; ++s) {
        ASSERT_TRUE(TestScene(QColor(200, 60, 120))
                        .save(scan + QStringLiteral("/photos/00-00-0%1.bmp").arg(2 * s)));
        // The readings are stamped 400 ms after their photos, at 400, 2400, 4400 and 6400 ms, so
        // an exact match on milliseconds would find none; only the whole second agrees. Each arg
        // call fills the lowest numbered place left, so the calls must keep the order of time,
        // temperature and age.
        readings += QStringLiteral("14-03-07,%1,200,60,120,200,60,120,327.000,327,116,230,230,230,"
                                   "10,10,10,0,200.00,60.00,120.00,50.00,60.00,-20.00,327.000,,,,,"
                                   "%2,%3\n")
                        .arg(2000 * s + 400)
                        .arg(QLatin1String(celsius[s]))
                        .arg(celsius[s][0] ? 150 : 3500)
                        .toUtf8();
    }
    Touch(scan + QStringLiteral("/readings.csv"), readings);
    // The report quotes only the name in brackets from the thermometer's entry, not how it is
    // connected.
    Touch(scan + QStringLiteral("/scan.ini"),
        "[Scan 14-03-07]\r\nDate=2024-05-17\r\nStart=14:03:07\r\nPeriod=2\r\n"
        "Sample=150,110\r\nWhite=40,110\r\nBlack=260,110\r\nPreview=320x240\r\n"
        "Thermometer=modbus-tcp:10.0.0.5:502 (ТМ-2 № 4471)\r\nTemperatureStart=20.10\r\n");

    const ProgramRun run = Analyse({ scan, QStringLiteral("--quiet") });
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QStringList folders = AnalysisFolders(root.path());
    ASSERT_EQ(folders.size(), 1);
    const QStringList reports
        = QDir(root.filePath(folders[0])).entryList({ QStringLiteral("*.pdf") }, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    const QString text = PdfText(root.filePath(folders[0]) + u'/' + reports[0]);
    // Shows the lowest and highest value rounded to a tenth and the mean of the three readings
    // that have one.
    EXPECT_TRUE(
        text.contains(QStringLiteral("20.1–21.6 °C (среднее 20.7 °C; термометр «ТМ-2 № 4471»)")))
        << text.toStdString();
    // The range of 20 ± 1 ends at 21, so only 21.60 is outside it, and that belongs to the third
    // photo, at 4 s.
    EXPECT_TRUE(text.contains(QStringLiteral("Температура вне 20 ± 1 °C: 00:00:04")))
        << text.toStdString();
}

// Damaged photos and scan.ini values out of range are refused before a reading is taken from
// them: never read as black or white, exit status 2, nothing written.
TEST_P(AnalyseCommand, DamagedPhotosAndScanIniValuesOutOfRangeAreRefused)
{
    QTemporaryDir root;
    const QByteArray whole = BmpBytes(TestScene(QColor(200, 60, 120)));
    // 54 bytes of header and 320 × 240 × 3 = 230400 bytes of picture make 230454. The messages
    // expected below quote these numbers, so a change of the scene's size or format should stop
    // the test here.
    ASSERT_EQ(whole.size(), 54 + 320 * 240 * 3);
    // Bytes 2 to 5 of a BMP hold the size of the file. With them zeroed the cut can only be
    // noticed by working out the 230400 bytes that the picture needs, hence the different message.
    QByteArray unsized = whole.left(100000);
    unsized.replace(2, 4, QByteArray(4, '\0'));
    // The length stays whole, so this file passes a check of sizes and fails only when it is
    // decoded.
    QByteArray garbled = whole;
    garbled.replace(30, 4, QByteArray("\x09\0\0\0", 4)); // a compression no decoder knows
    // These two words in the photo column are not contents but orders to the loop to make a kind
    // of file that bytes in a table cannot describe.
    const QString huge = QStringLiteral("huge");
    const QString fifo = QStringLiteral("fifo");
    const struct
    {
        const char* what;
        QByteArray photo; // or "huge", "fifo"
        QString ini;
        const char* says;
    } cases[] = {
        { "cut to 100 kB of 230 kB", whole.left(100000), kScanIni,
            "повреждён: в файле 100000 байт из 230454, указанных в его заголовке" },
        { "cut, its size not in the header", unsized, kScanIni,
            "повреждён: в файле 100000 байт, а его рисунку 320 × 240 нужно 230400 байт" },
        { "not decodable", garbled, kScanIni,
            "повреждён: данные рисунка не декодируются (Unable to read image data)" },
        { "not a picture", "not a picture", kScanIni, "повреждён: это не рисунок BMP" },
        { "larger than the cap", huge.toUtf8(), kScanIni, "он больше 64 МиБ" },
        { "a FIFO", fifo.toUtf8(), kScanIni, "это не обычный файл" },
        { "markers at 99999,99999", whole,
            QString(kScanIni).replace(
                QStringLiteral("Sample=150,110"), QStringLiteral("Sample=99999,99999")),
            "у сканирования «Scan 10-00-00» метка образца «99999,99999» вне кадра" },
        { "a marker at 305", whole,
            QString(kScanIni).replace(
                QStringLiteral("Black=260,110"), QStringLiteral("Black=305,0")),
            "метка чёрного «305,0» вне кадра" },
        { "a preview of 1x1", whole,
            QString(kScanIni).replace(QStringLiteral("320x240"), QStringLiteral("1x1")),
            "размер предпросмотра 1x1, а у окна он 320x240" },
        { "a period of -7", whole,
            QString(kScanIni).replace(QStringLiteral("Period=5"), QStringLiteral("Period=-7")),
            "период измерений -7 с, а он бывает от 1 до 60 с" },
        { "a period of 61", whole,
            QString(kScanIni).replace(QStringLiteral("Period=5"), QStringLiteral("Period=61")),
            "период измерений 61 с" },
        // values the reader would take as "not said" or use out of range, each named
        { "a period of 0", whole,
            QString(kScanIni).replace(QStringLiteral("Period=5"), QStringLiteral("Period=0")),
            "у сканирования «Scan 10-00-00» Period=0: период измерений 0 с" },
        { "a period of words", whole,
            QString(kScanIni).replace(QStringLiteral("Period=5"), QStringLiteral("Period=пять")),
            "Period=пять: период измерений задаётся целым числом секунд" },
        { "a standard of words", whole, kScanIni + QStringLiteral("Standard=abc\n"),
            "Standard=abc: метка задаётся парой X,Y над предпросмотром" },
        { "a standard off the preview", whole, kScanIni + QStringLiteral("Standard=99999,-5\n"),
            "Standard=99999,-5: метка задаётся" },
        { "a negative threshold", whole,
            kScanIni + QStringLiteral("Standard=250,110\nStandardThreshold=-5\n"),
            "StandardThreshold=-5: порог задаётся числом ΔE00 от 0,1 до 100" },
        { "a tube off the preview", whole, kScanIni + QStringLiteral("Tube2=9999,9999\n"),
            "Tube2=9999,9999: метка задаётся" },
        { "a third tube of words", whole, kScanIni + QStringLiteral("Tube2=200,110\nTube3=x\n"),
            "Tube3=x: метка задаётся" },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a numbered folder of its own, so no photo or analysis from another case
        // is in view.
        const QString base = root.filePath(QString::number(++n));
        const QString scan = base + QStringLiteral("/2024-05-17 10-00");
        ASSERT_TRUE(QDir().mkpath(scan + QStringLiteral("/photos")));
        WriteAll(scan + QStringLiteral("/scan.ini"), c.ini.toUtf8());
        const QString photo = scan + QStringLiteral("/photos/00-00-00.bmp");
        if (c.photo == huge.toUtf8()) {
            // The file starts as a valid picture and is then stretched to 64 MiB plus one byte,
            // 67108865 bytes, so it is its size alone that breaks the limit, and by the smallest
            // amount.
            QFile big(photo);
            ASSERT_TRUE(big.open(QIODevice::WriteOnly));
            big.write(whole);
            ASSERT_TRUE(big.resize((qint64(64) << 20) + 1)); // sparse: nothing is written
        } else if (c.photo == fifo.toUtf8()) {
            // Opening a FIFO for reading waits until someone writes to it, and here nobody does. A
            // command that opened it without looking would hang until RunAnalyse gave up and
            // returned -1.
            ASSERT_EQ(mkfifo(QFile::encodeName(photo).constData(), 0600), 0);
        } else {
            WriteAll(photo, c.photo);
        }
        const ProgramRun run = Analyse({ scan });
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.out, QString());
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << run.err.toStdString();
        // The message has to quote the path from the scan folder on, so that the user can tell
        // which scan is at fault.
        EXPECT_TRUE(run.err.contains(QStringLiteral("«") + QDir::toNativeSeparators(scan)))
            << "names the file";
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        // The refusal comes before the output is begun, so no folder is left beside the scan.
        EXPECT_EQ(AnalysisFolders(base), QStringList());
    }

    // A FIFO or an empty file given as the video is refused too, without waiting.
    const QString pipe = root.filePath(QStringLiteral("pipe.mkv"));
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString empty = root.filePath(QStringLiteral("empty.mkv"));
    // An empty file is a regular file, so it passes the check that stops the FIFO and needs a
    // reason of its own.
    WriteAll(empty, {});
    for (const auto& [video, says] :
        { std::pair { pipe, "это не обычный файл" }, std::pair { empty, "он пуст" } }) {
        // Valid markers are given, so that the refusal can only concern the file.
        const ProgramRun run
            = Analyse({ video, QStringLiteral("--markers=150,110 40,110 260,110") });
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(says))) << run.err.toStdString();
    }
}

// A Matroska file cut in half is read as far as it decodes, and both the output and the
// report say where it broke off; the whole file is read to its end as before.
TEST_P(AnalyseCommand, AVideoCutInHalfIsReadToWhereItBreaksAndSaysSo)
{
    QTemporaryDir root;
    const QString whole = root.filePath(QStringLiteral("whole/tube.mkv"));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("whole"))));
    // The colour does not change in the 30 s, so neither run reaches the Lange point, and the two
    // differ only in how far the video was read.
    WriteTestVideo(whole, SceneFrames(100, 30000, [](int64_t) { return QColor(200, 60, 120); }));
    ASSERT_FALSE(HasFailure());
    // The two videos share a name but lie in separate folders, so the analysis made beside one is
    // not counted with the other's.
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("cut"))));
    const QString cut = root.filePath(QStringLiteral("cut/tube.mkv"));
    ASSERT_TRUE(QFile::copy(whole, cut));
    QFile half(cut);
    // Cutting the copy at half its bytes leaves the start of the container readable and breaks off
    // within the frames.
    ASSERT_TRUE(half.resize(half.size() / 2));

    for (const bool damaged : { true, false }) {
        SCOPED_TRACE(damaged ? "cut" : "whole");
        const QString video = damaged ? cut : whole;
        const ProgramRun run
            = Analyse({ video, QStringLiteral("--quiet"), QStringLiteral("--markers"),
                QStringLiteral("150,110"), QStringLiteral("40,110"), QStringLiteral("260,110") });
        // A video that breaks off still counts as analysed: the status is 0, and the damage is
        // reported in words.
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        QStringList lines = run.out.split(u'\n');
        ASSERT_EQ(lines.takeLast(), QString());
        // At the step of 10 s the cut video gives readings at 0 and 10 s and the whole one at 0,
        // 10 and 20 s. Both sums come to five, so it is the line before the last that tells the
        // two apart.
        ASSERT_EQ(lines.size(), damaged ? 1 + 2 + 2 : 1 + 3 + 1) << run.out.toStdString();
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Точка Ланга не достигнута")));
        if (damaged) {
            EXPECT_EQ(lines[lines.size() - 2],
                QStringLiteral("запись прочитана до 00:00:10: дальше она повреждена"));
        }
        const QStringList folders = AnalysisFolders(QFileInfo(video).absolutePath());
        ASSERT_EQ(folders.size(), 1);
        const QDir out(QFileInfo(video).absolutePath() + u'/' + folders[0]);
        const QStringList reports = out.entryList({ QStringLiteral("*.pdf") });
        ASSERT_EQ(reports.size(), 1);
        const QString text = PdfText(out.filePath(reports[0]));
        // The reason why the reading ended is in the report for both videos, so a report on
        // damaged material cannot pass for a complete one.
        EXPECT_TRUE(text.contains(damaged
                ? QStringLiteral(
                    "Окончание сканирования: запись прочитана до 00:00:10: дальше она повреждена")
                : QStringLiteral("Окончание сканирования: запись проанализирована до конца")))
            << text.toStdString();
    }
}

// The lamp dims by a quarter half-way through the video: the line before the result says when,
// and the report remarks on it beside its result.
TEST_P(AnalyseCommand, ALightThatStepsHalfWayIsSaidBeforeTheResult)
{
    QTemporaryDir root;
    const QString video = root.filePath(QStringLiteral("lamp.mkv"));
    // The sample stays violet throughout, so a change of colour found later can come only from the
    // light.
    std::vector<TestFrame> frames
        = SceneFrames(200, 16000, [](int64_t) { return QColor(200, 60, 120); });
    for (TestFrame& f : frames)
        if (f.PtsMs >= 8000)
            for (int y = 0; y < f.Image.height(); ++y) {
                // The non-const scanLine detaches the image from others that share its data, so
                // dimming this frame leaves the rest alone.
                uchar* line = f.Image.scanLine(y);
                // Width times three takes in the colour bytes of a 24-bit row and leaves out
                // padding. The product is computed as an int, so it cannot overflow: 235 × 3 / 4
                // gives 176.
                for (int x = 0; x < f.Image.width() * 3; ++x)
                    line[x] = uchar(line[x] * 3 / 4);
            }
    WriteTestVideo(video, frames);
    ASSERT_FALSE(HasFailure());
    const ProgramRun run = Analyse({ video, QStringLiteral("--quiet"), QStringLiteral("--markers"),
        QStringLiteral("150,110"), QStringLiteral("40,110"), QStringLiteral("260,110"),
        QStringLiteral("--period"), QStringLiteral("2") });
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    QStringList lines = run.out.split(u'\n');
    ASSERT_EQ(lines.takeLast(), QString());
    // One opening line, eight readings at 0 to 14 s, the remark on the light and the result.
    ASSERT_EQ(lines.size(), 1 + 8 + 2) << run.out.toStdString();
    // The white card from 235 to 176 (the JPEG moves it a little): about 14 ΔE00.
    static const QRegularExpression light(
        QStringLiteral("^Освещение изменилось: 00:00:08 \\(ΔE00 = 1[3-5],\\d\\)$"));
    EXPECT_TRUE(light.match(lines[lines.size() - 2]).hasMatch()) << run.out.toStdString();
    // The dimming must not be taken for the sample turning.
    EXPECT_EQ(lines.last(), QStringLiteral("Точка Ланга не достигнута"));

    const QStringList folders = AnalysisFolders(root.path());
    ASSERT_EQ(folders.size(), 1);
    const QDir out(root.filePath(folders[0]));
    const QStringList reports = out.entryList({ QStringLiteral("*.pdf") });
    ASSERT_EQ(reports.size(), 1);
    const QString text = PdfText(out.filePath(reports[0]));
    // prepend changes the stored line itself, so this check has to come after those that need the
    // line as it was printed.
    EXPECT_TRUE(text.contains(lines[lines.size() - 2].prepend(QStringLiteral("Замечание: "))))
        << text.toStdString();
}

// The output folder gets its name only when the protocol and the report are both on disk: a
// report that cannot be written (the file size limit, as a full disk would) leaves no
// folder at all, and a run killed while writing it leaves only a hidden one, which the next
// run passes over.
TEST_P(AnalyseCommand, AnAnalysisThatFailsOrIsKilledWhileWritingLeavesNoOutputFolder)
{
    QTemporaryDir root;
    const QString video = root.filePath(QStringLiteral("tube.mkv"));
    WriteTestVideo(video, SceneFrames(200, 16000, [](int64_t) { return QColor(200, 60, 120); }));
    ASSERT_FALSE(HasFailure());
    // The list starts with --analyse because the shell below passes it on as it stands. RunAnalyse
    // adds that option itself, so the last run skips the first item.
    const QStringList args { QStringLiteral("--analyse"), video, QStringLiteral("--quiet"),
        QStringLiteral("--period=2"), QStringLiteral("--markers=150,110 40,110 260,110") };
    // Lists folders only, hidden ones included, so the video itself does not show up and an empty
    // list means that no trace is left.
    const auto everything = [&] {
        return QDir(root.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    // 8 blocks of 512 bytes (dash counts in those): the protocol fits, the report does not.
    {
        QProcess sh;
        // The shell sets the limit of 4096 bytes and then becomes the program through exec, so
        // status and signals seen here are the program's own. An ignored signal stays ignored
        // across exec; with XFSZ ignored, a write past the limit fails with an error instead of
        // killing the process. "$0" is the program and "$@" its arguments.
        sh.start(QStringLiteral("/bin/sh"),
            QStringList { QStringLiteral("-c"),
                QStringLiteral("trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\""),
                QString::fromUtf8(GetParam()) }
                + args);
        ASSERT_TRUE(sh.waitForFinished(120000));
        EXPECT_EQ(sh.exitStatus(), QProcess::NormalExit);
        // Status 1 and not 2: the input was good and it is the writing that failed.
        EXPECT_EQ(sh.exitCode(), 1);
        const QString err = QString::fromUtf8(sh.readAllStandardError());
        EXPECT_TRUE(err.contains(QStringLiteral("Не удалось записать отчёт"))) << err.toStdString();
        EXPECT_EQ(everything(), QStringList()) << "the unfinished folder is removed";
    }
    {
        QProcess sh;
        // The same limit without the trap: XFSZ now has its default action and kills the program
        // in the middle of its write, leaving it no chance to tidy up.
        sh.start(QStringLiteral("/bin/sh"),
            QStringList { QStringLiteral("-c"), QStringLiteral("ulimit -f 8; exec \"$0\" \"$@\""),
                QString::fromUtf8(GetParam()) }
                + args);
        ASSERT_TRUE(sh.waitForFinished(120000));
        EXPECT_EQ(sh.exitStatus(), QProcess::CrashExit) << "killed by SIGXFSZ";
        EXPECT_EQ(AnalysisFolders(root.path()), QStringList());
        const QStringList left = everything();
        // The leftover is one hidden folder with a name ending in .part, which AnalysisFolders
        // does not list and nobody would take for a result.
        ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
        EXPECT_TRUE(left[0].startsWith(QStringLiteral(".Анализ ")));
        EXPECT_TRUE(left[0].endsWith(QStringLiteral(".part")));
    }
    // The leftover of the killed run is still in place when the program runs again, this time
    // without a limit.
    const ProgramRun run = Analyse(args.mid(1));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QStringList folders = AnalysisFolders(root.path());
    ASSERT_EQ(folders.size(), 1);
    EXPECT_FALSE(folders[0].endsWith(QStringLiteral(")"))) << "the leftover takes no name";
    EXPECT_EQ(QDir(root.filePath(folders[0])).entryList(QDir::Files | QDir::Hidden).size(), 3)
        << "its records and their manifest";
}

// The scene with a tube of the standard's salmon under the marker at 192,72.
QImage SceneWithStandard(QColor sample)
{
    // The patch covers x 185 to 214 and y 60 to 99, leaving 7 pixels to the left of the marker at
    // 192,72 and 12 above it. Its colour equals that of the turned sample, so the two match fully
    // once the sample has turned.
    QImage image = TestScene(sample);
    for (int y = 60; y < 100; ++y)
        for (int x = 185; x < 215; ++x)
            image.setPixelColor(x, y, QColor(220, 150, 80));
    return image;
}

TEST_P(AnalyseCommand, TheStandardTubeIsReadAndItsMatchSaidBeforeTheLastLine)
{
    QTemporaryDir root;
    const QString turning = root.filePath(QStringLiteral("turning.mkv"));
    const QString violet = root.filePath(QStringLiteral("violet.mkv"));
    std::vector<TestFrame> frames;
    // A hundred frames make 20 s, and the sample takes the standard's colour at 8 s.
    for (int64_t t = 0; t < 20000; t += 200)
        frames.push_back(
            { t, 200, SceneWithStandard(t < 8000 ? QColor(200, 60, 120) : QColor(220, 150, 80)) });
    WriteTestVideo(turning, frames);
    // The frames are used again with their times kept, which is only possible because the first
    // video has already been written.
    for (TestFrame& f : frames)
        f.Image = SceneWithStandard(QColor(200, 60, 120));
    WriteTestVideo(violet, frames);
    ASSERT_FALSE(HasFailure());
    const QStringList markers { QStringLiteral("--markers=150,110 40,110 260,110"),
        QStringLiteral("--period=2"), QStringLiteral("--quiet") };

    // Returns the last two lines, or an empty list when there are fewer, so callers must check the
    // size before they index. It uses EXPECT because it returns a value.
    const auto lastTwo = [&](const QStringList& args) {
        const ProgramRun run = Analyse(args + markers);
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        return lines.size() < 2 ? QStringList() : lines.mid(lines.size() - 2);
    };
    // Smoothed, the sample comes within 3 of the standard some readings after its turn at 8 s.
    QStringList lines
        = lastTwo({ turning, QStringLiteral("--standard"), QStringLiteral("192,72") });
    ASSERT_EQ(lines.size(), 2);
    // The groups are the second of the matching reading, the whole second of the interpolated time
    // and the whole part of the difference in colour.
    static const QRegularExpression match(
        QStringLiteral("^Совпадение с эталоном: 00:00:(\\d\\d) \\(интерполяция 00:00:(\\d\\d),\\d, "
                       "ΔE00 = (\\d),\\d\\)$"));
    QRegularExpressionMatch m = match.match(lines[0]);
    ASSERT_TRUE(m.hasMatch()) << lines[0].toStdString();
    // The reading at 8 s is the first of the new colour, but smoothing still mixes in the violet
    // ones, so a match cannot come before the next reading, at 10 s.
    EXPECT_GE(m.captured(1).toInt(), 10);
    EXPECT_LE(m.captured(2).toInt(), m.captured(1).toInt());
    // The interpolated time lies between the matching reading and the one before it, and these are
    // 2 s apart.
    EXPECT_GE(m.captured(2).toInt(), m.captured(1).toInt() - 2);
    EXPECT_LE(m.captured(3).toInt(), 3);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Время Ланга: "))) << "the hue window decides";

    // A tighter threshold, met later.
    lines = lastTwo({ turning, QStringLiteral("--standard=192,72"), QStringLiteral("--threshold"),
        QStringLiteral("1,5") });
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpressionMatch tight = match.match(lines[0]);
    ASSERT_TRUE(tight.hasMatch()) << lines[0].toStdString();
    // Strictly later: the smoothed colour nears the standard step by step, and the limit of 1.5
    // takes more readings to meet than the default one.
    EXPECT_GT(tight.captured(1).toInt(), m.captured(1).toInt());

    // A sample that does not turn still gets a useful line: the closest it came and when. Its
    // colour is constant, so the first reading, at 0 s, holds the minimum.
    lines = lastTwo({ violet, QStringLiteral("--standard=192,72") });
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Совпадение с эталоном не достигнуто "
                                                  "\\(наименьшее ΔE00 = \\d+,\\d в 00:00:00\\)$"))
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("Точка Ланга не достигнута"));

    // A scan folder whose scan.ini has the standard reads it without being told.
    const QString scan = root.filePath(QStringLiteral("2024-05-17 14-03"));
    ASSERT_TRUE(QDir().mkpath(scan + QStringLiteral("/photos")));
    // Sixteen photos from 0 to 30 s, with the turn at 8 s as in the video.
    for (int s = 0; s <= 30; s += 2)
        ASSERT_TRUE(
            SceneWithStandard(s < 8 ? QColor(200, 60, 120) : QColor(220, 150, 80))
                .save(
                    scan + QStringLiteral("/photos/00-00-%1.bmp").arg(s, 2, 10, QLatin1Char('0'))));
    // Unlike the runs above, this section lets the standard decide, which changes what the Lange
    // line has to show.
    Touch(scan + QStringLiteral("/scan.ini"),
        "[Scan 14-03-07]\r\nDate=2024-05-17\r\nStart=14:03:07\r\nPeriod=2\r\n"
        "Sample=150,110\r\nWhite=40,110\r\nBlack=260,110\r\nPreview=320x240\r\n"
        "Standard=192,72\r\nStandardThreshold=3.0\r\nStandardDecides=yes\r\n");
    const ProgramRun run = Analyse({ scan, QStringLiteral("--quiet") });
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    const QRegularExpressionMatch folder = match.match(lines[lines.size() - 2]);
    ASSERT_TRUE(folder.hasMatch()) << run.out.toStdString();
    // The Lange line must repeat both times of the match line, the reading's and the interpolated
    // one, because here the match is the end point.
    EXPECT_TRUE(
        lines.back().startsWith(QStringLiteral("Время Ланга: 00:00:%1 (интерполяция 00:00:%2,")
                                    .arg(folder.captured(1), folder.captured(2))))
        << "the standard decides, as the scan did: " << lines.back().toStdString();

    // The first column past a picture 320 pixels wide is 320, hence the first row. The last two
    // rows give options that mean nothing without a standard and must be refused, not ignored.
    const struct
    {
        QStringList args;
        const char* says;
    } bad[] = {
        { { violet, QStringLiteral("--standard=320,10") }, "вне кадра" },
        { { violet, QStringLiteral("--standard=a,b") }, "парой X,Y" },
        { { violet, QStringLiteral("--standard=10,10"), QStringLiteral("--threshold=0") },
            "числом ΔE00" },
        { { violet, QStringLiteral("--threshold=2") }, "--standard" },
        { { violet, QStringLiteral("--end-point=standard") }, "--standard X,Y" },
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.says);
        const ProgramRun refused = Analyse(c.args + markers);
        EXPECT_EQ(refused.code, 2);
        EXPECT_TRUE(refused.err.contains(QString::fromUtf8(c.says))) << refused.err.toStdString();
        EXPECT_EQ(refused.err.count(u'\n'), 1) << refused.err.toStdString();
    }
}

// The lamp dims by a quarter at 6 s, before the sample turns at 10 s: the sample and the
// standard, each corrected by the cards of its own reading, still match, and the light's change
// is said before the match and the Lange time.
TEST_P(AnalyseCommand, TheStandardStillMatchesAfterTheLightStepsAndTheStepIsSaidFirst)
{
    QTemporaryDir root;
    const QString video = root.filePath(QStringLiteral("lamp.mkv"));
    std::vector<TestFrame> frames;
    for (int64_t t = 0; t < 20000; t += 200) {
        // The scene is drawn in full light first and dimmed afterwards, so the cards, the sample
        // and the standard all lose the same share of light.
        QImage scene = SceneWithStandard(t < 10000 ? QColor(200, 60, 120) : QColor(220, 150, 80));
        if (t >= 6000)
            for (int y = 0; y < scene.height(); ++y) {
                uchar* line = scene.scanLine(y);
                for (int x = 0; x < scene.width() * 3; ++x)
                    line[x] = uchar(line[x] * 3 / 4);
            }
        frames.push_back({ t, 200, scene });
    }
    WriteTestVideo(video, frames);
    ASSERT_FALSE(HasFailure());
    const ProgramRun run = Analyse({ video, QStringLiteral("--markers=150,110 40,110 260,110"),
        QStringLiteral("--standard=192,72"), QStringLiteral("--period=2"),
        QStringLiteral("--quiet") });
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    // Counted from the end, the lines are the light, the match and the Lange time. The readings
    // before them do not matter here.
    ASSERT_GE(lines.size(), 3) << run.out.toStdString();
    // Frames from 6000 ms on are dimmed, so the reading at 6 s is the first under the weaker light
    // and must be the one named.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Освещение изменилось: 00:00:06 \\(ΔE00 = \\d+,\\d\\)$"))
            .match(lines[lines.size() - 3])
            .hasMatch())
        << run.out.toStdString();
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("^Совпадение с эталоном: 00:00:(\\d\\d) "))
              .match(lines[lines.size() - 2]);
    ASSERT_TRUE(match.hasMatch()) << run.out.toStdString();
    // A match before 10 s would mean that the dimmed violet had been taken for the standard's
    // colour.
    EXPECT_GE(match.captured(1).toInt(), 10) << "not before the sample turned";
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Время Ланга: "))) << run.out.toStdString();
}

// The scene with two more tubes above the sample: tube 2 at 120,30, tube 3 at 170,30.
QImage SceneWithTubes(QColor sample, QColor tube2, QColor tube3)
{
    // The patches are 40 pixels square with a gap of 10 between them, x 110 to 149 and 160 to 199.
    // Both markers sit 10 pixels in from the upper left corner of their patch.
    QImage image = TestScene(sample);
    for (int y = 20; y < 60; ++y)
        for (int x = 110; x < 150; ++x)
            image.setPixelColor(x, y, tube2);
    for (int y = 20; y < 60; ++y)
        for (int x = 160; x < 200; ++x)
            image.setPixelColor(x, y, tube3);
    return image;
}

TEST_P(AnalyseCommand, EachTubeGetsItsLineBeforeTube1sAndItsProtocolInTheOutput)
{
    QTemporaryDir root;
    const QColor violet(200, 60, 120);
    const QColor salmon(220, 150, 80);
    // Tube 2 turns at 4 s, tube 1 at 10 s; tube 3 never does.
    const auto sceneAt = [&](int64_t ms) {
        // The video and the photos further down are drawn by the same rule, so both show the turns
        // at the same times.
        return SceneWithTubes(ms < 10000 ? violet : salmon, ms < 4000 ? violet : salmon, violet);
    };
    const QString video = root.filePath(QStringLiteral("rack.mkv"));
    std::vector<TestFrame> frames;
    for (int64_t t = 0; t < 20000; t += 200)
        frames.push_back({ t, 200, sceneAt(t) });
    WriteTestVideo(video, frames);
    ASSERT_FALSE(HasFailure());
    // The order counts: the refusal cases below take item 0 for the markers and the items from 4
    // on for the period and --quiet, leaving out the tubes in between.
    const QStringList options { QStringLiteral("--markers=150,110 40,110 260,110"),
        QStringLiteral("--tube"), QStringLiteral("120,30"), QStringLiteral("--tube=170,30"),
        QStringLiteral("--period=2"), QStringLiteral("--quiet") };
    static const QRegularExpression lange(
        QStringLiteral("^Время Ланга: 00:00:(\\d\\d) \\(интерполяция 00:00:\\d\\d,\\d\\)$"));
    // Like the tubes' result lines it is meant to fetch, the list is three long; shorter output
    // gives an empty list, which the size checks catch.
    const auto lastThree = [&](const ProgramRun& run) {
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        return lines.size() < 3 ? QStringList() : lines.mid(lines.size() - 3);
    };
    QStringList lines = lastThree(Analyse(QStringList { video } + options));
    ASSERT_EQ(lines.size(), 3);
    ASSERT_TRUE(lines[0].startsWith(QStringLiteral("Проба 2: "))) << lines[0].toStdString();
    // Skips the nine characters of the prefix with the tube's number, so the rest can be matched
    // by the same pattern as tube 1's line.
    const QRegularExpressionMatch tube2 = lange.match(lines[0].mid(9));
    ASSERT_TRUE(tube2.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("Проба 3: Точка Ланга не достигнута"));
    const QRegularExpressionMatch tube1 = lange.match(lines[2]);
    ASSERT_TRUE(tube1.hasMatch()) << "tube 1's line stays last: " << lines[2].toStdString();
    // Tube 2 turns at 4 s and tube 1 at 10 s, so these bounds do not overlap and swapped tubes
    // would be noticed.
    EXPECT_GE(tube2.captured(1).toInt(), 4);
    EXPECT_LT(tube2.captured(1).toInt(), 10);
    EXPECT_GE(tube1.captured(1).toInt(), 10);

    const QStringList folders = AnalysisFolders(root.path());
    ASSERT_EQ(folders.size(), 1);
    const QString out = root.filePath(folders[0]);
    // The number in each pair is how often the Lange mark must occur: once for tube 2, which
    // turned, and not at all for tube 3.
    for (const auto& [tube, marks] : { std::pair { "Проба 2", 1 }, std::pair { "Проба 3", 0 } }) {
        const QByteArray protocol
            = ReadAll(out + u'/' + QString::fromUtf8(tube) + QStringLiteral("/protocol.csv"));
        // Two heading lines and ten readings at 0, 2, ... 18 s.
        EXPECT_EQ(protocol.count("\r\n"), 2 + 10) << tube;
        EXPECT_EQ(protocol.count(";\xcb\xe0\xed\xe3\xe0;"), marks) << tube;
    }
    // The protocol directly in the analysis folder is tube 1's; the other tubes have theirs in
    // subfolders.
    EXPECT_EQ(ReadAll(out + QStringLiteral("/protocol.csv")).count("\r\n"), 2 + 10);

    // A scan folder whose scan.ini has the tubes reads them without being told.
    const QString scan = root.filePath(QStringLiteral("2024-05-17 14-03"));
    ASSERT_TRUE(QDir().mkpath(scan + QStringLiteral("/photos")));
    for (int s = 0; s < 20; s += 2)
        ASSERT_TRUE(sceneAt(s * 1000).save(
            scan + QStringLiteral("/photos/00-00-%1.bmp").arg(s, 2, 10, QLatin1Char('0'))));
    Touch(scan + QStringLiteral("/scan.ini"),
        "[Scan 14-03-07]\r\nDate=2024-05-17\r\nStart=14:03:07\r\nPeriod=2\r\n"
        "Sample=150,110\r\nWhite=40,110\r\nBlack=260,110\r\nPreview=320x240\r\n"
        "Tube2=120,30\r\nTube2Id=K-2\r\n");
    // This scan.ini names only one more tube, so of the three lines the first is still from the
    // log, then come tube 2 and tube 1.
    lines = lastThree(Analyse({ scan, QStringLiteral("--quiet") }));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Проба 2: Время Ланга: 00:00:0")))
        << lines[1].toStdString();
    EXPECT_TRUE(lange.match(lines[2]).hasMatch()) << lines[2].toStdString();

    const struct
    {
        QStringList args;
        const char* says;
    } bad[] = {
        { { QStringLiteral("--tube=a,b") }, "парой X,Y" },
        { { QStringLiteral("--tube=400,10") }, "вне кадра" },
        { QStringList(6, QStringLiteral("--tube=10,10")), "не больше 5" },
        { { QStringLiteral("--method=Нет такой") }, "Методики «Нет такой» нет; есть «ГОСТ Р" },
        { { QStringLiteral("--method=GB 10343-2002"), QStringLiteral("--grade=Люкс") },
            "нет сорта «Люкс»; есть «特级»" },
        { { QStringLiteral("--grade=Экстра") }, "нет сортов" },
        { { QStringLiteral("--parallels=4") }, "от 1 до 3" },
        { { QStringLiteral("--reagent-lead=-5") }, "целым числом секунд от 0" },
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.says);
        // The row's own arguments take the place of the two tubes, between the markers and the
        // remaining options.
        const ProgramRun refused
            = Analyse(QStringList { video, options[0] } + c.args + options.mid(4));
        EXPECT_EQ(refused.code, 2);
        EXPECT_TRUE(refused.err.contains(QString::fromUtf8(c.says))) << refused.err.toStdString();
        EXPECT_EQ(refused.err.count(u'\n'), 1) << refused.err.toStdString();
    }

    // By a method, two parallels and the reagent's 30 s: tubes 1–2 are sample 1, tube 3 alone
    // sample 2; a line each before the last, which stays as it is.
    lines = Analyse(QStringList { video } + options
        + QStringList { QStringLiteral("--method=ГОСТ Р 55878-2013"),
            QStringLiteral("--parallels=2"), QStringLiteral("--reagent-lead=30") })
                .out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 5);
    // The two lines just before the last, one for each sample.
    const QStringList samples = lines.mid(lines.size() - 3, 2);
    // The video lasts 20 s, so with the reagent's 30 s the time lies between 30 and 60 s. That is
    // zero whole minutes in the unrounded value in brackets and 1 minute when rounded.
    EXPECT_TRUE(samples[0].startsWith(QStringLiteral("Проба 1: Окисляемость: 1 мин (0,")))
        << samples[0].toStdString();
    // Three tubes in pairs leave the second sample with a single determination, and the method
    // does not accept a result from one of two.
    EXPECT_EQ(samples[1],
        QStringLiteral("Проба 2: Окисляемость: не определена (результат не принят: выполнено "
                       "параллельных определений: 1 из 2)"));
    EXPECT_TRUE(lange.match(lines.last()).hasMatch()) << lines.last().toStdString();
}

// The program journals each analysis where it journals its scans: a row of its own naming the
// scan it measured again, which a later indexing of the folders does not add a second time.
TEST(AnalyseJournal, AnAnalysisIsAScanOfItsOwnInTheProgramsJournal)
{
    // Two folders, so that the journal in the data folder is not among the files that the indexing
    // further down walks through.
    QTemporaryDir root, data;
    const QString scan = root.filePath(QStringLiteral("2024-05-17 14-03"));
    ASSERT_TRUE(QDir().mkpath(scan + QStringLiteral("/photos")));
    for (int s = 0; s <= 10; s += 2)
        ASSERT_TRUE(
            TestScene(s < 6 ? QColor(200, 60, 120) : QColor(220, 150, 80))
                .save(
                    scan + QStringLiteral("/photos/00-00-%1.bmp").arg(s, 2, 10, QLatin1Char('0'))));
    // The identity of the original scan. It must come back as the reference of the analysis and
    // later as the id of the indexed scan.
    const QString original = QStringLiteral("0b7c6d1e-2f3a-4b5c-8d9e-0f1a2b3c4d5e");
    // The values checked in the journal come from here: the reagent was added at 14:02:48.600,
    // which is 18.4 s before the start at 14:03:07, and the eye's match at 7.5 s becomes 7500 ms.
    Touch(scan + QStringLiteral("/scan.ini"),
        "[Scan 14-03-07]\r\nDate=2024-05-17\r\nStart=14:03:07\r\nPeriod=2\r\nNote=early\r\n"
        "Sample=150,110\r\nWhite=40,110\r\nBlack=260,110\r\nPreview=320x240\r\n"
        "Product=Спирт\r\nReagentAdded=2024-05-17T14:02:48.600\r\nReagentLead=18.4\r\n"
        "VisualMatch=00:00:07,5\r\nVisualMatchBy=лаборант\r\nUuid="
            + original.toLatin1() + "\r\n");
    // It lies beside the scan folder and not beside its scan.ini, so the analysis of the video has
    // no scan to refer to.
    const QString video = root.filePath(QStringLiteral("пробирка.mkv"));
    WriteTurningVideo(video);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(RunAnalyse(PROGRAM, { scan, QStringLiteral("--quiet") }, data.path()).code, 0);
    ASSERT_EQ(RunAnalyse(PROGRAM,
                  { video, QStringLiteral("--quiet"),
                      QStringLiteral("--markers=150,110 40,110 "
                                     "260,110") },
                  data.path())
                  .code,
        0);
    const QStringList folders = AnalysisFolders(root.path());
    ASSERT_EQ(folders.size(), 2);

    const QString name = QStringLiteral("journal");
    {
        // The block ends before removeDatabase is called, because Qt requires the connection's
        // database and query objects to be gone by then.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(StationJournalFile(data.path() + u'/'));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // The stored number of readings is fetched together with a count of the rows in the
        // readings table, so the two can be compared. Sorting by start puts the folder's analysis
        // before the video's.
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT analysis_of, scan_folder, ended_by, readings, "
                                          "note, report_file, protocol_sha256, id, "
                                          "(SELECT COUNT(*) FROM readings WHERE scan_id = id) "
                                          "FROM scans ORDER BY started_at")));
        ASSERT_TRUE(q.next());
        // the folder's analysis: its six photos, named by the scan's Uuid
        EXPECT_EQ(q.value(0).toString(), original);
        EXPECT_EQ(QFileInfo(q.value(1).toString()).absolutePath(), root.path());
        EXPECT_TRUE(folders.contains(QFileInfo(q.value(1).toString()).fileName()));
        EXPECT_EQ(q.value(2).toString(), QStringLiteral("RecordingEnd"));
        EXPECT_EQ(q.value(3).toInt(), 6);
        EXPECT_EQ(q.value(8).toInt(), 6);
        EXPECT_EQ(q.value(4).toString(), QStringLiteral("early"));
        EXPECT_TRUE(QFileInfo(q.value(5).toString()).isFile())
            << q.value(5).toString().toStdString();
        // A SHA-256 digest written in hexadecimal has 64 digits.
        EXPECT_EQ(q.value(6).toString().size(), 64);
        // The analysis refers to the scan but must have an id of its own, or the two would collide
        // when the scan is indexed.
        EXPECT_NE(q.value(7).toString(), original);
        // the particulars and the reagent's lead are the scan's, counted from its own start
        QSqlQuery particulars(db);
        // A query object of its own, so that q stays on the row whose id is used here and is still
        // in place for the next one.
        ASSERT_TRUE(particulars.exec(
            QStringLiteral("SELECT product, reagent_lead_s FROM scans WHERE id = '%1'")
                .arg(q.value(7).toString())));
        ASSERT_TRUE(particulars.next());
        EXPECT_EQ(particulars.value(0).toString(), QStringLiteral("Спирт"));
        EXPECT_EQ(particulars.value(1).toDouble(), 18.4) << "the stamp's lead as recorded";
        // the eye's stamp is the scan's own: the analysis re-measures only the instrument
        QSqlQuery eye(db);
        ASSERT_TRUE(eye.exec(QStringLiteral("SELECT visual_match_ms FROM scans WHERE id = '%1'")
                                 .arg(q.value(7).toString())));
        ASSERT_TRUE(eye.next());
        EXPECT_EQ(eye.value(0), QVariant(7500));
        // the video had no scan.ini beside it
        ASSERT_TRUE(q.next());
        // Null shows that there is no original scan.
        EXPECT_TRUE(q.value(0).isNull());
        EXPECT_EQ(q.value(2).toString(), QStringLiteral("RecordingEnd"));
        EXPECT_EQ(q.value(3).toInt(), 2) << "0 and 10 s of its 16 s";
        // Two analyses make two rows. The original scan itself is not in the journal yet, which
        // the count of new scans below depends on.
        EXPECT_FALSE(q.next());
    }
    QSqlDatabase::removeDatabase(name);

    // the folders read into the same journal: the scan is new, the analyses are not
    QProcess index;
    // Started directly and not through RunAnalyse, which would put --analyse in front of the
    // arguments.
    index.start(QStringLiteral(PROGRAM),
        { QStringLiteral("--index"), root.path(), QStringLiteral("--data-dir"), data.path() });
    ASSERT_TRUE(index.waitForFinished(60000));
    EXPECT_EQ(index.exitCode(), 0) << index.readAllStandardError().toStdString();
    // The folders hold the scan and its two analyses, three in all, and only the scan is new, as
    // the analyses journalled themselves when they ran.
    EXPECT_TRUE(index.readAllStandardOutput().contains(
        QStringLiteral("сканирований: 3, новых в журнале: 1").toUtf8()));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(StationJournalFile(data.path() + u'/'));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Looking the scan up by its Uuid shows that indexing keeps the identity from scan.ini
        // instead of giving a new one.
        ASSERT_TRUE(q.exec(
            QStringLiteral("SELECT visual_match_ms FROM scans WHERE id = '%1'").arg(original)));
        ASSERT_TRUE(q.next()) << "the indexed scan";
        EXPECT_EQ(q.value(0), QVariant(7500)) << "its eye's end point read back from scan.ini";
    }
    QSqlDatabase::removeDatabase(name);
}

// Each tube an analysis read is a row of its own in the journal, under the analysis's tube 1.
TEST(AnalyseJournal, EachTubeOfAnAnalysisIsARowOfItsOwn)
{
    QTemporaryDir root, data;
    const QColor violet(200, 60, 120);
    const QColor salmon(220, 150, 80);
    const QString video = root.filePath(QStringLiteral("rack.mkv"));
    std::vector<TestFrame> frames;
    // Sixty frames make 12 s, which at a period of 2 s gives six readings, at 0 to 10 s. Only tube
    // 2 turns, at 4 s.
    for (int64_t t = 0; t < 12000; t += 200)
        frames.push_back({ t, 200, SceneWithTubes(violet, t < 4000 ? violet : salmon, violet) });
    WriteTestVideo(video, frames);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(RunAnalyse(PROGRAM,
                  { video, QStringLiteral("--markers=150,110 40,110 260,110"),
                      QStringLiteral("--tube=120,30"), QStringLiteral("--tube=170,30"),
                      QStringLiteral("--period=2"), QStringLiteral("--quiet") },
                  data.path())
                  .code,
        0);
    const QString name = QStringLiteral("journal");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(StationJournalFile(data.path() + u'/'));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Sorting by tube lets the loop expect the rows as 1, 2 and 3.
        ASSERT_TRUE(q.exec(QStringLiteral(
            "SELECT tube, tube_of, id, lange_ms, readings, protocol_sha256, "
            "(SELECT COUNT(*) FROM readings WHERE scan_id = id) FROM scans ORDER BY tube")));
        QString first;
        QStringList digests;
        for (int tube = 1; tube <= 3; ++tube) {
            SCOPED_TRACE(tube);
            ASSERT_TRUE(q.next());
            EXPECT_EQ(q.value(0).toInt(), tube);
            // Kept from the first row, because the rows of the other tubes must point to this id.
            if (tube == 1)
                first = q.value(2).toString();
            // Tube 1 points to no other row; a null column reads as an empty string here.
            EXPECT_EQ(q.value(1).toString(), tube == 1 ? QString() : first);
            // only tube 2 turns salmon
            EXPECT_EQ(q.value(3).isNull(), tube != 2);
            EXPECT_EQ(q.value(4).toInt(), 6);
            EXPECT_EQ(q.value(6).toInt(), 6);
            digests << q.value(5).toString();
        }
        EXPECT_FALSE(q.next());
        digests.removeDuplicates();
        // Duplicates were removed first, so three left means three different protocols, although
        // tubes 1 and 3 show the same colour throughout.
        EXPECT_EQ(digests.size(), 3) << "each tube's own protocol";
    }
    QSqlDatabase::removeDatabase(name);
}

// Runs every test of the fixture once with each executable; both paths come from the build as
// macros. The TEST cases of AnalyseJournal are not included.
INSTANTIATE_TEST_SUITE_P(Programs, AnalyseCommand, ::testing::Values(PROGRAM, COMMAND),
    [](const ::testing::TestParamInfo<const char*>& info) {
        // Gives the two runs readable names. An executable added to the list needs a name of its
        // own here, as test names must be unique and every index but 0 gets the second one.
        return std::string(info.index == 0 ? "Program" : "CommandWithoutWidgets");
    });

} // namespace
