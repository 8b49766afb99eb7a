/*
 * Checks that a profile write swaps in a complete new file or leaves the old one alone, and which
 * mode the result has. Two tests fork: the child does the writing, so the size limit or the kill
 * hits only the child, while the parent judges by exit status and file content.
 */
#include "platform/profile/profile.h"
#include "tests/platform/profile/file_fixture.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

unsigned modeOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

TEST_F(ProfileFileTest, ReplacementKeepsModeAndLeavesNoTemporaryFile)
{
    writeFileText(file_, "[Main]\r\nLeft=1\r\n");
    // 0640 differs from the 0644 a fresh file gets under the common umask of 022, so a lost mode
    // would show.
    ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
    for (int i = 0; i < 5; ++i)
        ASSERT_NE(WritePrivateProfileStringA("Main", "Left", std::to_string(i).c_str(), file_.c_str()), 0);
    EXPECT_EQ(modeOf(file_), 0640u);
    EXPECT_TRUE(strayFiles().empty());
}

TEST_F(ProfileFileTest, NewFileGetsTheUsualMode)
{
    mode_t mask = ::umask(022);
    ASSERT_NE(WritePrivateProfileStringA("Main", "Left", "1", file_.c_str()), 0);
    ::umask(mask);
    EXPECT_EQ(modeOf(file_), 0644u);
}

// A write cut short (here: the file size limit, as a full disk would) leaves the original whole.
TEST_F(ProfileFileTest, WriteCutShortLeavesOriginalAndNoTemporaryFile)
{
    const std::string before = "[Main]\r\nLeft=1\r\n" + std::string(8192, ';') + "\r\n";
    writeFileText(file_, before);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, passing the limit makes the write fail instead of killing the
        // child, so the call can return 0. The file holds 8210 bytes, so no full copy fits in
        // 4096.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit { 4096, 4096 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(WritePrivateProfileStringA("Main", "Left", "2", file_.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut-short write must report failure";
    EXPECT_EQ(readFileText(file_), before);
    EXPECT_TRUE(strayFiles().empty());
}

// A reader racing a writer, and a writer killed at an arbitrary point, only ever see one of the
// complete versions.
TEST_F(ProfileFileTest, ReadersAndKillsNeverSeeATornFile)
{
    const std::string padding(256 * 1024, ';');
    auto version
        = [&](char value) { return "[Main]\r\nLeft=" + std::string(1, value) + "\r\n" + padding + "\r\n"; };
    writeFileText(file_, version('a'));
    pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The loop never ends by itself; SIGKILL stops it wherever it happens to be.
        for (unsigned i = 0;; ++i)
            WritePrivateProfileStringA("Main", "Left", (i % 2) ? "a" : "b", file_.c_str());
    }
    int torn = 0;
    for (int i = 0; i < 300; ++i) {
        auto seen = readFileText(file_);
        // A file that is missing or cannot be read counts as torn too.
        if (!seen || (*seen != version('a') && *seen != version('b')))
            ++torn;
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    EXPECT_EQ(torn, 0);
    auto last = readFileText(file_);
    EXPECT_TRUE(last == version('a') || last == version('b'));
}

} // namespace
