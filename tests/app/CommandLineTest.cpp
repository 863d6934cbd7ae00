/*
 * Checks command line handling at two levels. The CommandLine tests call ParseCommandLine in
 * process and compare the returned exit flag, status, texts and parsed values with tables of
 * argument lists. The CommandLineProgram tests go through RunProgram, which starts the built
 * executable and hands back its status and both output streams, so they also cover what a caller
 * of the real program sees. The expected messages are Russian and are matched literally, so
 * rewording one in the program means changing it here too.
 */
#include "app/CommandLine.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

TEST(CommandLine, ParsesTheOptionsAndRefusesTheRest)
{
    const QString help = QStringLiteral("Использование: photocolorimeter");
    // Each row is one argument list with its expected result. Order matters in the row with --help
    // before --no-such: help is expected with status 0, and the unknown option after it is not
    // reported.
    const struct
    {
        QStringList args;
        bool exit;
        int code;
        QString dataDir;
        QString out; // what stdout starts with
        QString err; // what stderr holds
    } cases[] = {
        { {}, false, 0, {}, {}, {} },
        { { "--data-dir", "/x y" }, false, 0, "/x y", {}, {} },
        { { "--data-dir=/z" }, false, 0, "/z", {}, {} },
        { { "--data-dir", "a", "--data-dir", "b" }, true, 2, {}, {},
            "параметр --data-dir дан дважды" },
        { { "--help" }, true, 0, {}, help, {} },
        { { "-h" }, true, 0, {}, help, {} },
        { { "--help", "--no-such" }, true, 0, {}, help, {} },
        { { "--version" }, true, 0, {}, VersionText() + "\n", {} },
        { { "--data-dir" }, true, 2, {}, {}, "параметру --data-dir нужна папка" },
        { { "--data-dir=" }, true, 2, {}, {}, "параметру --data-dir нужна папка" },
        { { "--no-such" }, true, 2, {}, {}, "неизвестный параметр «--no-such»" },
        { { "-x" }, true, 2, {}, {}, "неизвестный параметр «-x»" },
        { { "--data-dir", "/x", "--versions" }, true, 2, {}, {}, "«--versions»" },
        { { "scan.avi" }, true, 2, {}, {}, "лишний аргумент «scan.avi»" },
    };
    for (const auto& c : cases) {
        // The rows share the same expectations below, so a failure would not tell which row it
        // came from without the arguments in the trace.
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.Exit, c.exit);
        EXPECT_EQ(line.ExitCode, c.code);
        // A refused line must not leave a half-parsed result: for --data-dir /x --versions the
        // expected folder is empty, although /x came first and was valid.
        EXPECT_EQ(line.DataDir, c.dataDir);
        EXPECT_TRUE(line.Out.startsWith(c.out)) << line.Out.toStdString();
        // Any text starts with an empty string, so the check above passes for rows that expect no
        // output. Comparing emptiness catches unexpected text; the pair for Err works the same
        // way.
        EXPECT_EQ(line.Out.isEmpty(), c.out.isEmpty());
        EXPECT_TRUE(line.Err.contains(c.err)) << line.Err.toStdString();
        EXPECT_EQ(line.Err.isEmpty(), c.err.isEmpty());
        if (c.code == 2) {
            EXPECT_TRUE(line.Err.endsWith(QStringLiteral("Справка: photocolorimeter --help\n")));
        }
    }
}

TEST(CommandLine, AnOptionGivenTwiceIsRefusedButTubesRepeat)
{
    // The two spellings count as one option, so --since A followed by --since=B is a repeat. In
    // the --index row the first use has no value, and the repeat is still what gets reported.
    const struct
    {
        QStringList args;
        QString err; // empty: accepted
    } cases[] = {
        { { "--journal", "--since", "2026-01-01", "--since=2026-02-01" },
            "photocolorimeter: параметр --since дан дважды.\n" },
        { { "--journal", "--format", "csv", "--format", "json" },
            "photocolorimeter: параметр --format дан дважды.\n" },
        { { "--journal", "--journal" }, "photocolorimeter: параметр --journal дан дважды.\n" },
        { { "--analyse", "a", "--analyse", "b" }, "параметр --analyse дан дважды" },
        { { "--analyse", "a", "--period", "5", "--period=5" }, "параметр --period дан дважды" },
        { { "--analyse", "a", "--markers", "1,1", "2,2", "3,3", "--markers", "1,1", "2,2", "3,3" },
            "параметр --markers дан дважды" },
        { { "--analyse", "a", "--quiet", "--quiet" }, "параметр --quiet дан дважды" },
        { { "--analyse", "a", "--standard", "1,1", "--standard", "2,2" },
            "параметр --standard дан дважды" },
        { { "--index", "--index", "x" }, "параметр --index дан дважды" },
        { { "--analyse", "a", "--tube", "1,1", "--tube", "2,2" }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CommandLine line = ParseCommandLine(c.args);
        // The expected flag and status both follow from err: a row with a message expects Exit and
        // status 2, an empty one expects neither.
        EXPECT_EQ(line.Exit, !c.err.isEmpty());
        EXPECT_EQ(line.ExitCode, c.err.isEmpty() ? 0 : 2);
        EXPECT_TRUE(c.err.isEmpty() ? line.Err.isEmpty() : line.Err.contains(c.err))
            << line.Err.toStdString();
    }
    // The table shows only that a second --tube is accepted; this shows that both values are kept
    // rather than the last replacing the first.
    EXPECT_EQ(ParseCommandLine({ "--analyse", "a", "--tube", "1,1", "--tube", "2,2" })
                  .Analyse->Tubes.size(),
        2);
}

struct ProgramRun
{
    int code = -1;
    QString out;
    QString err;
};

// The real program, with no display and a platform that does not exist: it must answer
// before it would need either.
ProgramRun RunProgram(const QStringList& args)
{
    QProcess p;
    // The child gets exactly this environment, so it starts from the inherited one and changes
    // only the display settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PROGRAM), args);
    // Waits up to 20 seconds, and also fails if the program could not be started. ASSERT_TRUE
    // cannot be used here because it needs a function returning void.
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    return { p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
        QString::fromUtf8(p.readAllStandardError()) };
}

TEST(CommandLineProgram, VersionComesFromTheProject)
{
    const ProgramRun run = RunProgram({ QStringLiteral("--version") });
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, QStringLiteral("photocolorimeter " PROJECT_VERSION_TEXT "\n"));
    EXPECT_EQ(run.err, QString());
}

TEST(CommandLineProgram, HelpListsEveryOption)
{
    const ProgramRun run = RunProgram({ QStringLiteral("--help") });
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, QString());
    // With an empty option table the loop would check nothing and the test would pass.
    ASSERT_FALSE(CommandLineOptions().empty());
    for (const CommandLineOption& o : CommandLineOptions()) {
        const QString head = o.Argument.isEmpty() ? o.Names : o.Names + u' ' + o.Argument;
        // The two spaces on each side mark the whole column, so an option listed with an argument
        // the table does not give, or as part of a longer name, does not match.
        EXPECT_TRUE(run.out.contains(QStringLiteral("  ") + head + QStringLiteral("  ")))
            << head.toStdString();
        EXPECT_TRUE(run.out.contains(o.Description)) << o.Description.toStdString();
    }
}

TEST(CommandLineProgram, UnknownOptionEndsWithStatusTwo)
{
    const ProgramRun run = RunProgram({ QStringLiteral("--no-such-option") });
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, QString());
    EXPECT_TRUE(run.err.startsWith(
        QStringLiteral("photocolorimeter: неизвестный параметр «--no-such-option»\n")))
        << run.err.toStdString();
    // Uses the = spelling for both, and the exact comparison below means that nothing follows this
    // message, not even the help hint.
    const ProgramRun twice = RunProgram({ QStringLiteral("--journal"),
        QStringLiteral("--format=csv"), QStringLiteral("--format=csv") });
    EXPECT_EQ(twice.code, 2);
    EXPECT_EQ(twice.out, QString());
    EXPECT_EQ(twice.err, QStringLiteral("photocolorimeter: параметр --format дан дважды.\n"));
}

} // namespace
