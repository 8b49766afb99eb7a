#pragma once
// The engine's log on stderr. One line, always, for each failure a user would otherwise never
// learn of: a file that open refuses (naming the rule), no SoundFont, no sound device, no engine
// module. With POKOTAMU_LITE_DEBUG=1 in the environment, also the detail behind them: each sound
// device tried, the SoundFont loaded, FluidSynth's warnings and errors. Never called from the
// audio callback.
#include <string>

namespace mci {

namespace diagnostics {

    // Whether the detail is written; the environment is read at the first call only.
    bool detailOn();

    // Writes "pokotamu-lite: <line>" and a newline to stderr, in one write.
    void report(const std::string& line);

    // The same, only when the detail is on.
    void detail(const std::string& line);

    // Reports "refused <path>: <rule>", for a file that open turns down.
    void refused(const std::string& path, const std::string& rule);

} // namespace diagnostics

} // namespace mci
