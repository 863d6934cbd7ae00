/*
 * Checks which folder ChooseDataDir picks for the program's files and what it says about the
 * choice. The fixture builds a small tree in a temporary folder, with places for the executable,
 * the user's documents and the installed package, and Places() passes these in. The expected order
 * is the --data-dir option first, then the executable's folder if it accepts files and isn't the
 * package's, then a folder under documents. Permissions don't bind root, so the read-only case can
 * run the choice in a child process as another user.
 */
#include "app/DataDir.h"
#include "common/Unprivileged.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList EntriesOf(const QString& folder)
{
    // Hidden and system entries are listed too, so a leftover probe file shows up even if its name
    // starts with a dot. A missing folder also gives an empty list, so this alone doesn't prove
    // that a folder exists.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class DataDir : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        exe = root.filePath(QStringLiteral("build"));
        home = root.filePath(QStringLiteral("home"));
        // Only the path is set. The folder itself isn't created, so tests can tell whether
        // ChooseDataDir made it.
        documents = home + QStringLiteral("/Documents");
        installed = root.filePath(QStringLiteral("usr/bin"));
        ASSERT_TRUE(QDir().mkpath(exe) && QDir().mkpath(home) && QDir().mkpath(installed));
    }
    // Runs even after a failed assertion or a skip, so the write protection set by a test is
    // lifted before the temporary folder is removed.
    void TearDown() override { OpenForWriting(exe); }

    DataDirPlaces Places(const QString& option = {}) const
    {
        return { exe, option, documents, installed };
    }
    QString PerUser() const { return documents + QStringLiteral("/Фотоколориметр"); }

    // ChooseDataDir as a user whom the folders' permissions bind: this process, or the user
    // nobody in a child when this process runs as root.
    DataDirChoice ChooseAsBound(const DataDirPlaces& places, bool asNobody)
    {
        // With asNobody set, AsNobody() must not be empty, because its first item is used as the
        // program to start. The caller checks this beforehand.
        if (!asNobody)
            return ChooseDataDir(places);
        QProcess child;
        child.setProgram(AsNobody().front());
        // The child expects the option as its last argument, after the executable, documents and
        // package folders. This differs from the field order of DataDirPlaces.
        child.setArguments(AsNobody().mid(1)
            << QStringLiteral(DATA_DIR_CHILD) << places.ExeDir << places.Documents
            << places.InstalledBinDir << places.Option);
        child.start();
        EXPECT_TRUE(child.waitForFinished(20000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        // Three printed lines, each ended by a newline, split into four pieces with an empty last
        // one, so the check asks for at least three.
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n');
        EXPECT_GE(lines.size(), 3);
        if (lines.size() < 3)
            return {};
        return { lines[0], lines[1], lines[2] };
    }

    QTemporaryDir root;
    QString exe;
    QString home;
    QString documents;
    QString installed;
};

TEST_F(DataDir, WritableExecutableFolderKeepsTheFilesAndNoProbeIsLeft)
{
    const DataDirChoice choice = ChooseDataDir(Places());
    EXPECT_EQ(choice.Dir, exe + QLatin1Char('/'));
    EXPECT_EQ(choice.Notice, QString());
    EXPECT_EQ(choice.Error, QString());
    EXPECT_EQ(EntriesOf(exe), QStringList()) << "the probe file is removed";
    EXPECT_FALSE(QFileInfo::exists(documents)) << "nothing is made in the documents folder";
}

TEST_F(DataDir, ReadOnlyExecutableFolderSendsTheFilesToDocumentsSaidOnce)
{
    // Made in advance because the user nobody may be unable to create it inside a home folder that
    // belongs to root.
    ASSERT_TRUE(QDir().mkpath(documents));
    ASSERT_TRUE(CloseForWriting(exe));
    // Root writes into a read-only folder; the choice is then made as the user nobody.
    const bool asNobody = FolderAcceptsFiles(exe);
    if (asNobody) {
        if (AsNobody().isEmpty())
            GTEST_SKIP()
                << "running as root without setpriv: no user whom a read-only folder binds";
        // QTemporaryDir creates its folder for the owner alone, so without this the other user
        // couldn't reach anything below it.
        ASSERT_TRUE(OpenForReading(root.path()));
        ASSERT_TRUE(OpenForWriting(documents));
    }

    const DataDirChoice first = ChooseAsBound(Places(), asNobody);
    EXPECT_EQ(first.Dir, PerUser() + QLatin1Char('/'));
    EXPECT_EQ(first.Notice, QStringLiteral("настройки и сканы хранятся в папке ") + PerUser());
    EXPECT_EQ(first.Error, QString());
    EXPECT_TRUE(QFileInfo(PerUser()).isDir());
    EXPECT_EQ(EntriesOf(PerUser()), QStringList()) << "the probe file is removed";

    // The per-user folder now exists from the first call. The same places have to give the same
    // folder, this time without the notice.
    const DataDirChoice second = ChooseAsBound(Places(), asNobody);
    EXPECT_EQ(second.Dir, first.Dir);
    EXPECT_EQ(second.Notice, QString()) << "said on the first start only";
    EXPECT_EQ(EntriesOf(exe), QStringList());
}

TEST_F(DataDir, PackageFolderIsNeverUsedAndAMissingDocumentsFolderIsCreated)
{
    // Even where it accepts files (root in /usr/bin), the package's folder keeps none.
    DataDirPlaces places = Places();
    // Names the package folder by a detour, usr/bin/../bin/, so comparing the raw path texts
    // wouldn't recognise it. The folder is writable here, so permissions can't be what rules it
    // out.
    places.ExeDir = installed + QStringLiteral("/../bin/");
    ASSERT_FALSE(QFileInfo::exists(documents));

    const DataDirChoice choice = ChooseDataDir(places);
    EXPECT_EQ(choice.Dir, PerUser() + QLatin1Char('/'));
    EXPECT_EQ(choice.Notice, QStringLiteral("настройки и сканы хранятся в папке ") + PerUser());
    EXPECT_TRUE(QFileInfo(PerUser()).isDir());
    EXPECT_EQ(EntriesOf(installed), QStringList());
}

TEST_F(DataDir, DataDirOptionWinsAndAMissingFolderIsCreated)
{
    const QString previous = QDir::currentPath();
    // Relative options are resolved against the current folder. It belongs to the whole process,
    // so it is put back after the loop, before the temporary folder disappears.
    ASSERT_TRUE(QDir::setCurrent(root.path()));
    const struct
    {
        QString option;
        QString dir;
    } cases[] = {
        { exe, exe + QLatin1Char('/') },
        { root.filePath(QStringLiteral("a/b/c")), root.filePath(QStringLiteral("a/b/c/")) },
        { QStringLiteral("relative/Данные/"), root.filePath(QStringLiteral("relative/Данные/")) },
        { QStringLiteral("./x/../y"), root.filePath(QStringLiteral("y/")) },
    };
    // The expected folders are absolute, have . and .. resolved and end in exactly one slash,
    // whether or not the option had one. For instance, ./x/../y becomes y/ under the root although
    // x doesn't exist.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option.toStdString());
        const DataDirChoice choice = ChooseDataDir(Places(c.option));
        EXPECT_EQ(choice.Dir, c.dir);
        EXPECT_EQ(choice.Notice, QString());
        EXPECT_EQ(choice.Error, QString());
        EXPECT_TRUE(QFileInfo(c.dir).isDir());
    }
    QDir::setCurrent(previous);
    EXPECT_FALSE(QFileInfo::exists(documents));
}

TEST_F(DataDir, NoUsableFolderSaysWhyAndGivesNone)
{
    // Nobody, root included, can make a folder below a regular file.
    const QString file = root.filePath(QStringLiteral("file"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // In the first and third rows the executable's folder is writable, yet the result is an error:
    // a failing option doesn't fall back to another folder. The second and fourth rows rule out
    // the package folder and then fail on documents, once because it is a file and once because
    // none is given.
    const struct
    {
        DataDirPlaces places;
        QString named;
    } cases[] = {
        { { exe, file + QStringLiteral("/data"), documents, installed }, file + "/data" },
        { { installed, {}, file, installed }, file + QStringLiteral("/Фотоколориметр") },
        { { exe, file, documents, installed }, file },
        { { installed, {}, {}, installed }, QStringLiteral("документов") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named.toStdString());
        const DataDirChoice choice = ChooseDataDir(c.places);
        EXPECT_EQ(choice.Dir, QString());
        EXPECT_TRUE(choice.Error.contains(c.named)) << choice.Error.toStdString();
    }
}

} // namespace
