#pragma once
// The engine's opt-in log: silent unless POKOTAMU_LITE_DEBUG=1 is in the environment, then one
// line on stderr for each refused file, failed sound device and SoundFont search, and for
// FluidSynth's warnings and errors. Never called from the audio callback.
#include <string>

namespace mci {

namespace diagnostics {

    // Whether the log is on; the environment is read at the first call only.
    bool enabled();

    // Writes "pokotamu-lite: <line>" and a newline to stderr, in one write, when the log is on.
    void log(const std::string& line);

    // "refused <path>: <rule>", for a file that open turns down.
    void refused(const std::string& path, const std::string& rule);

} // namespace diagnostics

} // namespace mci
