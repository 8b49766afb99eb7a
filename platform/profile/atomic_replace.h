#pragma once
// Replacing a file so that a reader, a crash or a kill sees the old file or the new one, never
// a torn or empty one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace profile {

// Bytes [start, end) of the source are replaced by `replacement`; everything else is copied.
// A start of UINT64_MAX appends.
struct Edit {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string replacement;
};

// Writes the edited bytes of `source` (a readable descriptor, or -1 for an empty source) to a new
// sibling of `target`, gives it `mode` (else the default a new file gets), flushes it to disk and
// renames it over `target`. The edits are in the order of their start and do not overlap.
// On failure the sibling is removed and `target` is untouched.
bool replaceFile(
    const std::string& target, int source, const std::vector<Edit>& edits, std::optional<unsigned> mode);

// Removes the siblings that replacements of `target` left behind when their process was killed
// (those of processes still running are theirs to finish). `target` is the file replaced.
void removeLeftOverSiblings(const std::string& target);

} // namespace profile
