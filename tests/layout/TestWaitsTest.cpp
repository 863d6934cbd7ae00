// No test waits a fixed time on the wall clock: sleeping, or waiting a spell to see that nothing
// happens, passes on a starved machine whether or not the behaviour holds. Tests wait for an
// event with a deadline or drive the clock they test; the few planned pauses and polls with a
// deadline live in tests/common.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool IdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// A line's code without its string literals' contents and its // comment.
std::string CodeOf(const std::string& line)
{
    std::string code;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            if (!quote)
                code += c;
            continue;
        }
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/')
            break;
        // A quote after a digit separates the digits of a number (60'000).
        if (c == '"'
            || (c == '\'' && (i == 0 || !std::isdigit(static_cast<unsigned char>(line[i - 1])))))
            quote = c;
        code += c;
    }
    return code;
}

// The fixed waits a line's code calls, in the order they stand.
std::vector<std::string> FixedWaits(const std::string& line)
{
    static const char* const kWaits[]
        = { "qWait", "qSleep", "sleep_for", "sleep_until", "msleep", "usleep", "sleep" };
    const std::string code = CodeOf(line);
    std::vector<std::pair<size_t, std::string>> found;
    for (const std::string name : kWaits) {
        for (size_t at = code.find(name + '('); at != std::string::npos;
             at = code.find(name + '(', at + 1))
            if (at == 0 || !IdentifierChar(code[at - 1]))
                found.emplace_back(at, name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (const auto& f : found)
        names.push_back(f.second);
    return names;
}

// "file:line: calls name" for every fixed wait in the tree's test sources outside tests/common.
std::vector<std::string> Offences(const fs::path& root)
{
    std::vector<std::string> offences;
    const fs::path tests = root / "tests";
    for (const auto& entry : fs::recursive_directory_iterator(tests)) {
        const fs::path& file = entry.path();
        const fs::path relative = file.lexically_relative(root);
        if (!entry.is_regular_file() || (file.extension() != ".cpp" && file.extension() != ".h")
            || *std::next(relative.begin()) == "common")
            continue;
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            for (const std::string& name : FixedWaits(line))
                offences.push_back(relative.generic_string() + ':' + std::to_string(number)
                    + ": calls " + name + "(");
    }
    std::sort(offences.begin(), offences.end());
    return offences;
}

TEST(TestWaits, NoTestOutsideTheCommonHelpersWaitsAFixedTime)
{
    ASSERT_TRUE(fs::is_directory(fs::path(PROJECT_ROOT) / "tests" / "layout")) << PROJECT_ROOT;
    for (const std::string& offence : Offences(PROJECT_ROOT))
        ADD_FAILURE() << offence;
}

TEST(TestWaits, CallsAreFoundByTheirWholeNameOutsideCommentsAndStrings)
{
    const struct
    {
        const char* line;
        std::vector<std::string> waits;
    } cases[] = {
        { "    QTest::qWait(50);", { "qWait" } },
        { "QTest::qSleep(10); QThread::msleep(5);", { "qSleep", "msleep" } },
        { "std::this_thread::sleep_for(30ms);", { "sleep_for" } },
        { "std::this_thread::sleep_until(t);", { "sleep_until" } },
        { "QThread::usleep(offset);", { "usleep" } },
        { "::sleep(1);", { "sleep" } },
        { "if (x) sleep (1);", {} }, // a call is written without the blank
        { "QTest::qWaitFor([&] { return done; }, 5000);", {} },
        { "QTest::qWaitForWindowExposed(w);", {} },
        { "bool asleep(int); Deepsleep(2); my_sleep(3);", {} },
        { "child.waitForFinished(20000);", {} },
        { "Tick(); // once qWait(50) stood here", {} },
        { "Say(\"qWait(\\\"x\\\")\"); const char c = '\"'; msleep(1);", { "msleep" } },
        { "const char* url = \"http://h/\"; usleep(2);", { "usleep" } },
        { "QTest::qWaitFor(done, 60'000); msleep(1);", { "msleep" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FixedWaits(c.line), c.waits) << c.line;
}

TEST(TestWaits, OffencesNameTheFileAndLineAndSpareTheCommonHelpers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root(dir.path().toStdString());
    const auto write = [&](const std::string& name, const std::string& text) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << text;
    };
    write("tests/ui/A.cpp", "#include <QTest>\n\nvoid f()\n{\n    QTest::qWait(500);\n}\n");
    write("tests/ui/B.h", "inline void g() { std::this_thread::sleep_for(1ms); }\n");
    write("tests/ui/notes.txt", "QTest::qWait(500);\n");
    write("tests/common/Waits.h", "inline void p() { QThread::usleep(1); }\n");
    write("tests/capture/C.cpp", "QTest::qWaitFor(done, 100);\n");
    const std::vector<std::string> want
        = { "tests/ui/A.cpp:5: calls qWait(", "tests/ui/B.h:1: calls sleep_for(" };
    EXPECT_EQ(Offences(root), want);
}

} // namespace
