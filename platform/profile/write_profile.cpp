#include "platform/profile/atomic_replace.h"
#include "platform/profile/ini_file.h"
#include "platform/profile/ini_lines.h"
#include "platform/profile/profile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The edits that set these keys in a file of this layout, as one call per key would.
std::vector<profile::Edit> setEdits(const profile::SectionLayout& layout, std::string_view section,
    const std::vector<profile::Entry>& entries)
{
    std::vector<profile::Edit> edits;
    std::string added;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string entry = std::string(profile::trimBlanks(entries[i].key)) + "=" + entries[i].value;
        const profile::KeySpan& span = layout.keys[i];
        if (span.found)
            edits.push_back({ span.start, span.contentEnd, std::move(entry) });
        else
            added += entry + std::string(lineEnd);
    }
    // In the file's order, whatever the order of the keys asked.
    std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    if (added.empty())
        return edits;
    if (layout.sectionFound) {
        // After the section's last entry, which lies after each of its keys.
        const std::string text = (layout.lastEntryHasLineEnd ? "" : std::string(lineEnd)) + added;
        edits.push_back({ layout.lastEntryEnd, layout.lastEntryEnd, text });
        return edits;
    }
    std::string text = (layout.fileHasContent && !layout.fileEndsWithLineBreak) ? std::string(lineEnd) : "";
    text += "[" + std::string(section) + "]" + std::string(lineEnd) + added;
    edits.push_back({ UINT64_MAX, UINT64_MAX, text });
    return edits;
}

// Reads the layout of `keys` in the file, asks `plan` what to change and replaces the file once.
// A plan with no edits changes nothing and succeeds.
template <typename Plan>
int editFile(
    const char* fileName, std::string_view section, const std::vector<std::string_view>& keys, Plan plan)
{
    auto target = resolveTarget(fileName);
    if (!target)
        return 0;

    profile::SectionLayout layout;
    layout.keys.resize(keys.size());
    int source = -1;
    if (target->exists) {
        source = profile::openRegularFileForReading(target->path.c_str());
        // A file we cannot read whole is never replaced: its other lines would be lost.
        if (source < 0)
            return 0;
        if (!profile::scanLayout(source, section, keys, layout)) {
            ::close(source);
            return 0;
        }
    }

    const std::vector<profile::Edit> edits = plan(layout);
    bool done = edits.empty()
        || profile::replaceFile(target->path, source, edits,
            target->exists ? std::optional<unsigned>(target->mode) : std::nullopt);
    if (source >= 0)
        ::close(source);
    return done ? 1 : 0;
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
    if (key && value)
        return profile::writeValues(fileName, sectionName, { { key, value } });

    std::vector<std::string_view> keys;
    if (key)
        keys.push_back(profile::trimBlanks(key));
    return editFile(fileName, sectionName, keys, [&](const profile::SectionLayout& layout) {
        std::vector<profile::Edit> edits;
        if (key == nullptr && layout.sectionFound)
            edits.push_back({ layout.sectionStart, layout.sectionEnd, {} });
        else if (key != nullptr && layout.keys.front().found)
            edits.push_back({ layout.keys.front().start, layout.keys.front().end, {} });
        return edits;
    });
}

int profile::writeValues(const char* fileName, std::string_view section, const std::vector<Entry>& entries)
{
    if (fileName == nullptr || *fileName == '\0')
        return 0;
    const std::string_view sectionName = profile::trimBlanks(section);
    if (!isStorableSection(sectionName))
        return 0;
    // One entry per key, where its first mention stands, with its last value.
    std::vector<Entry> unique;
    for (const Entry& entry : entries) {
        if (!isStorableKey(profile::trimBlanks(entry.key)) || holdsLineBreak(entry.value))
            return 0;
        auto same = std::find_if(unique.begin(), unique.end(), [&](const Entry& other) {
            return profile::namesEqual(profile::trimBlanks(other.key), profile::trimBlanks(entry.key));
        });
        if (same != unique.end())
            same->value = entry.value;
        else
            unique.push_back(entry);
    }
    std::vector<std::string_view> keys;
    for (const Entry& entry : unique)
        keys.push_back(profile::trimBlanks(entry.key));
    return editFile(fileName, sectionName, keys,
        [&](const profile::SectionLayout& layout) { return setEdits(layout, sectionName, unique); });
}

void profile::removeLeftOverWrites(const char* fileName)
{
    if (fileName == nullptr || *fileName == '\0')
        return;
    // Replacements write beside the file a link leads to.
    char resolved[PATH_MAX];
    struct stat status { };
    if (::lstat(fileName, &status) == 0 && S_ISLNK(status.st_mode)) {
        if (::realpath(fileName, resolved) != nullptr)
            profile::removeLeftOverSiblings(resolved);
        return;
    }
    profile::removeLeftOverSiblings(fileName);
}
