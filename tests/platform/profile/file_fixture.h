#pragma once
// A scratch folder per test and byte-exact file helpers.
#include "tests/support/files.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using test_support::readFileText;
using test_support::writeFileText;

class ProfileFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pktm-profile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        file_ = (folder_ / "test.ini").string();
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(folder_, ignored);
    }

    // Names in the folder other than the settings file itself (leftover temporary files).
    std::vector<std::string> strayFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            if (entry.path().filename() != "test.ini")
                names.push_back(entry.path().filename().string());
        return names;
    }

    static bool runningAsRoot() { return ::geteuid() == 0; }

    // Permission checks do not stop root, and CI runs as root: there the body runs in a forked
    // child that has dropped to the unprivileged ids 65534, owning the scratch folder.
    void runUnprivileged(const std::function<void()>& body)
    {
        if (!runningAsRoot()) {
            body();
            return;
        }
        constexpr uid_t nobody = 65534;
        ASSERT_EQ(::chown(folder_.c_str(), nobody, nobody), 0);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_))
            ASSERT_EQ(::lchown(entry.path().c_str(), nobody, nobody), 0);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0
                || ::geteuid() != nobody)
                ::_exit(3);
            body();
            std::fflush(nullptr);
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged child died of signal " << WTERMSIG(status);
        ASSERT_NE(WEXITSTATUS(status), 3) << "could not drop to uid and gid 65534";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged child failed (its messages are above)";
    }

    std::filesystem::path folder_;
    std::string file_;
};
