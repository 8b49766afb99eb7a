/*
 * Builds each log line as one string and hands it to stderr; detail and refused both end in
 * report, detail only once the environment switch allows it.
 */
#include "platform/mci/core/diagnostics.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace mci {

namespace diagnostics {

    bool detailOn()
    {
        // Set up once, even when several threads arrive together. Only the exact value "1" counts,
        // so "true" or "11" leaves the detail off.
        static const bool on = [] {
            const char* value = std::getenv("POKOTAMU_LITE_DEBUG");
            return value != nullptr && std::strcmp(value, "1") == 0;
        }();
        return on;
    }

    void report(const std::string& line)
    {
        const std::string text = "pokotamu-lite: " + line + "\n";
        // One write, so lines from the engine's threads never interleave.
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text.data(), text.size());
    }

    void detail(const std::string& line)
    {
        if (detailOn())
            report(line);
    }

    void refused(const std::string& path, const std::string& rule)
    {
        report("refused " + path + ": " + rule);
    }

} // namespace diagnostics

} // namespace mci
