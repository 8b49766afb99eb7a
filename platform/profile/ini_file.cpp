#include "platform/profile/ini_file.h"

#include "platform/profile/ini_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace profile {

int OpenRegularFileForReading(const char* path)
{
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

std::optional<std::string> FindValue(int fd, std::string_view section, std::string_view key)
{
    LineReader reader(fd);
    RawLine raw;
    bool inSection = false;
    while (reader.Next(raw)) {
        IniLine line = ClassifyLine(raw.content);
        if (line.kind == IniLine::Kind::Section) {
            if (inSection)
                break; // only the first section of a name counts
            inSection = NamesEqual(line.name, section);
        } else if (inSection && line.kind == IniLine::Kind::Key && NamesEqual(line.name, key)) {
            return std::string(line.value);
        }
    }
    return std::nullopt;
}

bool ScanLayout(int fd, std::string_view section, std::optional<std::string_view> key, SectionLayout& layout)
{
    layout = {};
    LineReader reader(fd);
    RawLine raw;
    bool inSection = false;
    while (reader.Next(raw)) {
        if (!raw.content.empty() || raw.lineEndLength > 0)
            layout.fileHasContent = true;
        layout.fileEndsWithLineBreak = raw.lineEndLength > 0;
        IniLine line = ClassifyLine(raw.content);
        if (line.kind == IniLine::Kind::Section) {
            if (inSection) {
                layout.sectionEnd = raw.offset;
                return true;
            }
            if (NamesEqual(line.name, section)) {
                inSection = true;
                layout.sectionFound = true;
                layout.sectionStart = raw.offset;
                layout.lastEntryEnd = raw.End();
                layout.lastEntryHasLineEnd = raw.lineEndLength > 0;
            }
        } else if (inSection && line.kind == IniLine::Kind::Key) {
            layout.lastEntryEnd = raw.End();
            layout.lastEntryHasLineEnd = raw.lineEndLength > 0;
            if (!layout.keyFound && key && NamesEqual(line.name, *key)) {
                layout.keyFound = true;
                layout.keyStart = raw.offset;
                layout.keyContentEnd = raw.ContentEnd();
                layout.keyEnd = raw.End();
            }
        }
        layout.sectionEnd = raw.End();
    }
    return !reader.Failed();
}

} // namespace profile
