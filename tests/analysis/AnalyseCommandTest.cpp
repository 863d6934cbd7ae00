#include "common/TestVideo.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

struct ProgramRun
{
    int code = -1;
    QString out;
    QString err;
};

// The program with no display at all: the whole program, and the command alone without
// widgets.
class AnalyseCommand : public ::testing::TestWithParam<const char*>
{
protected:
    ProgramRun Analyse(const QStringList& args) const;
};

ProgramRun AnalyseCommand::Analyse(const QStringList& args) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(
        QString::fromUtf8(GetParam()), QStringList { QStringLiteral("--analyse") } + args);
    if (!process.waitForFinished(120000))
        return {};
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError()) };
}

QStringList AnalysisFolders(const QString& parent)
{
    return QDir(parent).entryList({ QStringLiteral("Анализ *") }, QDir::Dirs);
}

void Touch(const QString& path, const QByteArray& bytes = "not a picture")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST_P(AnalyseCommand, BadInputIsOneSentenceStatusTwoAndNoFolder)
{
    QTemporaryDir root;
    const QString base = root.path();
    // A scan folder with a photo but no scan.ini, an empty one, and a file that is no video.
    const QString scan = base + QStringLiteral("/2024-05-17 14-03");
    ASSERT_TRUE(QDir().mkpath(scan + QStringLiteral("/photos")));
    TestScene(QColor(200, 60, 120)).save(scan + QStringLiteral("/photos/00-00-05.bmp"));
    const QString empty = base + QStringLiteral("/2024-05-17 15-00");
    ASSERT_TRUE(QDir().mkpath(empty + QStringLiteral("/photos")));
    Touch(base + QStringLiteral("/notes.mkv"));
    const QString video = base + QStringLiteral("/notes.mkv");
    const QStringList markers { QStringLiteral("--markers"), QStringLiteral("150,110"),
        QStringLiteral("40,110"), QStringLiteral("260,110") };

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = Analyse(c.args);
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.out, QString());
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("photocolorimeter: ")));
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << run.err.toStdString();
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(QStringLiteral(".\n"))) << run.err.toStdString();
        EXPECT_EQ(AnalysisFolders(base), QStringList());
    }
}

TEST_P(AnalyseCommand, AVideoGivesItsReadingsTheLangeTimeAndAnOutputFolderBesideIt)
{
    QTemporaryDir root;
    const QString video = root.filePath(QStringLiteral("пробирка.mkv"));
    WriteTestVideo(video, SceneFrames(200, 16000, [](int64_t ms) {
        return ms < 6000 ? QColor(200, 60, 120) : QColor(220, 150, 80);
    }));
    ASSERT_FALSE(HasFailure());
    const ProgramRun run = Analyse(
        { video, QStringLiteral("--markers"), QStringLiteral("150,110"), QStringLiteral("40,110"),
            QStringLiteral("260,110"), QStringLiteral("--period"), QStringLiteral("2") });
    ASSERT_EQ(run.code, 0) << run.err.toStdString();

    QStringList lines = run.out.split(u'\n');
    ASSERT_EQ(lines.takeLast(), QString());
    ASSERT_EQ(lines.size(), 1 + 8 + 1) << run.out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Сглаживание начато с первого отсчёта (анализ записи)"));
    static const QRegularExpression log(
        QStringLiteral("^   (\\d\\d:\\d\\d:\\d\\d);   \\d{3};   \\d{3};   \\d{3};( \\*;)?$"));
    for (int i = 0; i < 8; ++i) {
        const QRegularExpressionMatch m = log.match(lines[1 + i]);
        ASSERT_TRUE(m.hasMatch()) << lines[1 + i].toStdString();
        EXPECT_EQ(m.captured(1), QStringLiteral("00:00:%1").arg(2 * i, 2, 10, QLatin1Char('0')));
        // The turn at 6 s: smoothed, the third reading after it is the first in the window.
        EXPECT_EQ(m.captured(2).isEmpty(), i != 5) << i;
    }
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
    const QStringList files = out.entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
    EXPECT_EQ(files[0], QStringLiteral("protocol.csv"));
    EXPECT_TRUE(files[1].startsWith(QStringLiteral("Отчёт "))) << files[1].toStdString();
    QFile protocol(out.filePath(QStringLiteral("protocol.csv")));
    ASSERT_TRUE(protocol.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = protocol.readAll().split('\n');
    ASSERT_EQ(rows.size(), 2 + 8 + 1);
    EXPECT_TRUE(rows[0].startsWith("\xc0\xed\xe0\xeb\xe8\xe7 \xe7\xe0\xef\xe8\xf1\xe8: "))
        << "Анализ записи: in Windows-1251";
    EXPECT_EQ(rows[1], "Time;B;R;G;Hue255;Hue360;(R-G)/B;\r");
    EXPECT_TRUE(rows[2 + 5].endsWith(";\xcb\xe0\xed\xe3\xe0;\r"));

    // A second run in the same second takes the next name.
    const ProgramRun again = Analyse(
        { video, QStringLiteral("--quiet"), QStringLiteral("--markers=150,110 40,110 260,110") });
    ASSERT_EQ(again.code, 0);
    EXPECT_EQ(again.err, QString()) << "quiet";
    EXPECT_EQ(again.out.count(u'\n'), 1 + 2 + 1) << "0 and 10 s of a 16 s video";
    EXPECT_EQ(AnalysisFolders(root.path()).size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Programs, AnalyseCommand, ::testing::Values(PROGRAM, COMMAND),
    [](const ::testing::TestParamInfo<const char*>& info) {
        return std::string(info.index == 0 ? "Program" : "CommandWithoutWidgets");
    });

} // namespace
