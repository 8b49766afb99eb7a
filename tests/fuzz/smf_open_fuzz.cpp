// MIDI files through the command strings: open, status, close of the bytes written to a file. A
// file that opens must answer status and close.
#include "tests/fuzz/fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::setUpOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = fuzz_support::writeScratch("input.mid", data, size);
    if (fuzz_support::send("open \"" + path + "\" type sequencer alias fuzzed") != 0)
        return 0;
    if (fuzz_support::send("status fuzzed mode") != 0 || fuzz_support::send("close fuzzed") != 0)
        std::abort();
    return 0;
}
