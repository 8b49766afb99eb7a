/*
 * Opens settings files and walks them line by line, either to fetch values or to record the byte
 * offsets that an edit needs. Both walks take lines from a LineReader, have classifyLine say what
 * each means, and keep an inSection flag that turns on at the first matching section and ends the
 * walk at the next section line. The reader starts at the descriptor's current position but counts
 * offsets from 0, so callers must pass a freshly opened descriptor.
 */
#include "platform/profile/ini_file.h"

#include "platform/profile/ini_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace profile {

int openRegularFileForReading(const char* path)
{
    // O_NONBLOCK keeps the open of a pipe without a writer from waiting. The type is then checked
    // on the descriptor, so it holds for the very file that was opened.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat status { };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<std::string> findValue(int fd, std::string_view section, std::string_view key)
{
    // One key gives exactly one element, so front() is valid.
    return findValues(fd, section, { key }).front();
}

std::vector<std::optional<std::string>> findValues(
    int fd, std::string_view section, const std::vector<std::string_view>& keys)
{
    std::vector<std::optional<std::string>> values(keys.size());
    LineReader reader(fd);
    RawLine raw;
    bool inSection = false;
    while (reader.next(raw)) {
        IniLine line = classifyLine(raw.content);
        if (line.kind == IniLine::Kind::Section) {
            if (inSection)
                break; // only the first section of a name counts
            inSection = namesEqual(line.name, section);
        } else if (inSection && line.kind == IniLine::Kind::Key) {
            // The first key of a name wins.
            for (std::size_t i = 0; i < keys.size(); ++i)
                if (!values[i] && namesEqual(line.name, keys[i]))
                    values[i] = std::string(line.value);
        }
    }
    return values;
}

bool scanLayout(
    int fd, std::string_view section, const std::vector<std::string_view>& keys, SectionLayout& layout)
{
    layout = {};
    layout.keys.resize(keys.size());
    LineReader reader(fd);
    RawLine raw;
    bool inSection = false;
    while (reader.next(raw)) {
        if (!raw.content.empty() || raw.lineEndLength > 0)
            layout.fileHasContent = true;
        layout.fileEndsWithLineBreak = raw.lineEndLength > 0;
        IniLine line = classifyLine(raw.content);
        if (line.kind == IniLine::Kind::Section) {
            if (inSection) {
                layout.sectionEnd = raw.offset;
                return true;
            }
            if (namesEqual(line.name, section)) {
                inSection = true;
                layout.sectionFound = true;
                layout.sectionStart = raw.offset;
                // Until a key turns up, a new entry goes right after the section line. Comments
                // and blank lines do not move this point, so they stay below an added key. For
                // "[a]", "k=1", an empty line and "[b]", all with CRLF, the key spans 5 to 10,
                // lastEntryEnd is 10 and sectionEnd is 12.
                layout.lastEntryEnd = raw.end();
                layout.lastEntryHasLineEnd = raw.lineEndLength > 0;
            }
        } else if (inSection && line.kind == IniLine::Kind::Key) {
            layout.lastEntryEnd = raw.end();
            layout.lastEntryHasLineEnd = raw.lineEndLength > 0;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                KeySpan& span = layout.keys[i];
                if (!span.found && namesEqual(line.name, keys[i]))
                    span = { true, raw.offset, raw.contentEnd(), raw.end() };
            }
        }
        // Moves on with each line, so a section that runs to the end of the file ends there.
        layout.sectionEnd = raw.end();
    }
    return !reader.failed();
}

} // namespace profile
