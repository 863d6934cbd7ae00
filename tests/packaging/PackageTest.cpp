/*
 * Checks a built Debian package from the outside: its listing and control fields, the texts, icons
 * and manual pages in it, and the program as it runs once extracted. The tests share a fixture
 * that stops a test when the package file is missing and unpacks it at the first request for a
 * path inside. Googletest makes a new fixture object for each test, so no test sees another's
 * extracted tree. External tools go through one helper that returns exit code and output, which
 * are compared with values the build compiles in and with the program's own icon drawing and
 * option table.
 */
#include "app/CommandLine.h"
#include "app/DataDir.h"
#include "common/Unprivileged.h"
#include "common/Waits.h"
#include "icon/AppIcon.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>

namespace {

// The build must define these three macros as quoted text, since QStringLiteral accepts nothing
// but a string literal.
const QString kDeb = QStringLiteral(DEB_FILE);
const QString kVersion = QStringLiteral(PROJECT_VERSION_TEXT);
const QString kId = QStringLiteral(APP_ID);
// Used both for the expected listing and for the pixel comparison, so a size added here must be
// packaged and must also match what AppIconImage draws at that size.
const int kIconSizes[] = { 16, 32, 48, 64, 128, 256 };

struct ToolRun
{
    // Stays -1 when the tool never started, so a caller that expects 0 fails then too.
    int code = -1;
    QString out;
    QString err;
};

// Runs a tool to its end; one that cannot start fails the test with its name.
ToolRun RunTool(const QString& program, const QStringList& args,
    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(20000)) {
        // ADD_FAILURE rather than an ASSERT macro, which cannot be used in a function that returns
        // a value.
        ADD_FAILURE() << program.toStdString()
                      << " does not start (scripts/install-deps installs it)";
        return {};
    }
    // Running past 300 s is recorded as a failure here, whatever code is returned below.
    EXPECT_TRUE(p.waitForFinished(300000)) << program.toStdString() << " does not finish";
    // A tool ended by a signal has no exit code of its own, so it is reported as -1.
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()) };
}

// The bare environment an extracted program starts in; a sanitized build's options (and their
// suppressions of the system libraries' one-time allocations) are passed on.
QProcessEnvironment BareEnvironment()
{
    // Starts empty, not as a copy of the test's environment, so HOME, display and locale variables
    // are absent unless a caller inserts them.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS" })
        if (own.contains(QLatin1String(name)))
            env.insert(QLatin1String(name), own.value(QLatin1String(name)));
    return env;
}

// With -c gzip writes to its output and leaves the packaged file as it is. The exit code is not
// looked at: a file that cannot be unpacked gives little or no text, and the caller's checks of
// the content fail on that.
QString Gunzipped(const QString& path)
{
    return RunTool(QStringLiteral("gzip"), { QStringLiteral("-dc"), path }).out;
}

// A file that cannot be opened gives an empty string, which then fails the caller's checks of its
// content.
QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Every path below folder, relative to it, with a trailing "/" on folders.
std::set<QString> TreeOf(const QString& folder)
{
    std::set<QString> tree;
    // Hidden and System bring in dot files and special entries, so a stray hidden file beside the
    // program is noticed too.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // For the folder /tmp/x the entry /tmp/x/usr/bin becomes "usr/bin/". Names alone are kept,
        // so comparing two trees shows entries added or removed, not changed contents.
        tree.insert(QDir(folder).relativeFilePath(info.filePath()) + (info.isDir() ? "/" : ""));
    }
    return tree;
}

// Extraction waits until a test asks for it, so the tests of the listing and the control fields
// never pay for it. The tree is deleted together with the fixture, so paths into it must not
// outlive the test.
class Package : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing package gives
        // this one message and not a string of tool errors.
        ASSERT_TRUE(QFileInfo(kDeb).isFile())
            << kDeb.toStdString() << " is missing; the packaging_build test builds it";
    }

    // The package's files under a temporary root, as dpkg-deb -x leaves them.
    QString Extracted()
    {
        // An empty root means not yet extracted. It is set even when dpkg-deb fails, so a test
        // reports that failure once and does not try again.
        if (root.isEmpty()) {
            EXPECT_TRUE(temp.isValid());
            const ToolRun x = RunTool(QStringLiteral("dpkg-deb"), { "-x", kDeb, temp.path() });
            EXPECT_EQ(x.code, 0) << x.err.toStdString();
            root = temp.path();
        }
        return root;
    }

    QTemporaryDir temp;
    QString root;
};

TEST_F(Package, HoldsTheProgramAndItsDesktopFilesOnly)
{
    // For version 1.2.3 on amd64 the name must be photocolorimeter_1.2.3_amd64.deb. The
    // architecture is that of the machine running the test, so the package has to be built for the
    // same one.
    const QString name = QFileInfo(kDeb).fileName();
    EXPECT_TRUE(name.startsWith(QStringLiteral("photocolorimeter_") + kVersion + "_"));
    const QString arch = RunTool(QStringLiteral("dpkg"), { "--print-architecture" }).out.trimmed();
    EXPECT_EQ(name, QStringLiteral("photocolorimeter_%1_%2.deb").arg(kVersion, arch));

    // Maps the installed path to the mode string as the listing prints it. The whole map is
    // compared, so a file too many fails the test just as a missing one does; a newly installed
    // file has to be added here.
    std::map<QString, QString> expected {
        { "/usr/bin/photocolorimeter", "-rwxr-xr-x" },
        { "/usr/bin/photocolorimeter-simulate", "-rwxr-xr-x" },
        { "/usr/share/applications/" + kId + ".desktop", "-rw-r--r--" },
        { "/usr/share/metainfo/" + kId + ".metainfo.xml", "-rw-r--r--" },
        { "/usr/share/icons/hicolor/scalable/apps/" + kId + ".svg", "-rw-r--r--" },
        { "/usr/share/man/man1/photocolorimeter.1.gz", "-rw-r--r--" },
        { "/usr/share/man/man1/photocolorimeter-simulate.1.gz", "-rw-r--r--" },
        { "/usr/share/man/ru/man1/photocolorimeter.1.gz", "-rw-r--r--" },
        { "/usr/share/doc/photocolorimeter/copyright", "-rw-r--r--" },
        { "/usr/share/doc/photocolorimeter/changelog.gz", "-rw-r--r--" },
        // the PAM service a signature's password is checked by
        { "/etc/pam.d/photocolorimeter", "-rw-r--r--" },
    };
    for (int size : kIconSizes)
        expected[QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kId)]
            = "-rw-r--r--";

    const ToolRun list = RunTool(QStringLiteral("dpkg-deb"), { "-c", kDeb });
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    std::map<QString, QString> files;
    for (const QString& line : list.out.split(u'\n', Qt::SkipEmptyParts)) {
        // A line holds mode, owner, size, date, time and path, padded with runs of spaces that
        // SkipEmptyParts drops. That makes at least six fields, which the assertion below secures
        // before they are indexed.
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        ASSERT_GE(f.size(), 6) << line.toStdString();
        // Everything from the sixth field on is joined again, so a path with single spaces in it
        // stays whole.
        const QString path = f.mid(5).join(u' ').mid(1); // "./usr/..." to "/usr/..."
        EXPECT_EQ(f[1], QStringLiteral("root/root")) << line.toStdString();
        // Folders are checked for their mode and left out of the map, so the expected list need
        // not name them.
        if (f[0].startsWith(u'd'))
            EXPECT_EQ(f[0], QStringLiteral("drwxr-xr-x")) << line.toStdString();
        else
            files[path] = f[0];
    }
    EXPECT_EQ(files, expected) << list.out.toStdString();
}

TEST_F(Package, ControlFieldsNameTheProgramAndWhatItNeedsAtRunTime)
{
    // Without field names after the file, -f prints all the control fields.
    const ToolRun control = RunTool(QStringLiteral("dpkg-deb"), { "-f", kDeb });
    ASSERT_EQ(control.code, 0) << control.err.toStdString();
    std::map<QString, QString> fields;
    // Lines that begin with a space continue the field above and are skipped, so Description holds
    // its first line alone. The value is everything after the first colon, which keeps the colon
    // inside a Homepage address.
    for (const QString& line : control.out.split(u'\n', Qt::SkipEmptyParts))
        if (!line.startsWith(u' '))
            fields[line.section(u':', 0, 0)] = line.section(u':', 1).trimmed();
    // Indexing the map with a field the package lacks yields an empty string, so a missing field
    // fails its comparison like a wrong one.
    EXPECT_EQ(fields["Package"], QStringLiteral("photocolorimeter"));
    EXPECT_EQ(fields["Version"], kVersion);
    EXPECT_EQ(fields["Architecture"],
        RunTool(QStringLiteral("dpkg"), { "--print-architecture" }).out.trimmed());
    EXPECT_EQ(fields["Section"], QStringLiteral("science"));
    EXPECT_EQ(fields["Priority"], QStringLiteral("optional"));
    EXPECT_TRUE(fields["Maintainer"].contains(QRegularExpression("^.+ <[^@ ]+@[^@ ]+>$")));
    EXPECT_TRUE(fields["Homepage"].startsWith(QStringLiteral("https://")));
    EXPECT_FALSE(fields["Description"].isEmpty());

    // The names in a relation field, alternatives included, without their versions.
    const auto namesIn = [](const QString& field) {
        std::set<QString> names;
        // "libfoo (>= 1.2), a | b" gives libfoo, a and b: commas and bars both separate, and the
        // name ends at the first space.
        for (const QString& item : field.split(QRegularExpression("[,|]"), Qt::SkipEmptyParts))
            names.insert(item.trimmed().section(u' ', 0, 0));
        return names;
    };
    const std::set<QString> depends = namesIn(fields["Depends"]);
    // The libraries from the binary, and what no library names: the elements, the X11
    // platform plug-in, the font and Qt's translations.
    for (const char* needed : { "libc6", "libstdc++6", "libqt6core6", "libqt6gui6",
             "libqt6widgets6", "libgstreamer1.0-0", "libgstreamer-plugins-base1.0-0",
             "gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good", "qt6-qpa-plugins",
             "fonts-liberation2", "qt6-translations-l10n" })
        EXPECT_EQ(depends.count(QString::fromLatin1(needed)), 1u)
            << needed << " in " << fields["Depends"].toStdString();
    // These two are looked for in Recommends and not in Depends, as the package can be installed
    // without them.
    const std::set<QString> recommends = namesIn(fields["Recommends"]);
    for (const char* wanted : { "gstreamer1.0-alsa", "gstreamer1.0-libav" })
        EXPECT_EQ(recommends.count(QString::fromLatin1(wanted)), 1u) << wanted;
}

TEST_F(Package, LintianFindsNoErrors)
{
    // Warnings are shown in the test's output and do not fail it.
    const ToolRun lintian = RunTool(
        QStringLiteral("lintian"), { "--fail-on", "error", "--tag-display-limit", "0", kDeb });
    // The display limit of 0 makes lintian print every occurrence of a tag instead of cutting the
    // list short.
    std::cout << lintian.out.toStdString();
    EXPECT_EQ(lintian.code, 0) << lintian.out.toStdString() << lintian.err.toStdString();
}

TEST_F(Package, MenuEntryIsValidAndStartsTheProgramWithItsIcon)
{
    const QString entry = Extracted() + "/usr/share/applications/" + kId + ".desktop";
    const ToolRun validate = RunTool(QStringLiteral("desktop-file-validate"), { entry });
    EXPECT_EQ(validate.code, 0) << validate.out.toStdString() << validate.err.toStdString();
    // The validator can print warnings and hints and still exit with 0, so its output has to be
    // empty as well.
    EXPECT_EQ(validate.out + validate.err, QString()) << "no hints either";

    std::map<QString, QString> keys;
    // The value runs from the first "=" to the end of the line, further "=" signs included. Group
    // headings are not told apart, so a key repeated in a later group would replace the earlier
    // value.
    for (const QString& line : ReadText(entry).split(u'\n', Qt::SkipEmptyParts))
        keys[line.section(u'=', 0, 0)] = line.section(u'=', 1);
    EXPECT_EQ(keys["Type"], QStringLiteral("Application"));
    EXPECT_EQ(keys["Name"], QStringLiteral("Фотоколориметр"));
    EXPECT_TRUE(keys["Comment[ru]"].contains(QStringLiteral("пробы Ланга")));
    EXPECT_EQ(keys["Icon"], kId);
    EXPECT_TRUE(keys["Categories"].split(u';').contains(QStringLiteral("Science")));
    EXPECT_TRUE(keys["Categories"].split(u';').contains(QStringLiteral("Chemistry")));
    // The first word of Exec is looked up under usr/bin, so it must be a bare program name;
    // arguments after the first space are ignored.
    const QFileInfo program(Extracted() + "/usr/bin/" + keys["Exec"].section(u' ', 0, 0));
    EXPECT_TRUE(program.isFile() && program.isExecutable()) << keys["Exec"].toStdString();
}

TEST_F(Package, MetainfoIsValidAndAgreesWithThePackage)
{
    // With --no-net the validator does not try the addresses in the file, so the result does not
    // depend on a connection.
    const QString metainfo = Extracted() + "/usr/share/metainfo/" + kId + ".metainfo.xml";
    const ToolRun validate
        = RunTool(QStringLiteral("appstreamcli"), { "validate", "--no-net", metainfo });
    EXPECT_EQ(validate.code, 0) << validate.out.toStdString() << validate.err.toStdString();

    const QString xml = ReadText(metainfo);
    EXPECT_TRUE(xml.contains("<id>" + kId + "</id>"));
    EXPECT_TRUE(xml.contains("<launchable type=\"desktop-id\">" + kId + ".desktop</launchable>"));
    EXPECT_TRUE(xml.contains(QRegularExpression("<summary>[^<]+</summary>")));
    EXPECT_TRUE(xml.contains(QRegularExpression("<summary xml:lang=\"ru\">[^<]+</summary>")));
    // Caption lines may stand between the opening tag and the image.
    EXPECT_TRUE(xml.contains(QRegularExpression("<screenshot[^>]*>\\s*(<caption.*\\s*)*"
                                                "<image>https://[^<]+</image>")));
    // The newest release in the metainfo and the changelog is the package's version.
    const QRegularExpressionMatch release
        = QRegularExpression("<release version=\"([^\"]+)\"").match(xml);
    // The match stops at the first release element, so the newest release has to be listed first.
    EXPECT_EQ(release.captured(1), kVersion);
    const QString changelog
        = Gunzipped(Extracted() + "/usr/share/doc/photocolorimeter/changelog.gz");
    // The closing bracket must follow the version at once, so a version with a suffix added in the
    // changelog does not pass.
    EXPECT_TRUE(changelog.startsWith("photocolorimeter (" + kVersion + ") "))
        << changelog.left(80).toStdString();
    const QString copyright = ReadText(Extracted() + "/usr/share/doc/photocolorimeter/copyright");
    EXPECT_TRUE(copyright.startsWith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
}

TEST_F(Package, IconsAreTheProgramsOwnDrawing)
{
    for (int size : kIconSizes) {
        SCOPED_TRACE(size);
        const QImage png(QStringLiteral("%1/usr/share/icons/hicolor/%2x%2/apps/%3.png")
                             .arg(Extracted())
                             .arg(size)
                             .arg(kId));
        // A missing or unreadable PNG loads as a null image; the assertion then ends the test, and
        // the sizes after it are not checked.
        ASSERT_FALSE(png.isNull());
        EXPECT_EQ(png.size(), QSize(size, size));
        EXPECT_TRUE(png.hasAlphaChannel());
        // QImage treats images of different pixel formats as unequal, so both are brought to
        // ARGB32 first. The comparison is exact: when the drawing changes, the packaged PNG files
        // must be made again.
        EXPECT_EQ(png.convertToFormat(QImage::Format_ARGB32),
            AppIconImage(size).convertToFormat(QImage::Format_ARGB32));
    }
    const QString svg
        = ReadText(Extracted() + "/usr/share/icons/hicolor/scalable/apps/" + kId + ".svg");
    EXPECT_TRUE(svg.contains(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"")));
    EXPECT_TRUE(svg.contains(QStringLiteral("viewBox=\"0 0 32 32\"")));
}

TEST_F(Package, ManualPagesListEveryOption)
{
    for (const char* page : { "/usr/share/man/man1/photocolorimeter.1.gz",
             "/usr/share/man/ru/man1/photocolorimeter.1.gz" }) {
        SCOPED_TRACE(page);
        QString text = Gunzipped(Extracted() + QString::fromLatin1(page));
        // Manual pages write a literal hyphen as "\-", so "\-\-version" has to become "--version"
        // before option names can be found.
        text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
        EXPECT_TRUE(text.startsWith(QStringLiteral(".\\\"")) || text.startsWith(".TH"));
        EXPECT_TRUE(text.contains(".TH PHOTOCOLORIMETER 1 "));
        EXPECT_TRUE(text.contains("\"photocolorimeter " + kVersion + "\""));
        // The options come from the program's own table, so one added there fails this test until
        // both language pages name it.
        for (const CommandLineOption& o : CommandLineOptions())
            for (const QString& name : o.Names.split(QStringLiteral(", ")))
                EXPECT_TRUE(text.contains(name)) << name.toStdString();
    }
}

TEST_F(Package, ExtractedProgramPrintsItsVersion)
{
    // No display, platform or HOME is set here, so the version has to be printed without any of
    // them.
    QProcessEnvironment env = BareEnvironment();
    const ToolRun run
        = RunTool(Extracted() + QStringLiteral("/usr/bin/photocolorimeter"), { "--version" }, env);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "photocolorimeter " + kVersion + "\n");
}

// Started as an operator starts an installed program, whose folder refuses files: as
// itself with the extracted usr/bin made read-only, or, where the test runs as root (whom
// permissions do not bind), as the user nobody over the root-owned usr/bin. The files then
// go to the documents folder of a fresh home, and nothing is written beside the program.
TEST_F(Package, ExtractedProgramKeepsItsFilesInTheDocumentsFolder)
{
    const QString bin = Extracted() + QStringLiteral("/usr/bin");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QStringList command;
    ASSERT_TRUE(CloseForWriting(bin));
    // Asks whether the folder takes files even after it was closed, which is how a run as root is
    // recognised.
    if (FolderAcceptsFiles(bin)) {
        command = AsNobody();
        if (command.isEmpty())
            GTEST_SKIP() << "running as root without setpriv: no user whom usr/bin binds";
        // The user nobody has to reach the extracted program and write into the home, and both
        // temporary folders belong to the user running the test.
        ASSERT_TRUE(OpenForReading(root) && OpenForWriting(home.path()));
    }
    // Taken before the start, so that whatever the program adds to the tree shows up in the
    // comparison at the end.
    const std::set<QString> before = TreeOf(root);

    QProcessEnvironment env = BareEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    // A UTF-8 locale lets the Cyrillic folder name and message pass unchanged, and the offscreen
    // platform lets the window open without a display.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // For an ordinary user the list holds the program alone; as root it follows the prefix from
    // AsNobody, whose first word is then the command started.
    command << bin + QStringLiteral("/photocolorimeter");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(command.front(), command.mid(1));
    ASSERT_TRUE(program.waitForStarted(20000));

    const QString folder = home.path() + QStringLiteral("/Documents/Фотоколориметр");
    // The journal opens there once the window's own handling of a request to end is in place.
    const QString journal = folder + QStringLiteral("/.journal/journal.sqlite");
    // A program seen to have ended also stops the wait; the three checks below tell the two
    // outcomes apart.
    EXPECT_TRUE(WaitUntil(
        [&] { return QFileInfo::exists(journal) || program.state() != QProcess::Running; },
        std::chrono::seconds(30)));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QFileInfo::exists(journal));
    EXPECT_EQ(program.state(), QProcess::Running);
    // The window came up on the folder: asked to end, it quits through its own event loop, not
    // killed by the signal.
    program.terminate();
    // A program that ignores the request is killed after 10 s so that it does not outlive the
    // test; the exit status checked below is then no longer normal.
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(10000);
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    // The count must be exactly one: the operator is told where the files are, and told once.
    EXPECT_EQ(err.count("photocolorimeter: настройки и сканы хранятся в папке " + folder + "\n"), 1)
        << err.toStdString();
    EXPECT_EQ(TreeOf(root), before) << "nothing is written beside the extracted program";
    // Removing an entry needs write permission on its folder, so usr/bin is opened again before
    // the temporary tree is deleted.
    OpenForWriting(bin);
}

} // namespace
