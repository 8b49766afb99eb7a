#include "settings/ini.h"
#include "tests/support/files.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The settings file belongs to the running executable: this test binary's folder and name.
// ctest may run the cases as parallel processes of that one binary, so each holds a lock.
class IniTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = test_support::settingsFileBesideExecutable();
        lock_ = ::open((path_.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(lock_, 0);
        ASSERT_EQ(::flock(lock_, LOCK_EX), 0);
        std::filesystem::remove(path_);
    }
    void TearDown() override
    {
        std::filesystem::remove(path_);
        if (lock_ >= 0)
            ::close(lock_);
    }

    std::optional<std::string> fileBytes() const { return test_support::readFileText(path_); }
    void setFileBytes(const std::string& bytes) const { test_support::writeFileText(path_, bytes); }

    std::filesystem::path path_;
    int lock_ = -1;
};

TEST_F(IniTest, FirstRunReadsEmptyAndExitSequenceCreatesTheFile)
{
    EXPECT_EQ(ReadIni("Main", "LastFiles"), "");
    EXPECT_EQ(ReadIni("Main", "Left"), "");
    EXPECT_FALSE(fileBytes());

    EXPECT_EQ(WriteIni("Main", "Left", "735"), "1");
    EXPECT_EQ(WriteIni("Main", "Top", "-600"), "1");
    EXPECT_EQ(WriteIni("Main", "Version", "0.12"), "1");
    EXPECT_EQ(WriteIni("Main", "Revision", "17"), "1");
    EXPECT_EQ(WriteIni("Main", "LastFiles", "/home/user/ミディ/my song.mid"), "1");
    EXPECT_EQ(fileBytes(),
        "[Main]\r\nLeft=735\r\nTop=-600\r\nVersion=0.12\r\nRevision=17\r\nLastFiles=/home/user/ミディ/my "
        "song.mid\r\n");
    EXPECT_EQ(ReadIni("Main", "Top"), "-600");
    EXPECT_EQ(ReadIni("Main", "LastFiles"), "/home/user/ミディ/my song.mid");
}

TEST_F(IniTest, EmptyLastFilesIsStoredAndReadsBackEmpty)
{
    setFileBytes("[Main]\r\nLastFiles=/old.mid\r\n");
    EXPECT_EQ(WriteIni("Main", "LastFiles", ""), "1");
    EXPECT_EQ(fileBytes(), "[Main]\r\nLastFiles=\r\n");
    EXPECT_EQ(ReadIni("Main", "LastFiles"), "");
}

TEST_F(IniTest, LongValueReadsBackCutAtACharacterBoundary)
{
    std::string value = "/";
    while (value.size() < 1500)
        value += "曲"; // three bytes each
    ASSERT_EQ(WriteIni("Main", "LastFiles", value), "1");
    // 1023 bytes fit; the last whole letter ends at byte 1 + 340 * 3 = 1021.
    EXPECT_EQ(ReadIni("Main", "LastFiles"), value.substr(0, 1021));

    std::string ascii(1500, 'x');
    ASSERT_EQ(WriteIni("Main", "LastFiles", ascii), "1");
    EXPECT_EQ(ReadIni("Main", "LastFiles"), ascii.substr(0, 1023));
}

TEST_F(IniTest, RefusedWriteReportsZeroAndKeepsTheFile)
{
    const std::string before = "; mine\r\n[Main]\r\nLeft=1\r\n";
    setFileBytes(before);
    EXPECT_EQ(WriteIni("Main", "LastFiles", "/a.mid\r\n[Main]\r\nLeft=0"), "0");
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(IniTest, ValueEndsAtFirstNul)
{
    setFileBytes(std::string("[Main]\nLastFiles=/a.mid\0junk\n", 29));
    EXPECT_EQ(ReadIni("Main", "LastFiles"), "/a.mid");
}

// Start-up and exit as the program makes them: one reading, one replacement, line breaks refused.
TEST_F(IniTest, ASessionReadsTheFileOnceAndWritesItOnceAtItsEnd)
{
    setFileBytes("; mine\r\n[Main]\r\nLeft=735\r\nTop=-600\r\nLastFiles=/old.mid\r\n[Tail]\r\nk=v");
    {
        SettingsSession settings;
        EXPECT_EQ(ReadIni("Main", "LastFiles"), "/old.mid");
        // Changed behind its back: the session answers from its one reading.
        setFileBytes("[Main]\r\nLeft=1\r\n");
        EXPECT_EQ(ReadIni("Main", "Left"), "735");
        EXPECT_EQ(ReadIni("main", "top"), "-600");
    }
    EXPECT_EQ(ReadIni("Main", "Left"), "1");

    const std::string before = "; mine\r\n[Main]\r\nColour=blue\r\nLastFiles=/old.mid\r\n";
    setFileBytes(before);
    std::string lineBreak;
    {
        SettingsSession settings;
        EXPECT_EQ(WriteIni("Main", "Left", "3045"), "1");
        EXPECT_EQ(WriteIni("Main", "Top", "2250"), "1");
        EXPECT_EQ(fileBytes(), before) << "written before the session ended";
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(WriteIni("Main", "LastFiles", "/a\nb.mid"), "0");
        lineBreak = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(WriteIni("Main", "Version", "0.12"), "1");
    }
    // The name with a line break is not saved; the last good one stays, and the user is told.
    EXPECT_EQ(fileBytes(),
        "; mine\r\n[Main]\r\nColour=blue\r\nLastFiles=/old.mid\r\nLeft=3045\r\nTop=2250\r\nVersion=0.12\r\n");
    EXPECT_NE(lineBreak.find("LastFiles"), std::string::npos) << lineBreak;
}

TEST_F(IniTest, ASessionRemovesWhatAKilledWriteLeftBehind)
{
    setFileBytes("[Main]\r\nLastFiles=/old.mid\r\n");
    // A process that no longer runs was writing it.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const auto leftOver
        = path_.parent_path() / ("." + path_.filename().string() + "." + std::to_string(dead) + ".0.tmp");
    test_support::writeFileText(leftOver, std::string(1 << 20, 'x'));
    {
        SettingsSession settings;
        EXPECT_EQ(ReadIni("Main", "LastFiles"), "/old.mid");
    }
    EXPECT_FALSE(std::filesystem::exists(leftOver));
}

} // namespace
