#pragma once
// Splits an MCI command string into words; quoted words may hold blanks.
#include "platform/mci/mci.h"

#include <string>
#include <string_view>
#include <vector>

namespace mci {

struct Word {
    std::string text;
    bool quoted = false;
};

struct SplitResult {
    MCIERROR error = 0;
    std::vector<Word> words;
};

SplitResult splitCommand(std::string_view command);

bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string lowerAscii(std::string_view text);

// Decimal only: anything else (a sign, 0x..., letters) is not an MCI integer.
bool parseDecimal(std::string_view text, std::uint64_t& value);

} // namespace mci
