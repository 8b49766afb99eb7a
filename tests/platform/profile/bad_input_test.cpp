/*
 * Runs profile reads and writes against files and paths that are damaged, huge, forbidden or of
 * the wrong kind. The pattern is mostly the same: a read falls back to its default, a refused
 * write returns 0, and what was on disk is then compared with what was there before. Where a write
 * should succeed, the tests check that the bytes around the edit survive. Cases that depend on
 * permission bits stopping the caller go through runUnprivileged, since root passes such checks.
 */
#include "platform/profile/profile.h"
#include "tests/platform/profile/file_fixture.h"

#include <fstream>
#include <random>
#include <sys/stat.h>

namespace {

std::string readValue(const char* section, const char* key, const std::string& file)
{
    // The size includes the terminating null, so a value longer than 1023 characters comes back
    // cut. A missing key, section or file yields "unset", which a stored value of that text would
    // also give.
    char buffer[1024];
    GetPrivateProfileStringA(section, key, "unset", buffer, sizeof buffer, file.c_str());
    return buffer;
}

TEST_F(ProfileFileTest, BinaryGarbageReadsAsUnsetAndSurvivesAWrite)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(20261220);
    std::string garbage(256 * 1024, '\0');
    for (char& byte : garbage)
        byte = static_cast<char>(random());
    writeFileText(file_, garbage);

    EXPECT_EQ(readValue("PokotamuCheck", "Left", file_), "unset");
    ASSERT_NE(WritePrivateProfileStringA("PokotamuCheck", "Left", "735", file_.c_str()), 0);
    auto after = readFileText(file_);
    ASSERT_TRUE(after);
    // Only the start and the end are compared, which leaves room for a line break added between
    // the garbage and the new section.
    EXPECT_EQ(after->substr(0, garbage.size()), garbage);
    EXPECT_TRUE(after->ends_with("[PokotamuCheck]\r\nLeft=735\r\n"));
    EXPECT_EQ(readValue("PokotamuCheck", "Left", file_), "735");
}

TEST_F(ProfileFileTest, HugeFileIsReadAndEdited)
{
    constexpr std::size_t target = 100u * 1024 * 1024;
    const std::string filler = "key=" + std::string(120, 'x') + "\r\n";
    {
        std::string chunk = "[Big]\r\n";
        // A filler line is 126 bytes, so the chunk stops at 7 + 8322 * 126 = 1048579 bytes, always
        // on a whole line. A hundred chunks then pass the target, and [Big] appears a hundred
        // times with identical keys.
        while (chunk.size() < 1024 * 1024)
            chunk += filler;
        std::ofstream out(file_, std::ios::binary);
        for (std::size_t written = 0; written < target; written += chunk.size())
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        out << "[Main]\r\nLeft=5\r\n";
        ASSERT_TRUE(out.good());
    }
    auto sizeBefore = std::filesystem::file_size(file_);

    EXPECT_EQ(readValue("Main", "Left", file_), "5");
    EXPECT_EQ(readValue("Big", "key", file_), std::string(120, 'x'));
    ASSERT_NE(WritePrivateProfileStringA("Main", "Top", "600", file_.c_str()), 0);

    EXPECT_EQ(std::filesystem::file_size(file_), sizeBefore + std::string("Top=600\r\n").size());
    std::ifstream in(file_, std::ios::binary);
    std::string head(1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_TRUE(head.starts_with("[Big]\r\n" + filler + filler));
    // The expected ending is 27 bytes long, so the last 32 hold it without reading the whole file
    // back.
    in.seekg(-32, std::ios::end);
    std::string tail(32, '\0');
    in.read(tail.data(), 32);
    EXPECT_TRUE(tail.ends_with("\r\n[Main]\r\nLeft=5\r\nTop=600\r\n")) << tail;
}

TEST_F(ProfileFileTest, UnreadableFileIsUnsetAndNeverReplaced)
{
    writeFileText(file_, "[Main]\r\nLeft=1\r\n");
    runUnprivileged([&] {
        std::filesystem::permissions(file_, std::filesystem::perms::none);
        EXPECT_EQ(readValue("Main", "Left", file_), "unset");
        EXPECT_EQ(WritePrivateProfileStringA("Main", "Left", "2", file_.c_str()), 0);
        // Read permission has to return before the content can be compared.
        std::filesystem::permissions(file_, std::filesystem::perms::owner_read);
        EXPECT_EQ(readFileText(file_), "[Main]\r\nLeft=1\r\n");
    });
}

TEST_F(ProfileFileTest, ReadOnlyFileIsNotWritten)
{
    const std::string before = "[Main]\r\nLeft=1\r\n";
    writeFileText(file_, before);
    // The folder stays writable, so a rename over the file would still be possible; the refusal
    // has to come from the file's own mode.
    std::filesystem::permissions(
        file_, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    EXPECT_EQ(WritePrivateProfileStringA("Main", "Left", "2", file_.c_str()), 0);
    // A null value asks for the key to be deleted, which must be refused just like a change.
    EXPECT_EQ(WritePrivateProfileStringA("Main", "Left", nullptr, file_.c_str()), 0);
    EXPECT_EQ(readFileText(file_), before);
    EXPECT_TRUE(strayFiles().empty());
}

TEST_F(ProfileFileTest, DirectoryInPlaceOfTheFile)
{
    std::filesystem::create_directory(file_);
    EXPECT_EQ(readValue("Main", "Left", file_), "unset");
    EXPECT_EQ(WritePrivateProfileStringA("Main", "Left", "2", file_.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(file_));
}

TEST_F(ProfileFileTest, PipeInPlaceOfTheFileNeverBlocks)
{
    // An ordinary blocking open of a FIFO waits for the other end, and nothing here opens it. A
    // regression would therefore show as a hang, not as a failed comparison.
    ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
    EXPECT_EQ(readValue("Main", "Left", file_), "unset");
    EXPECT_EQ(WritePrivateProfileStringA("Main", "Left", "2", file_.c_str()), 0);
}

TEST_F(ProfileFileTest, MissingFolderFails)
{
    std::string inMissing = (folder_ / "missing" / "test.ini").string();
    EXPECT_EQ(readValue("Main", "Left", inMissing), "unset");
    EXPECT_EQ(WritePrivateProfileStringA("Main", "Left", "2", inMissing.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));
}

TEST_F(ProfileFileTest, UnwritableFolderFailsAndChangesNothing)
{
    const std::string before = "[Main]\r\nLeft=1\r\n";
    writeFileText(file_, before);
    runUnprivileged([&] {
        // Without write permission on the folder no entry can be created or renamed in it, though
        // existing files can still be reached.
        std::filesystem::permissions(
            folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_EQ(WritePrivateProfileStringA("Main", "Left", "2", file_.c_str()), 0);
        EXPECT_EQ(WritePrivateProfileStringA("Main", "Top", "2", (folder_ / "new.ini").c_str()), 0);
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
        EXPECT_EQ(readFileText(file_), before);
        EXPECT_TRUE(strayFiles().empty());
    });
}

TEST_F(ProfileFileTest, WriteThroughSymbolicLinkKeepsTheLink)
{
    std::string real = (folder_ / "real.ini").string();
    writeFileText(real, "[Main]\nLeft=1\n");
    // The relative target resolves from the link's own folder. Renaming a new file over the link's
    // path would turn it into a regular file and leave real.ini at Left=1.
    std::filesystem::create_symlink("real.ini", file_);
    ASSERT_NE(WritePrivateProfileStringA("Main", "Left", "2", file_.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(file_));
    EXPECT_EQ(readFileText(real), "[Main]\nLeft=2\n");
}

} // namespace
