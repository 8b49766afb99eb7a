#pragma once
// Our stand-in for the Windows profile functions: one value in, one value out of an INI file.
// Text is in the system code page (UTF-8 here). Every call opens and closes the file itself.
#include <cstdint>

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
