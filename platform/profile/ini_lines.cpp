/*
 * Splits a descriptor's bytes into lines with exact file offsets, and sorts each line into blank,
 * comment, section, key or other. LineReader::next gathers a line from one or more buffer loads
 * supplied by fill, and classifyLine then returns views into that text without copying it. The
 * offsets must add up to the byte, since edits are cut out of the file by them.
 */
#include "platform/profile/ini_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace profile {

namespace {
    constexpr std::size_t bufferSize = 64 * 1024;
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

    bool isBlank(char c) { return c == ' ' || c == '\t'; }

    char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

    std::string_view unquote(std::string_view value)
    {
        // The size test keeps a lone quote from being taken as both the opening and the closing
        // one. One pair is removed, so ""a"" becomes "a" with its inner quotes.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            return value.substr(1, value.size() - 2);
        return value;
    }
} // namespace

LineReader::LineReader(int fd)
    : fd_(fd)
    , buffer_(bufferSize)
{
}

bool LineReader::fill()
{
    if (atEnd_ || failed_)
        return false;
    for (;;) {
        ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failed_ = true;
        if (got <= 0) {
            // Set on errors too, so later calls do not read again.
            atEnd_ = true;
            return false;
        }
        position_ = 0;
        end_ = static_cast<std::size_t>(got);
        return true;
    }
}

bool LineReader::next(RawLine& line)
{
    line.offset = offset_;
    line.content.clear();
    line.lineEndLength = 0;
    // Nothing left before a line has begun means no line: a file ending in a line break yields no
    // extra empty one.
    if (position_ == end_ && !fill())
        return false;
    for (;;) {
        const char* start = buffer_.data() + position_;
        const char* stop = buffer_.data() + end_;
        const char* lineEnd = std::find_if(start, stop, [](char c) { return c == '\n' || c == '\r'; });
        line.content.append(start, lineEnd);
        position_ += static_cast<std::size_t>(lineEnd - start);
        if (lineEnd != stop) {
            // Remembered before fill, which may overwrite the buffer that lineEnd points into.
            // This happens when CR is the last byte of one load and LF the first of the next; the
            // pair still counts as one line end of length 2.
            bool carriageReturn = *lineEnd == '\r';
            ++position_;
            line.lineEndLength = 1;
            if (carriageReturn && (position_ < end_ || fill()) && buffer_[position_] == '\n') {
                ++position_;
                line.lineEndLength = 2;
            }
            break;
        }
        if (!fill())
            break;
    }
    // Taken before the mark is cut off. For a mark followed by "[a]" and CRLF, end() is 8 here and
    // stays 8 afterwards, with offset 3 and three bytes of content.
    offset_ = line.end();
    // The mark belongs to no line: it is skipped when read and never rewritten.
    if (firstLine_ && std::string_view(line.content).starts_with(byteOrderMark)) {
        line.content.erase(0, byteOrderMark.size());
        line.offset += byteOrderMark.size();
    }
    firstLine_ = false;
    // A line cut short by a read error is reported as a failure, not as a last line.
    return !failed_;
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool namesEqual(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return foldCase(x) == foldCase(y);
    });
}

IniLine classifyLine(std::string_view content)
{
    IniLine line;
    std::string_view text = trimBlanks(content);
    if (text.empty())
        return line;
    if (text.front() == ';') {
        line.kind = IniLine::Kind::Comment;
        return line;
    }
    if (text.front() == '[') {
        line.kind = IniLine::Kind::Section;
        text.remove_prefix(1);
        // Text after the bracket is ignored, and without a bracket the whole rest is the name,
        // since substr accepts npos as a length.
        line.name = trimBlanks(text.substr(0, text.find(']')));
        return line;
    }
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        line.kind = IniLine::Kind::Other;
        return line;
    }
    line.kind = IniLine::Kind::Key;
    line.name = trimBlanks(text.substr(0, equals));
    // The first equals sign splits, so "a=b=c" has the value "b=c". Trimming comes before
    // unquoting, which lets quotes protect blanks at the ends of a value.
    line.value = unquote(trimBlanks(text.substr(equals + 1)));
    return line;
}

} // namespace profile
