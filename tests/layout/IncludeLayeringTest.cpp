// Every #include "x/..." of a project header must come from the including file's own folder
// or from a project library that its target links. The build writes, per target, its folder,
// its sources and the libraries it may include from (include-map.txt).
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One target block of the include map. Links holds library names that are compared with the Name
// of other targets, and Library decides whether the listed headers can belong to this target.
struct Target
{
    std::string Name;
    bool Library = false;
    fs::path Dir;
    std::set<std::string> Links;
    std::vector<fs::path> Sources;
};

// The first word of a line tells its kind. Link and source lines belong to the latest target line
// above them, and those before the first target are dropped, as are lines of an unknown kind.
// "target pc_low STATIC_LIBRARY /x/src/low" gives Name pc_low, Library true and Dir /x/src/low.
std::vector<Target> ReadMap(std::istream& in)
{
    std::vector<Target> targets;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        std::string rest;
        // Takes the whole remainder after the gap, so a path with spaces stays in one piece.
        std::getline(words >> std::ws, rest);
        if (kind == "target") {
            std::istringstream parts(rest);
            Target t;
            std::string type;
            parts >> t.Name >> type;
            std::string dir;
            std::getline(parts >> std::ws, dir);
            t.Library = type != "EXECUTABLE";
            // Paths serve as map keys and are compared as text, so they are brought to the same
            // normal form that Violations gives the headers it finds.
            t.Dir = fs::path(dir).lexically_normal();
            targets.push_back(std::move(t));
        } else if (kind == "link" && !targets.empty()) {
            targets.back().Links.insert(rest);
        } else if (kind == "source" && !targets.empty()) {
            targets.back().Sources.push_back(fs::path(rest).lexically_normal());
        }
    }
    return targets;
}

// The name in a line's #include "name", or nothing.
std::string QuotedInclude(const std::string& line)
{
    // Blanks may stand before the # and between it and the word: `  #  include "low/Loose.h" // x`
    // gives low/Loose.h, and the text after the closing quote is ignored.
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return {};
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return {};
    at = line.find_first_not_of(" \t", at + 7);
    // An include in angle brackets stops here, which keeps system and library headers out of the
    // check.
    if (at == std::string::npos || line[at] != '"')
        return {};
    const size_t end = line.find('"', at + 1);
    return end == std::string::npos ? std::string() : line.substr(at + 1, end - at - 1);
}

// True when dir is top itself or lies below it, judged by the text of the paths. For src/top in
// src the relative path is "top", for equal paths ".", and for src/low in src/top it is "../low",
// which fails. An empty result means that no relative path exists.
bool Within(const fs::path& dir, const fs::path& top)
{
    const fs::path up = dir.lexically_relative(top);
    return !up.empty() && *up.begin() != "..";
}

std::string Joined(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " or ") + name;
    return text;
}

// One line per include that its target has no link for: "file:line: ...".
std::vector<std::string> Violations(const std::vector<Target>& targets, const fs::path& root)
{
    std::map<fs::path, std::set<std::string>> owners; // header -> libraries listing it
    std::map<fs::path, std::set<std::string>> holders; // folder -> libraries with sources there
    for (const Target& t : targets) {
        // Executables own no headers here, as no target could gain the right to include them by a
        // link.
        if (!t.Library)
            continue;
        holders[t.Dir].insert(t.Name);
        for (const fs::path& source : t.Sources) {
            owners[source].insert(t.Name);
            holders[source.parent_path()].insert(t.Name);
        }
    }
    // Tries the including file's folder first, then src, tests and bench; the first file that
    // exists wins. An empty path means the name was found in none of them.
    const auto resolve = [&](const fs::path& from, const std::string& name) -> fs::path {
        for (const fs::path& base :
            { from.parent_path(), root / "src", root / "tests", root / "bench" }) {
            const fs::path candidate = (base / name).lexically_normal();
            if (fs::is_regular_file(candidate))
                return candidate;
        }
        return {};
    };
    std::set<std::string> found;
    for (const Target& t : targets) {
        // Direct links alone count. A library reached through another one must be linked by name
        // as well, as the case with just pc_mid for the app shows.
        std::set<std::string> allowed = t.Links;
        allowed.insert(t.Name);
        for (const fs::path& file : t.Sources) {
            std::ifstream in(file);
            std::string line;
            // The number grows in the loop header, so the continue statements below do not upset
            // the count.
            for (int number = 1; std::getline(in, line); ++number) {
                const std::string name = QuotedInclude(line);
                if (name.empty())
                    continue;
                const fs::path header = resolve(file, name);
                if (header.empty() || header.parent_path() == file.parent_path())
                    continue;
                // A header a library lists belongs to that library; any other to its folder.
                const auto owner = owners.find(header);
                // An unknown folder gets an empty set from holders[], which later reads "a folder
                // no library holds". Adding to a std::map leaves references to its other entries
                // valid.
                const std::set<std::string>& from
                    = owner != owners.end() ? owner->second : holders[header.parent_path()];
                // A loose header of the target's folder, or of a folder above it (a tree's
                // shared helpers), is the target's own.
                if (owner == owners.end() && Within(t.Dir, header.parent_path()))
                    continue;
                // When several libraries list the header or share its folder, a link to one of
                // them is enough.
                bool linked = false;
                for (const std::string& lib : from)
                    linked = linked || allowed.count(lib) > 0;
                if (linked)
                    continue;
                found.insert(file.lexically_relative(root).string() + ':' + std::to_string(number)
                    + ": includes \"" + name + "\" from "
                    + (from.empty() ? "a folder no library holds" : Joined(from)) + ", which "
                    + t.Name + " does not link");
            }
        }
    }
    return { found.begin(), found.end() };
}

TEST(IncludeLayering, EveryProjectIncludeComesFromALinkedLibrary)
{
    std::ifstream in(INCLUDE_MAP);
    ASSERT_TRUE(in) << INCLUDE_MAP;
    const std::vector<Target> targets = ReadMap(in);
    size_t sources = 0;
    for (const Target& t : targets)
        sources += t.Sources.size();
    // A map that is empty or wrongly read would give no violations and let the test pass, so its
    // size is checked first.
    ASSERT_GT(sources, 100u) << "the map lists the project's sources";
    for (const std::string& v : Violations(targets, PROJECT_ROOT))
        ADD_FAILURE() << v;
}

// A small tree: the checker finds what it must, and only that.
class LayeringFixture : public testing::Test
{
protected:
    // Dir must stay above Root: members are initialised in the order of declaration, and Root is
    // made from Dir's path.
    QTemporaryDir Dir;
    fs::path Root = fs::path(Dir.path().toStdString());

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Write("src/low/Low.h", "#pragma once\n");
        Write("src/low/Loose.h", "#pragma once\n");
        Write("src/mid/Mid.h", "#pragma once\n#include \"low/Low.h\"\n");
        Write("src/mid/Mid.cpp",
            "#include \"mid/Mid.h\"\n\n#include <vector>\n  #  include \"low/Loose.h\" // x\n");
        Write("src/top/Top.cpp",
            "#include \"mid/Mid.h\"\n#include \"Near.h\"\n#include \"low/Low.h\"\n");
        // Neither include may be reported: not-here.h exists nowhere, and Shared.h is a loose
        // header in a folder above the target's.
        Write(
            "src/top/Near.h", "#pragma once\n#include \"gen/not-here.h\"\n#include \"Shared.h\"\n");
        Write("src/Shared.h", "#pragma once\n");
    }

    void Write(const std::string& name, const std::string& text)
    {
        fs::create_directories((Root / name).parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // Check reads it.
        std::ofstream(Root / name) << text;
    }

    // The link arguments are pasted into the map as they are, so they must be empty or whole lines
    // that end in a newline.
    std::vector<std::string> Check(const std::string& midLinks, const std::string& topLinks)
    {
        std::istringstream map("target pc_low STATIC_LIBRARY " + (Root / "src/low").string()
            + "\nsource " + (Root / "src/low/Low.h").string() + "\ntarget pc_mid STATIC_LIBRARY "
            + (Root / "src/mid").string() + "\n" + midLinks + "source "
            + (Root / "src/mid/Mid.h").string() + "\nsource " + (Root / "src/mid/Mid.cpp").string()
            + "\ntarget app EXECUTABLE " + (Root / "src/top").string() + "\n" + topLinks + "source "
            + (Root / "src/top/Top.cpp").string() + "\nsource " + (Root / "src/top/Near.h").string()
            + "\n");
        return Violations(ReadMap(map), Root);
    }
};

TEST_F(LayeringFixture, NamesTheFileTheLineAndTheMissingLink)
{
    // Expected lists are in sorted order, as Violations returns them, so Mid.cpp precedes Mid.h.
    const struct
    {
        std::string MidLinks, TopLinks;
        std::vector<std::string> Expected;
    } cases[] = {
        { "link pc_low\n", "link pc_mid\nlink pc_low\n", {} },
        { "", "link pc_mid\nlink pc_low\n",
            { "src/mid/Mid.cpp:4: includes \"low/Loose.h\" from pc_low, which pc_mid does not link",
                "src/mid/Mid.h:2: includes \"low/Low.h\" from pc_low, which pc_mid does not "
                "link" } },
        { "link pc_low\n", "link pc_mid\n",
            { "src/top/Top.cpp:3: includes \"low/Low.h\" from pc_low, which app does not link" } },
        { "link pc_low\n", "",
            { "src/top/Top.cpp:1: includes \"mid/Mid.h\" from pc_mid, which app does not link",
                "src/top/Top.cpp:3: includes \"low/Low.h\" from pc_low, which app does not "
                "link" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.MidLinks + "|" + c.TopLinks);
        EXPECT_EQ(Check(c.MidLinks, c.TopLinks), c.Expected);
    }
}

} // namespace
