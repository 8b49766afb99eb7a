/*
 * Decides from the text alone, without allocating, whether a command is just stop or close, one
 * plain alias and blanks; the caller must rule out a null pointer first.
 */
#include "platform/mci/engine_loader.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <strings.h>

namespace {

bool isBlank(char c) { return c == ' '; }

bool isAliasCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

namespace mci {

bool isStopOrCloseOfAnAlias(const char* command)
{
    const char* at = command;
    while (isBlank(*at))
        ++at;
    bool verb = false;
    for (const char* word : { "stop", "close" }) {
        const auto length = std::strlen(word);
        // A match means all the word's letters are there, so at[length] is at worst the
        // terminator. "stopx" fails on the blank.
        if (strncasecmp(at, word, length) == 0 && isBlank(at[length])) {
            at += length;
            verb = true;
            break;
        }
    }
    if (!verb)
        return false;
    while (isBlank(*at))
        ++at;
    std::size_t alias = 0;
    while (isAliasCharacter(at[alias]))
        ++alias;
    // An alias of 32 characters still passes; false leaves the command to the engine.
    if (alias == 0 || alias > 32)
        return false;
    at += alias;
    while (isBlank(*at))
        ++at;
    return *at == '\0';
}

} // namespace mci
