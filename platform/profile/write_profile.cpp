#include "platform/profile/atomic_replace.h"
#include "platform/profile/ini_file.h"
#include "platform/profile/ini_lines.h"
#include "platform/profile/profile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view lineEnd = "\r\n";

bool holdsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A name that would read back as another line (or as part of one) cannot be stored.
bool isStorableSection(std::string_view name) { return !holdsLineBreak(name) && name.find(']') == name.npos; }

bool isStorableKey(std::string_view name)
{
    return !name.empty() && !holdsLineBreak(name) && name.find('=') == name.npos && name.front() != '['
        && name.front() != ';';
}

struct Target {
    std::string path; // symbolic links resolved, so the link itself survives the rename
    bool exists = false;
    unsigned mode = 0;
};

std::optional<Target> resolveTarget(const char* fileName)
{
    Target target { fileName };
    struct stat status { };
    if (::lstat(fileName, &status) != 0)
        return errno == ENOENT ? std::optional(target) : std::nullopt;
    if (S_ISLNK(status.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(fileName, resolved) == nullptr || ::stat(resolved, &status) != 0)
            return std::nullopt;
        target.path = resolved;
    }
    // A read-only file stays as it is, even for a user whom the system would let write it.
    if (!S_ISREG(status.st_mode) || (status.st_mode & 0222) == 0 || ::access(target.path.c_str(), W_OK) != 0)
        return std::nullopt;
    target.exists = true;
    target.mode = status.st_mode & 07777;
    return target;
}

// What the call changes in a file of this layout; nothing when it has nothing to change.
std::optional<profile::Edit> planEdit(
    const profile::SectionLayout& layout, std::string_view section, const char* key, const char* value)
{
    if (key == nullptr) {
        if (!layout.sectionFound)
            return std::nullopt;
        return profile::Edit { layout.sectionStart, layout.sectionEnd, {} };
    }
    if (value == nullptr) {
        if (!layout.keyFound)
            return std::nullopt;
        return profile::Edit { layout.keyStart, layout.keyEnd, {} };
    }
    std::string entry = std::string(profile::trimBlanks(key)) + "=" + value;
    if (layout.keyFound)
        return profile::Edit { layout.keyStart, layout.keyContentEnd, entry };
    if (layout.sectionFound) {
        std::string text
            = (layout.lastEntryHasLineEnd ? "" : std::string(lineEnd)) + entry + std::string(lineEnd);
        return profile::Edit { layout.lastEntryEnd, layout.lastEntryEnd, text };
    }
    std::string text = (layout.fileHasContent && !layout.fileEndsWithLineBreak) ? std::string(lineEnd) : "";
    text += "[" + std::string(section) + "]" + std::string(lineEnd) + entry + std::string(lineEnd);
    return profile::Edit { UINT64_MAX, UINT64_MAX, text };
}

} // namespace

int WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* fileName)
{
    if (fileName == nullptr || *fileName == '\0' || section == nullptr)
        return 0;
    std::string_view sectionName = profile::trimBlanks(section);
    if (!isStorableSection(sectionName) || (key && !isStorableKey(profile::trimBlanks(key)))
        || (key && value && holdsLineBreak(value)))
        return 0;

    auto target = resolveTarget(fileName);
    if (!target)
        return 0;

    profile::SectionLayout layout;
    int source = -1;
    if (target->exists) {
        source = profile::openRegularFileForReading(target->path.c_str());
        // A file we cannot read whole is never replaced: its other lines would be lost.
        if (source < 0)
            return 0;
        if (!profile::scanLayout(source, sectionName,
                key ? std::optional<std::string_view>(profile::trimBlanks(key)) : std::nullopt, layout)) {
            ::close(source);
            return 0;
        }
    }

    auto edit = planEdit(layout, sectionName, key, value);
    bool done = !edit
        || profile::replaceFile(target->path, source, *edit,
            target->exists ? std::optional<unsigned>(target->mode) : std::nullopt);
    if (source >= 0)
        ::close(source);
    return done ? 1 : 0;
}
