// Where a real process keeps its settings: named after its whole file name, found through the
// path it was started from, and per user when the folder beside it is not the user's to write or
// others may write there: what another user planted there is neither read nor written through.
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

// The helper started with a pipe on stdin; Finish() tells it to write and waits for its end.
class Writer {
public:
    Writer(const std::vector<std::string>& argv, const std::vector<std::string>& env)
    {
        int fds[2];
        int outs[2];
        if (pipe(fds) != 0 || pipe(outs) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_adddup2(&actions, outs[1], 1);
        posix_spawn_file_actions_addclose(&actions, outs[0]);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> envText(env);
        for (char** e = environ; *e; ++e)
            envText.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        close(outs[1]);
        in_ = fds[1];
        out_ = outs[0];
    }
    ~Writer()
    {
        if (in_ >= 0)
            close(in_);
        if (out_ >= 0)
            close(out_);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
    }
    // True once the helper runs its main (it says so on stdout).
    bool started()
    {
        char ready = 0;
        return pid_ > 0 && read(out_, &ready, 1) == 1 && ready == 'R';
    }
    // After started(): the LastFiles it read at its start.
    std::string lastFilesRead()
    {
        std::string value;
        char c = 0;
        while (read(out_, &c, 1) == 1 && c != '\n')
            value += c;
        return value;
    }
    int finish(const std::string& value)
    {
        const std::string line = value + "\n";
        [[maybe_unused]] auto written = write(in_, line.data(), line.size());
        close(in_);
        in_ = -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

class SettingsLocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("pktm-settings-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "config");
    }
    void TearDown() override
    {
        fs::permissions(dir_ / "bin", fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    std::vector<fs::path> iniFilesIn(const fs::path& folder) const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().extension() == ".INI")
                found.push_back(entry.path());
        return found;
    }
    fs::path dir_;
};

TEST_F(SettingsLocation, WholeFileNameAndThePathStartedFromSurviveAReplacedExecutable)
{
    const fs::path exe = dir_ / "bin" / "player.v2";
    fs::copy_file(SETTINGS_WRITER, exe);
    Writer writer({ exe.string() }, { "XDG_CONFIG_HOME=" + (dir_ / "config").string() });
    ASSERT_TRUE(writer.started());
    // A rebuild or an upgrade while it runs: the old file goes, a new one takes its name.
    fs::remove(exe);
    fs::copy_file(SETTINGS_WRITER, exe);
    const int status = writer.finish("/music/a.mid");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(
        test_support::readFileText(dir_ / "bin" / "player.v2.INI"), "[Main]\r\nLastFiles=/music/a.mid\r\n");
    EXPECT_EQ(iniFilesIn(dir_), std::vector<fs::path> { dir_ / "bin" / "player.v2.INI" });
}

TEST_F(SettingsLocation, AFolderTheUserCannotWriteSendsTheSettingsToTheUsersConfigFolder)
{
    const fs::path exe = dir_ / "bin" / "pokotamu-lite";
    fs::copy_file(SETTINGS_WRITER, exe);
    fs::permissions(dir_ / "bin",
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec,
        fs::perm_options::replace);
    std::vector<std::string> argv { exe.string() };
    // Root may write anywhere: the installed case is then tried as an unprivileged user.
    if (geteuid() == 0) {
        if (!fs::exists("/usr/bin/setpriv"))
            GTEST_SKIP() << "needs setpriv to run as an unprivileged user";
        fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
        ASSERT_EQ(chown((dir_ / "config").c_str(), nobody, nobody), 0);
        argv = { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", exe.string() };
    }
    const fs::path config = dir_ / "config" / "sub";
    if (geteuid() == 0) {
        fs::create_directories(config);
        ASSERT_EQ(chown(config.c_str(), nobody, nobody), 0);
    }
    Writer writer(argv, { "XDG_CONFIG_HOME=" + config.string() });
    ASSERT_TRUE(writer.started());
    const int status = writer.finish("/music/b.wav");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const fs::path own = config / "pokotamu-lite" / "pokotamu-lite.INI";
    EXPECT_EQ(test_support::readFileText(own), "[Main]\r\nLastFiles=/music/b.wav\r\n");
    EXPECT_EQ(iniFilesIn(dir_), std::vector<fs::path> { own });
}

// Another user may write to the folder the copy runs from (a sticky, world-writable one) and has
// put <executable>.INI there: a link to a file of the user's, or settings of their own.
TEST_F(SettingsLocation, WhatAnotherUserPlantedBesideTheExecutableIsNeverUsed)
{
    const bool root = geteuid() == 0;
    if (root && !fs::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs setpriv to run as an unprivileged user";
    // Root plants; the user is 65534. Run unprivileged, the user plants for themselves, and the
    // folder that others may write to is reason enough.
    fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
    const fs::path shared = dir_ / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    const fs::path home = dir_ / "home";
    fs::create_directories(home);
    const fs::path bashrc = home / ".bashrc";
    const std::string bashrcBytes = "alias ll='ls -l'\n";
    test_support::writeFileText(bashrc, bashrcBytes);
    const fs::path config = dir_ / "config" / "user";
    fs::create_directories(config);
    const fs::path own = config / "pokotamu-lite" / "pokotamu-lite.INI";
    fs::create_directories(own.parent_path());
    test_support::writeFileText(own, "[Main]\r\nLastFiles=/mine.mid\r\n");
    if (root) {
        for (const fs::path& path : { home, bashrc, config, own.parent_path(), own })
            ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
    }

    // A folder of the user's own, but a file in it that is not: root put it there.
    const fs::path ownFolder = dir_ / "own";
    fs::create_directories(ownFolder);
    if (root) {
        ASSERT_EQ(chown(ownFolder.c_str(), nobody, nobody), 0);
    }

    struct Case {
        const char* what;
        fs::path folder;
        bool link; // a link to the user's .bashrc, else settings of the other user's
    };
    std::vector<Case> cases { { "a planted link", shared, true }, { "a planted file", shared, false } };
    if (root)
        cases.push_back({ "root's file in the user's folder", ownFolder, false });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path exe = c.folder / "player";
        fs::remove(exe);
        fs::copy_file(SETTINGS_WRITER, exe);
        const fs::path planted = c.folder / "player.INI";
        fs::remove(planted);
        const std::string plantedBytes = "[Main]\r\nLastFiles=/planted.mid\r\n";
        if (c.link)
            fs::create_symlink(bashrc, planted);
        else
            test_support::writeFileText(planted, plantedBytes);
        std::vector<std::string> argv { exe.string() };
        if (root)
            argv = { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", exe.string() };
        Writer writer(argv, { "XDG_CONFIG_HOME=" + config.string(), "HOME=" + home.string() });
        ASSERT_TRUE(writer.started());
        EXPECT_EQ(writer.lastFilesRead(), "/mine.mid");
        const int status = writer.finish("/music/c.mid");
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(test_support::readFileText(bashrc), bashrcBytes);
        if (!c.link) {
            EXPECT_EQ(test_support::readFileText(planted), plantedBytes);
        }
        EXPECT_EQ(test_support::readFileText(own), "[Main]\r\nLastFiles=/music/c.mid\r\n");
        test_support::writeFileText(own, "[Main]\r\nLastFiles=/mine.mid\r\n");
    }
}

} // namespace
