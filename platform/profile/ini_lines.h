#pragma once
// How the profile functions read a file: lines split at LF, CRLF or a lone CR, and what each
// line means to them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace profile {

struct RawLine {
    std::uint64_t offset = 0; // first byte of the content (after a byte-order mark) in the file
    std::string content; // without its line end
    std::uint32_t lineEndLength = 0; // 0 for a last line without a line break, else 1 or 2

    std::uint64_t contentEnd() const { return offset + content.size(); }
    std::uint64_t end() const { return contentEnd() + lineEndLength; }
};

// Reads lines from an open descriptor, holding one line and a fixed buffer in memory.
class LineReader {
public:
    explicit LineReader(int fd);
    // False at the end of the file or on a read error (see Failed()).
    bool next(RawLine& line);
    bool failed() const { return failed_; }

private:
    bool fill();

    int fd_;
    std::vector<char> buffer_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    std::uint64_t offset_ = 0;
    bool failed_ = false;
    bool atEnd_ = false;
    bool firstLine_ = true;
};

struct IniLine {
    enum class Kind { Blank, Comment, Section, Key, Other };
    Kind kind = Kind::Blank;
    std::string_view name; // section or key name, trimmed
    std::string_view value; // key value, trimmed and unquoted
};

// `content` must outlive the result. A UTF-8 byte-order mark is skipped by the reader beforehand.
IniLine classifyLine(std::string_view content);

std::string_view trimBlanks(std::string_view text);
// Section and key names match regardless of (ASCII) case.
bool namesEqual(std::string_view a, std::string_view b);

} // namespace profile
