// Two real processes of one executable: the second ends at once, silently, touching nothing;
// one with a file that the running copy does not take says so and fails.
#include "tests/support/files.h"
#include "toolkit/instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX defines this variable but leaves its declaration to the program.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto deadline = 60s; // generous: the machine is shared, and ASan builds start slowly

// Owns one child from spawn to reaping. status_ is filled once, when waitpid collects the child;
// from then on the pid may belong to another process, so running() and the destructor do not touch
// it again.
class Process {
public:
    // A null runtimeDir passes the environment on unchanged, "" drops XDG_RUNTIME_DIR, and other
    // text replaces it. A non-empty file becomes the child's single argument.
    Process(const fs::path& executable, const fs::path& output, const char* runtimeDir = nullptr,
        const std::string& file = {})
    {
        // The environment the copy starts with: another runtime folder, or none ("").
        std::vector<std::string> env;
        // "XDG_RUNTIME_DIR=" is 16 characters long; comparing with the equals sign included spares
        // variables whose names merely begin the same way.
        for (char** e = environ; *e; ++e)
            if (runtimeDir == nullptr || std::string_view(*e).substr(0, 16) != "XDG_RUNTIME_DIR=")
                env.emplace_back(*e);
        if (runtimeDir != nullptr && *runtimeDir != '\0')
            env.push_back(std::string("XDG_RUNTIME_DIR=") + runtimeDir);
        // These pointers lead into the strings of env, so they are gathered only once env is
        // complete: a later push_back could move the strings and leave the pointers dangling.
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        // posix_spawn takes no count; the null pointer ends the list, as it does for argv below.
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the child in the order added: standard output is opened on the file
        // first, then standard error is made a copy of it, so both streams end up in one file.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const std::string path = executable.string();
        std::vector<char*> argv { const_cast<char*>(path.c_str()) };
        if (!file.empty())
            argv.push_back(const_cast<char*>(file.c_str()));
        argv.push_back(nullptr);
        // posix_spawn returns the error number itself. With pid_ at -1, running() is false and
        // wait() gives nothing at once, so a failed start shows up as a missing status.
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process()
    {
        // Asking running() first collects a child that has already ended, so the signal goes only
        // to one not yet reaped. The wait afterwards keeps a killed child from staying a zombie.
        if (running()) {
            kill(pid_, SIGKILL);
            wait();
        }
    }
    pid_t pid() const { return pid_; }
    bool running()
    {
        if (pid_ <= 0 || status_)
            return false;
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child lives and its pid just once, after it
        // ends. The status has to be kept at that moment, since it cannot be fetched again.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            return false;
        }
        return true;
    }
    // The exit status, or nothing when it is still running at the deadline.
    std::optional<int> wait(std::chrono::steady_clock::duration limit = deadline)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        // running() does the reaping, so this loop both polls and fills status_.
        while (running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The process holding the instance lock, as the lock file names it; 0 when there is none.
pid_t lockHolder(const fs::path& lock)
{
    std::ifstream in(lock);
    long pid = 0;
    // A missing or empty file, or one that does not start with a number, makes the extraction fail
    // and gives 0.
    return in >> pid ? static_cast<pid_t>(pid) : 0;
}

// Waits for one particular pid rather than for just any holder, so the number left by a killed
// process does not count as success.
bool waitForLockHolder(const fs::path& lock, pid_t pid)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        if (lockHolder(lock) == pid)
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(SingleInstance, SecondStartEndsAtOnceSilentlyAndAStaleLockIsTakenOver)
{
    // The pid in the name keeps test runs going on at the same time out of each other's folders.
    const fs::path dir = fs::temp_directory_path() / ("pktm-instance-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    // The runtime folder is always replaced, while the 0 on the next line keeps a Qt platform the
    // caller has already chosen.
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const fs::path player = dir / "player";
    // The program runs as a copy in the scratch folder, so the lock name is derived from a path of
    // this test's own and player.INI lies beside that copy.
    fs::copy_file(STARTUP_HELPER, player);
    const fs::path lock = toolkit::instanceFile(toolkit::instanceFolder(), player.string(), ".lock");
    const fs::path settings = dir / "player.INI";
    const std::string settingsBytes = "[Main]\r\nLeft=45\r\nTop=30\r\nLastFiles=/x/y.mid\r\n";
    test_support::writeFileText(settings, settingsBytes);
    // The time is compared as well as the text, so rewriting the same bytes would also be noticed.
    const auto settingsTime = fs::last_write_time(settings);

    {
        Process first(player, dir / "first.out");
        // The second start must not begin before this: without a holder it could take the lock
        // itself and keep running.
        ASSERT_TRUE(waitForLockHolder(lock, first.pid()));

        // Whatever runtime folder the environment names, or none, there is one player.
        const fs::path other = dir / "other-run";
        fs::create_directories(other);
        fs::permissions(other, fs::perms::owner_all, fs::perm_options::replace);
        for (const char* runtime : { static_cast<const char*>(nullptr), "", other.c_str() }) {
            SCOPED_TRACE(runtime == nullptr ? "same XDG_RUNTIME_DIR" : runtime);
            Process second(player, dir / "second.out", runtime);
            const auto status = second.wait();
            ASSERT_TRUE(status.has_value()) << "the second start kept running";
            EXPECT_TRUE(WIFEXITED(*status));
            EXPECT_EQ(WEXITSTATUS(*status), 0);
            EXPECT_EQ(test_support::readFileText(dir / "second.out"), ""); // not a word
            EXPECT_TRUE(first.running()); // and the first is neither told nor ended
        }

        // A first instance ended by a signal saves nothing and leaves its lock behind.
        kill(first.pid(), SIGKILL);
        // Reaps the killed process before the lock is tried again, so it has surely ended and its
        // hold on the file is gone.
        first.wait();
    }
    EXPECT_EQ(test_support::readFileText(settings), settingsBytes);
    EXPECT_EQ(fs::last_write_time(settings), settingsTime);

    Process next(player, dir / "next.out");
    // The file may still name the killed process at first; the wait ends when the new pid has
    // replaced it.
    EXPECT_TRUE(waitForLockHolder(lock, next.pid())) << "the stale lock was not taken over";
    EXPECT_TRUE(next.running());
    kill(next.pid(), SIGTERM);
    const auto status = next.wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(test_support::readFileText(settings), settingsBytes); // SIGTERM saves nothing either
    fs::remove_all(dir);
}

TEST(SingleInstance, AFileTheRunningCopyDoesNotTakeIsReportedAndTheStartFails)
{
    const fs::path dir = fs::temp_directory_path() / ("pktm-unanswered-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const fs::path player = dir / "player";
    fs::copy_file(STARTUP_HELPER, player);
    const fs::path piece = dir / "piece.mid";
    test_support::writeFileText(piece, "x");

    // A running copy that holds the lock and the socket but never answers (hung, or not us).
    const std::string folder = toolkit::instanceFolder();
    ASSERT_FALSE(folder.empty());
    const int lock = ::open(
        toolkit::instanceFile(folder, player.string(), ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    // The test process plays the running copy. flock ties the lock to this open file, so it holds
    // until the descriptor is closed, and O_CLOEXEC keeps the spawned child from inheriting it.
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const std::string socketPath = toolkit::instanceFile(folder, player.string(), ".sock");
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the copy stops one byte short of the array, so the path stays
    // terminated.
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ::unlink(socketPath.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Nothing here calls accept. The kernel still completes connections into the backlog, so the
    // second start can connect and then gets no answer.
    ASSERT_EQ(::listen(listener, 8), 0);

    // The null runtime folder leaves the child with this process's environment, the same one
    // instanceFolder() was asked under above.
    Process second(player, dir / "second.out", nullptr, piece.string());
    const auto status = second.wait();
    ASSERT_TRUE(status.has_value()) << "the second start kept running";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_NE(WEXITSTATUS(*status), 0);
    const auto said = test_support::readFileText(dir / "second.out");
    ASSERT_TRUE(said.has_value());
    EXPECT_NE(said->find("did not take " + piece.string()), std::string::npos) << *said;

    ::close(listener);
    ::unlink(socketPath.c_str());
    ::close(lock);
    fs::remove_all(dir);
}

} // namespace
