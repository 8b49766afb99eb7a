/*
 * Reads settings with GetPrivateProfileStringA and checks the returned length, the bytes stored
 * and that the file is left as it was. Each table row becomes a test of its own: the fixture
 * supplies a fresh scratch folder, the body writes the row's file if it has one, then makes a
 * single call. The rows pin down how names match, which duplicate counts and where a long value is
 * cut. A last test covers calls that offer no room for a result.
 */
#include "platform/profile/profile.h"
#include "tests/platform/profile/file_fixture.h"

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct ReadCase {
    const char* name;
    std::optional<std::string> file; // no file when empty
    const char* section;
    const char* key;
    // Null acts as an empty default: missing_key expects length 0 and an empty string.
    const char* defaultValue;
    std::uint32_t size;
    std::uint32_t result;
    std::string text; // the buffer's bytes before the terminating NUL
};

// A sentinel after the buffer shows a write past `size`.
constexpr char sentinel = '#';

// GoogleTest finds this through the type's namespace and prints the row's name instead of the
// struct's raw bytes.
void PrintTo(const ReadCase& testCase, std::ostream* out) { *out << testCase.name; }

class ReadTable : public ProfileFileTest, public ::testing::WithParamInterface<ReadCase> { };

TEST_P(ReadTable, ReturnsValueAndLength)
{
    const ReadCase& c = GetParam();
    if (c.file)
        writeFileText(file_, *c.file);
    // One byte longer than the call is told, to hold the sentinel. As the bytes all start as '#',
    // a NUL at buffer[result] must come from the call.
    std::vector<char> buffer(c.size + 1, sentinel);
    std::uint32_t result
        = GetPrivateProfileStringA(c.section, c.key, c.defaultValue, buffer.data(), c.size, file_.c_str());
    EXPECT_EQ(result, c.result);
    // Built from the returned length, not up to the first NUL, so a value with a NUL inside is
    // compared whole.
    EXPECT_EQ(std::string(buffer.data(), result), c.text);
    EXPECT_EQ(buffer[result], '\0');
    EXPECT_EQ(buffer[c.size], sentinel);
    // In a row without a file this also demands that the read created none.
    EXPECT_EQ(readFileText(file_), c.file) << "a read never changes the file";
}

const std::string typical = "[Main]\r\nLeft=735\r\nTop=600\r\nLastFiles=/home/u/MIDI/song.mid\r\n";
// The value is 1 + 3 + 3 = 7 bytes. Size 4 leaves 3 bytes beside the NUL, too few for 'a' and a
// whole letter, so only "a" is returned; size 5 gives 4 bytes, and size 8 fits everything.
const std::string japanese = "[M]\nk=aあい\n"; // 'a' then two 3-byte letters

// A repeated section is not merged: a key that stands only in the second [m] reads as the default.
// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ReadTable,
    ::testing::Values(ReadCase { "typical", typical, "Main", "Top", nullptr, 1024, 3, "600" },
        ReadCase { "path_value", typical, "Main", "LastFiles", nullptr, 1024, 21, "/home/u/MIDI/song.mid" },
        ReadCase { "names_ignore_case", "[mAIN]\nlEFT=1\n", "MAIN", "left", nullptr, 16, 1, "1" },
        ReadCase { "blanks_trimmed", "[  Main\t]\r\n  Left \t=  7 3 5 \t\r\n", " Main ", "Left ", nullptr, 16,
            5, "7 3 5" },
        ReadCase { "quotes_removed", "[M]\nk=\" a b \"\n", "M", "k", nullptr, 16, 5, " a b " },
        ReadCase { "lone_quote_kept", "[M]\nk=\"abc\n", "M", "k", nullptr, 16, 4, "\"abc" },
        ReadCase { "no_trailing_comment", "[M]\na=b ;c\n", "M", "a", nullptr, 16, 4, "b ;c" },
        ReadCase { "comment_line_skipped", "[M]\n;k=1\nk=2\n", "M", "k", nullptr, 16, 1, "2" },
        ReadCase { "line_without_equals_no_key", "[M]\nk\n", "M", "k", "d", 16, 1, "d" },
        ReadCase { "empty_value_not_default", "[M]\nk=\n", "M", "k", "d", 16, 0, "" },
        ReadCase { "missing_file_default", std::nullopt, "M", "k", "dflt", 16, 4, "dflt" },
        ReadCase { "missing_file_null_default", std::nullopt, "M", "k", nullptr, 16, 0, "" },
        ReadCase { "missing_section", "[A]\nk=1\n", "M", "k", "d", 16, 1, "d" },
        ReadCase { "missing_key", "[M]\nj=1\n", "M", "k", nullptr, 16, 0, "" },
        ReadCase { "key_is_whole_name", "[M]\nkk=1\n", "M", "k", "d", 16, 1, "d" },
        ReadCase { "other_section_key_ignored", "[A]\nk=1\n[B]\nj=2\n", "B", "k", "d", 16, 1, "d" },
        ReadCase { "keys_before_sections_ignored", "k=0\n[M]\nk=1\n", "M", "k", nullptr, 16, 1, "1" },
        ReadCase { "first_key_wins", "[M]\nk=1\nk=2\n", "M", "k", nullptr, 16, 1, "1" },
        ReadCase { "first_section_wins", "[M]\nk=1\n[m]\nk=2\nj=3\n", "M", "k", nullptr, 16, 1, "1" },
        ReadCase { "later_duplicate_section_ignored", "[M]\nk=1\n[m]\nj=3\n", "M", "j", "d", 16, 1, "d" },
        ReadCase { "cut_to_size", "[M]\nk=abcdef\n", "M", "k", nullptr, 4, 3, "abc" },
        ReadCase { "size_one", "[M]\nk=abc\n", "M", "k", nullptr, 1, 0, "" },
        ReadCase { "cut_at_character_boundary", japanese, "M", "k", nullptr, 4, 1, "a" },
        ReadCase { "cut_after_whole_character", japanese, "M", "k", nullptr, 5, 4, "aあ" },
        ReadCase { "fits_exactly", japanese, "M", "k", nullptr, 8, 7, "aあい" },
        ReadCase { "default_cut", std::nullopt, "M", "k", "abcdef", 3, 2, "ab" },
        ReadCase { "lf_lines", "[M]\nj=1\nk=2", "M", "k", nullptr, 16, 1, "2" },
        ReadCase { "cr_only_lines", "[M]\rj=1\rk=2\r", "M", "k", nullptr, 16, 1, "2" },
        ReadCase { "mixed_line_ends", "[A]\r\nk=0\r[M]\nk=1\r\n", "M", "k", nullptr, 16, 1, "1" },
        ReadCase { "byte_order_mark_skipped", "\xEF\xBB\xBF[M]\r\nk=1\r\n", "M", "k", nullptr, 16, 1, "1" },
        ReadCase { "nul_bytes_kept_in_value", "[M]\nk=a\0b\n"s, "M", "k", nullptr, 16, 3, "a\0b"s },
        ReadCase { "enumeration_not_supported", typical, nullptr, "Left", "d", 16, 0, "" }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ProfileFileTest, NullOrEmptyBufferIsLeftAlone)
{
    writeFileText(file_, "[M]\nk=1\n");
    char buffer[2] = { sentinel, sentinel };
    EXPECT_EQ(GetPrivateProfileStringA("M", "k", nullptr, nullptr, 16, file_.c_str()), 0u);
    // Size 0 has no room even for the NUL, so nothing may be stored; size 1, in the table above,
    // does store an empty string.
    EXPECT_EQ(GetPrivateProfileStringA("M", "k", nullptr, buffer, 0, file_.c_str()), 0u);
    EXPECT_EQ(buffer[0], sentinel);
}

} // namespace
