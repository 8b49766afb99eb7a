/*
 * Compares settings files byte for byte before and after a WritePrivateProfileStringA call. Each
 * table row puts its starting file into the fixture's scratch folder, makes one call, then checks
 * success or refusal, the resulting bytes and that nothing else was left in the folder. Two more
 * tests chain several writes with reads and try unusable file names.
 */
#include "platform/profile/profile.h"
#include "tests/platform/profile/file_fixture.h"

#include <string>

using namespace std::string_literals;

namespace {

struct WriteCase {
    const char* name;
    std::optional<std::string> before; // no file when empty
    const char* section;
    // Null deletes the whole section, header included.
    const char* key;
    // Null deletes the key, while an empty string keeps it with nothing after the equals sign.
    const char* value;
    int result;
    // Without a value, no file may exist after the call: neither deleting from a missing file nor
    // a refused write creates one.
    std::optional<std::string> after;
};

void PrintTo(const WriteCase& testCase, std::ostream* out) { *out << testCase.name; }

class WriteTable : public ProfileFileTest, public ::testing::WithParamInterface<WriteCase> { };

TEST_P(WriteTable, ChangesOnlyWhatItOwns)
{
    const WriteCase& c = GetParam();
    if (c.before)
        writeFileText(file_, *c.before);
    // Only zero against nonzero is compared, so a row's 1 accepts any nonzero return.
    EXPECT_EQ(WritePrivateProfileStringA(c.section, c.key, c.value, file_.c_str()) != 0, c.result != 0);
    EXPECT_EQ(readFileText(file_), c.after);
    // The write goes through a temporary sibling that is renamed over the file; neither a finished
    // nor a refused call may leave it behind.
    EXPECT_TRUE(strayFiles().empty());
}

// The blank line and the comment before [Other] show where a new key goes: Revision=17 lands
// straight after Top=2, the section's last entry, not below the blank line or the comment.
const std::string rich
    = "; written by hand\r\n[Main]\r\nLeft=1\r\nTop=2\r\n\r\n; about Other\r\n[Other]\r\nx=y\r\n";
const std::string simple = "[Main]\r\nLeft=1\r\nTop=2\r\n";

// A replaced line keeps its own line end, but an added line ends in CR LF even in an LF file. If
// the text before it lacks a break, one is added first: "[Main]\nLeft=1" plus Top=2 becomes
// "[Main]\nLeft=1\r\nTop=2\r\n". Replacing rewrites the whole line with the caller's spelling, so
// "  left = 1 " turns into "Left=5". Deleting a section takes everything up to the next header,
// comments too, but leaves the blank line above it, which belongs to the section before.
INSTANTIATE_TEST_SUITE_P(Cases, WriteTable,
    ::testing::Values(
        WriteCase { "creates_file", std::nullopt, "Main", "Left", "735", 1, "[Main]\r\nLeft=735\r\n" },
        WriteCase { "empty_file", "", "Main", "Left", "735", 1, "[Main]\r\nLeft=735\r\n" },
        WriteCase { "replaces_in_place", rich, "Main", "Left", "735", 1,
            "; written by hand\r\n[Main]\r\nLeft=735\r\nTop=2\r\n\r\n; about Other\r\n[Other]\r\nx=y\r\n" },
        WriteCase { "replace_keeps_line_end", "[Main]\nLeft=1\nTop=2\n", "Main", "Left", "735", 1,
            "[Main]\nLeft=735\nTop=2\n" },
        WriteCase { "replace_last_line_without_break", "[Main]\nLeft=1", "Main", "Left", "735", 1,
            "[Main]\nLeft=735" },
        WriteCase { "replace_ignores_case_writes_given_key", "[MAIN]\n  left = 1 \n", "Main", "Left", "5", 1,
            "[MAIN]\nLeft=5\n" },
        WriteCase { "empty_value", simple, "Main", "Top", "", 1, "[Main]\r\nLeft=1\r\nTop=\r\n" },
        WriteCase { "new_key_after_last_entry", rich, "Main", "Revision", "17", 1,
            "; written by hand\r\n[Main]\r\nLeft=1\r\nTop=2\r\nRevision=17\r\n\r\n; about "
            "Other\r\n[Other]\r\nx=y\r\n" },
        WriteCase { "new_key_in_empty_section", "[Main]\n[Other]\n", "Main", "Top", "2", 1,
            "[Main]\nTop=2\r\n[Other]\n" },
        WriteCase { "new_key_after_unterminated_line", "[Main]\nLeft=1", "Main", "Top", "2", 1,
            "[Main]\nLeft=1\r\nTop=2\r\n" },
        WriteCase { "new_section_at_end", "[A]\r\nx=1\r\n", "Main", "Top", "2", 1,
            "[A]\r\nx=1\r\n[Main]\r\nTop=2\r\n" },
        WriteCase { "new_section_after_missing_break", "[A]\nx=1", "Main", "Top", "2", 1,
            "[A]\nx=1\r\n[Main]\r\nTop=2\r\n" },
        WriteCase { "only_first_section_changes", "[Main]\nk=1\n[main]\nk=2\n", "Main", "k", "3", 1,
            "[Main]\nk=3\n[main]\nk=2\n" },
        WriteCase { "unknown_lines_kept", "[Main]\nrandom junk\nk=1\n\x01\x02\n", "Main", "j", "2", 1,
            "[Main]\nrandom junk\nk=1\nj=2\r\n\x01\x02\n" },
        WriteCase { "byte_order_mark_kept", "\xEF\xBB\xBF[Main]\r\nk=1\r\n", "Main", "k", "2", 1,
            "\xEF\xBB\xBF[Main]\r\nk=2\r\n" },
        WriteCase { "cr_only_lines_kept", "[Main]\rk=1\rj=1\r", "Main", "k", "2", 1, "[Main]\rk=2\rj=1\r" },
        WriteCase {
            "nul_bytes_kept", "[Main]\nn=a\0b\nk=1\n"s, "Main", "k", "2", 1, "[Main]\nn=a\0b\nk=2\n"s },
        WriteCase { "utf8_value", std::nullopt, "Main", "LastFiles", "/音楽/曲 1.mid", 1,
            "[Main]\r\nLastFiles=/音楽/曲 1.mid\r\n" },
        WriteCase { "delete_key", simple, "Main", "Left", nullptr, 1, "[Main]\r\nTop=2\r\n" },
        WriteCase { "delete_missing_key", simple, "Main", "Width", nullptr, 1, simple },
        // Only the first of two keys of the name goes; the second then reads.
        WriteCase { "delete_first_duplicate", "[Main]\r\nTop=1\r\nTop=2\r\n", "Main", "Top", nullptr, 1,
            "[Main]\r\nTop=2\r\n" },
        WriteCase { "delete_key_missing_file", std::nullopt, "Main", "Left", nullptr, 1, std::nullopt },
        WriteCase { "delete_section", "[A]\nx=1\n\n[Main]\nLeft=1\n; c\n[B]\ny=2\n", "main", nullptr, nullptr,
            1, "[A]\nx=1\n\n[B]\ny=2\n" },
        WriteCase {
            "delete_last_section", "[A]\nx=1\n[Main]\nLeft=1", "Main", nullptr, nullptr, 1, "[A]\nx=1\n" },
        WriteCase { "delete_missing_section", simple, "Gone", nullptr, nullptr, 1, simple },
        // Refused: each would store lines the caller did not ask for.
        WriteCase { "value_with_crlf", simple, "Main", "Top", "1\r\n[Evil]\r\nx=1", 0, simple },
        WriteCase { "value_with_lf", simple, "Main", "Top", "1\nx=1", 0, simple },
        WriteCase { "value_with_cr", std::nullopt, "Main", "Top", "1\rx=1", 0, std::nullopt },
        WriteCase { "key_with_equals", simple, "Main", "a=b", "1", 0, simple },
        WriteCase { "key_with_line_break", simple, "Main", "a\nb", "1", 0, simple },
        WriteCase { "key_like_section", simple, "Main", "[Evil]", "1", 0, simple },
        WriteCase { "key_like_comment", simple, "Main", " ;k", "1", 0, simple },
        WriteCase { "empty_key", simple, "Main", "  ", "1", 0, simple },
        WriteCase { "section_with_bracket", simple, "Ma]in", "k", "1", 0, simple },
        WriteCase { "section_with_line_break", simple, "Main\r\nk=1", "k", "1", 0, simple },
        WriteCase { "null_section", simple, nullptr, "k", "1", 0, simple }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ProfileFileTest, WrittenValuesReadBack)
{
    const char* path = "/home/user/曲/a b.mid";
    ASSERT_NE(WritePrivateProfileStringA("Main", "LastFiles", path, file_.c_str()), 0);
    ASSERT_NE(WritePrivateProfileStringA("Main", "Left", "-735", file_.c_str()), 0);
    // Empty, not null: the key must survive this write.
    ASSERT_NE(WritePrivateProfileStringA("Main", "LastFiles", "", file_.c_str()), 0);
    char buffer[64];
    // The default "unset" would return 5, so 0 proves that the key is still there with an empty
    // value.
    EXPECT_EQ(
        GetPrivateProfileStringA("Main", "LastFiles", "unset", buffer, sizeof buffer, file_.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileStringA("Main", "Left", nullptr, buffer, sizeof buffer, file_.c_str()), 4u);
    EXPECT_STREQ(buffer, "-735");
    // Left was added below LastFiles, and the third write changed LastFiles where it stood, so the
    // order of the lines is that of the first writes.
    EXPECT_EQ(readFileText(file_), "[Main]\r\nLastFiles=\r\nLeft=-735\r\n");
}

TEST_F(ProfileFileTest, EmptyOrNullFileNameFails)
{
    // Section, key and value are acceptable in themselves, so the 0 here is down to the file name.
    EXPECT_EQ(WritePrivateProfileStringA("Main", "k", "1", ""), 0);
    EXPECT_EQ(WritePrivateProfileStringA("Main", "k", "1", nullptr), 0);
}

} // namespace
