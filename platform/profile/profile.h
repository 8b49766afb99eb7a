#pragma once
// Our stand-in for the Windows profile functions: one value in, one value out of an INI file.
// Text is in the system code page (UTF-8 here). Every call opens and closes the file itself.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Copies the value of `key` in `section` (or `defaultValue`, null meaning the empty text) into
// `returnedString` with a NUL and returns the number of bytes copied without it. A value that does
// not fit is cut to fit at a UTF-8 character boundary. Null `section` or `key` (the enumeration
// forms) are not supported: they give the empty text.
std::uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
    char* returnedString, std::uint32_t size, const char* fileName);

// Sets `key` in `section` to `value`; a null value deletes the key, a null key the whole section.
// The file is replaced atomically and every line the call does not own is kept byte for byte.
// Returns nonzero on success, 0 on failure (the file is then unchanged). A value holding a line
// break, and names that could read back as other lines, are refused as a failure.
int WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* fileName);

// The same functions for several keys of one section at once: one reading, one replacement.
namespace profile {

// The values of `keys` in `section`, each as GetPrivateProfileStringA with a buffer of `size`
// would give it; none for a missing key (or a missing or unreadable file).
std::vector<std::optional<std::string>> readValues(
    const char* fileName, std::string_view section, const std::vector<std::string>& keys, std::uint32_t size);

struct Entry {
    std::string key;
    std::string value;
};

// Sets each key as WritePrivateProfileStringA would, one after another (a later entry of a key
// wins), in one replacement of the file. Nonzero on success; 0, the file unchanged, when any of
// them would be refused or the write fails.
int writeValues(const char* fileName, std::string_view section, const std::vector<Entry>& entries);

// Removes what a write of this file left behind when its process was killed.
void removeLeftOverWrites(const char* fileName);

} // namespace profile
