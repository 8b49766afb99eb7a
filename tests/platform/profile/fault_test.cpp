// Faults around the settings writes: a process killed at any moment of the exit writes, a full
// file system, a read-only mount. The settings file is always one whole version, foreign lines
// included, and a write that cannot finish says so.
#include "platform/profile/profile.h"
#include "tests/platform/profile/file_fixture.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sched.h>
#include <set>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>

extern char** environ;

namespace {

const std::string foreignLines = "; the user's own notes\r\n[Recent]\r\nfile1=/music/a b.mid\r\n\r\n"
                                 "[Main]\r\nLeft=1200\r\nTop=900\r\nColour=blue\r\nVersion=0.11\r\n"
                                 "Revision=3\r\nLastFiles=/old.wav\r\n[Tail]\r\nkeep=me";

const std::vector<std::string> exitWrites
    = { "Left=3045", "Top=2250", "Version=0.12", "Revision=17", "LastFiles=/music/ソング 2.mid" };

pid_t spawnWriter(const std::string& file, std::size_t writes)
{
    std::vector<std::string> words { PKTM_EXIT_WRITER, file };
    words.insert(words.end(), exitWrites.begin(), exitWrites.begin() + static_cast<std::ptrdiff_t>(writes));
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

int waitStatus(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return status;
}

// Runs `body` in a forked child; its gtest failures print there and fail the child. 77 = skipped.
int runInChild(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int code = body();
        std::fflush(nullptr);
        ::_exit(code != 0 ? code : (::testing::Test::HasFailure() ? 1 : 0));
    }
    const int status = waitStatus(child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(ProfileFileTest, KilledAtAnyMomentOfTheExitWritesLeavesOneWholeVersion)
{
    // Every version the file may legitimately hold: before the writes and after each of them.
    std::vector<std::string> versions { foreignLines };
    for (std::size_t writes = 1; writes <= exitWrites.size(); ++writes) {
        writeFileText(file_, foreignLines);
        ASSERT_EQ(waitStatus(spawnWriter(file_, writes)), 0);
        versions.push_back(*readFileText(file_));
    }
    ASSERT_EQ(std::set<std::string>(versions.begin(), versions.end()).size(), versions.size());

    // How long the whole sequence takes here, start-up included: kills land anywhere in it.
    std::vector<double> durations;
    for (int i = 0; i < 5; ++i) {
        writeFileText(file_, foreignLines);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(waitStatus(spawnWriter(file_, exitWrites.size())), 0);
        durations.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(durations.begin(), durations.end());
    std::mt19937 random(9);
    std::uniform_real_distribution<double> moment(0, durations[2] * 1.1);

    std::map<std::size_t, int> landed; // version index -> kills that left it
    for (int kill = 0; kill < 200; ++kill) {
        writeFileText(file_, foreignLines);
        const pid_t writer = spawnWriter(file_, exitWrites.size());
        ASSERT_GT(writer, 0);
        const auto until
            = std::chrono::steady_clock::now() + std::chrono::duration<double, std::micro>(moment(random));
        while (std::chrono::steady_clock::now() < until) { }
        ::kill(writer, SIGKILL);
        waitStatus(writer);
        const auto seen = readFileText(file_);
        ASSERT_TRUE(seen.has_value()) << "the settings file vanished at kill " << kill;
        const auto found = std::find(versions.begin(), versions.end(), *seen);
        ASSERT_NE(found, versions.end()) << "a torn settings file at kill " << kill << ":\n" << *seen;
        ++landed[static_cast<std::size_t>(found - versions.begin())];
        for (const char* foreign : { "; the user's own notes\r\n", "file1=/music/a b.mid\r\n",
                 "Colour=blue\r\n", "[Tail]\r\nkeep=me" })
            ASSERT_NE(seen->find(foreign), std::string::npos) << foreign;
        // A kill between making the sibling and renaming it may leave the sibling; never the file.
        for (const auto& stray : strayFiles())
            std::filesystem::remove(folder_ / stray);
    }
    std::string spread;
    for (const auto& [index, count] : landed)
        spread += " after " + std::to_string(index) + " writes: " + std::to_string(count) + ";";
    std::cout << "kills by the version they left:" << spread << "\n";
    // The kills must have hit inside the sequence, not only before or after it.
    EXPECT_GE(landed.size(), 3u) << spread;
}

// A small memory file system of its own, in a private mount namespace (as root, or through a user
// namespace), filled up: the write fails and the file is untouched.
TEST_F(ProfileFileTest, FullAndReadOnlyFileSystemFailTheWriteAndTearNothing)
{
    const auto mountPoint = folder_ / "small";
    std::filesystem::create_directory(mountPoint);
    const std::string file = (mountPoint / "test.ini").string();
    const int result = runInChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return 77;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
            return 77;
        writeFileText(file, foreignLines);
        // Fill every block that is left.
        const int filler = ::open((mountPoint / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'x');
        while (::write(filler, block.data(), block.size()) > 0) { }
        while (::write(filler, block.data(), 1) > 0) { }
        ::close(filler);
        EXPECT_EQ(WritePrivateProfileStringA("Main", "Left", "3045", file.c_str()), 0);
        EXPECT_EQ(
            WritePrivateProfileStringA("Main", "LastFiles", std::string(8000, 'y').c_str(), file.c_str()), 0);
        EXPECT_EQ(readFileText(file), foreignLines);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mountPoint), {}), 2)
            << "a sibling was left";

        // Room again: the same write goes through.
        std::filesystem::remove(mountPoint / "filler");
        EXPECT_NE(WritePrivateProfileStringA("Main", "Left", "3045", file.c_str()), 0);

        // Read-only: refused whoever asks.
        const auto written = readFileText(file);
        EXPECT_EQ(::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        EXPECT_EQ(WritePrivateProfileStringA("Main", "Left", "1", file.c_str()), 0);
        EXPECT_EQ(readFileText(file), written);
        return 0;
    });
    if (result == 77)
        GTEST_SKIP() << "cannot mount a private tmpfs here (needs root or user namespaces)";
    EXPECT_EQ(result, 0);
}

} // namespace
