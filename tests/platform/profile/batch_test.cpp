// Several keys at once: one reading gives what one call per key gives, one replacement leaves
// what one call per key leaves, and what a killed write left behind is cleared.
#include "platform/profile/profile.h"
#include "tests/platform/profile/file_fixture.h"

#include <algorithm>
#include <string>
#include <sys/wait.h>

namespace {

const std::vector<profile::Entry> exitEntries = { { "Left", "3045" }, { "Top", "-600" },
    { "Version", "0.12" }, { "Revision", "17" }, { "LastFiles", "/music/\xff name.mid" } };

// Starting files: none, the program's own, foreign lines around and inside the section, no final
// line break, the section twice, a key twice, a key in another case, the keys in reverse order.
const std::optional<std::string> startingFiles[] = {
    std::nullopt, "[Main]\r\nLeft=1\r\nTop=2\r\nVersion=0.11\r\nRevision=3\r\nLastFiles=/a.mid\r\n",
    "; notes\r\n[Other]\r\nx=y\r\n[Main]\r\nColour=blue\r\n\r\nTop=9\r\n; mid\r\n[Tail]\r\nkeep=me",
    "[Main]\nLeft=1", "no section line", "[main]\r\nleft=1\r\n[Main]\r\nLeft=2\r\n",
    "[Main]\r\nTop=1\r\nTop=2\r\nlastfiles = \"/q.mid\" \r\n",
    "[Main]\r\nLastFiles=/a.mid\r\nRevision=3\r\n; between\r\nTop=2\r\nLeft=1\r\n", // the reverse order
};

TEST_F(ProfileFileTest, OneReplacementLeavesWhatOneCallPerKeyLeaves)
{
    const std::string sequential = (folder_ / "sequential.ini").string();
    for (const auto& before : startingFiles) {
        SCOPED_TRACE(before.value_or("(no file)"));
        std::filesystem::remove(file_);
        std::filesystem::remove(sequential);
        if (before) {
            writeFileText(file_, *before);
            writeFileText(sequential, *before);
        }
        for (const auto& [key, value] : exitEntries)
            ASSERT_NE(WritePrivateProfileStringA("Main", key.c_str(), value.c_str(), sequential.c_str()), 0);
        ASSERT_NE(profile::writeValues(file_.c_str(), "Main", exitEntries), 0);
        EXPECT_EQ(readFileText(file_), readFileText(sequential));

        const std::vector<std::string> keys { "LastFiles", "top", "Colour", "missing" };
        const auto values = profile::readValues(file_.c_str(), "Main", keys, 1024);
        ASSERT_EQ(values.size(), keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            char buffer[1024];
            const auto length = GetPrivateProfileStringA(
                "Main", keys[i].c_str(), "\x01", buffer, sizeof buffer, file_.c_str());
            const bool missing = length == 1 && buffer[0] == '\x01';
            EXPECT_EQ(values[i], missing ? std::nullopt : std::optional<std::string>(buffer)) << keys[i];
        }
    }
    std::filesystem::remove(sequential);
    EXPECT_TRUE(strayFiles().empty());
}

TEST_F(ProfileFileTest, OneRefusedEntryRefusesTheWholeReplacement)
{
    const std::string before = "[Main]\r\nLeft=1\r\nLastFiles=/good.mid\r\n";
    writeFileText(file_, before);
    const std::vector<std::vector<profile::Entry>> refused = {
        { { "Left", "2" }, { "LastFiles", "/a\nb.mid" } },
        { { "Left", "2" }, { "LastFiles", "/a\r[Main]" } },
        { { "Left", "2" }, { "bad=key", "1" } },
    };
    for (const auto& entries : refused) {
        EXPECT_EQ(profile::writeValues(file_.c_str(), "Main", entries), 0);
        EXPECT_EQ(readFileText(file_), before);
    }
    EXPECT_EQ(profile::writeValues(file_.c_str(), "Main", { { "Left", "2" }, { "left", "3" } }), 1);
    EXPECT_EQ(readFileText(file_), "[Main]\r\nLeft=3\r\nLastFiles=/good.mid\r\n");
}

TEST_F(ProfileFileTest, OnlyWhatADeadWriterLeftBehindIsRemoved)
{
    writeFileText(file_, "[Main]\r\n");
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const std::string deadName = ".test.ini." + std::to_string(dead) + ".0.tmp";
    const std::vector<std::string> kept = {
        ".test.ini." + std::to_string(::getpid()) + ".3.tmp", // this process is writing it
        ".test.ini.1.0.tmp", // a process that runs
        ".test.ini.x" + std::to_string(dead) + ".0.tmp", // not one of our names
        ".other.ini." + std::to_string(dead) + ".0.tmp", // another file's
    };
    writeFileText((folder_ / deadName).string(), "[Main]\r\nhalf");
    for (const auto& name : kept)
        writeFileText((folder_ / name).string(), "x");
    profile::removeLeftOverWrites(file_.c_str());
    auto left = strayFiles();
    std::sort(left.begin(), left.end());
    auto expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(readFileText(file_), "[Main]\r\n");
}

} // namespace
