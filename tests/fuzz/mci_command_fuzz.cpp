// The MCI command parser: arbitrary command lines, one per input line, against a scratch folder
// that holds a short MIDI and a short WAVE file. Every device a line may have opened is closed
// again before the next input, so inputs do not leak state into each other.
#include "platform/mci/command_line.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

void closeEverythingNamedIn(const std::string& line)
{
    const auto split = mci::splitCommand(line);
    for (const auto& word : split.words) {
        // A word holding a quote came unquoted, so it holds no blank either.
        if (word.text.find('"') == std::string::npos)
            test_support::send("close \"" + word.text + "\"");
        else
            test_support::send("close " + word.text);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    test_support::setUpOnce();
    // Files the seeds name: relative names resolve in the scratch folder.
    static const std::uint8_t midi[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r',
        'k', 0, 0, 0, 12, 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0 };
    test_support::writeScratch("a.mid", midi, sizeof midi);
    std::uint8_t wave[44 + 400]
        = { 'R', 'I', 'F', 'F', 36 + 144, 1, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0,
              1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 144, 1, 0, 0 };
    for (std::size_t i = 44; i < sizeof wave; ++i)
        wave[i] = static_cast<std::uint8_t>(i * 37);
    test_support::writeScratch("a.wav", wave, sizeof wave);
    if (::chdir(test_support::scratchFolder().c_str()) != 0)
        return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    while (!input.empty() && lines.size() < 16) {
        const auto end = input.find('\n');
        // A C string ends at its first NUL, as the caller's would.
        auto line = std::string(input.substr(0, end));
        line = line.substr(0, line.find('\0'));
        test_support::send(line);
        lines.push_back(std::move(line));
        input = end == std::string_view::npos ? std::string_view {} : input.substr(end + 1);
    }
    for (const auto& line : lines)
        closeEverythingNamedIn(line);
    return 0;
}
