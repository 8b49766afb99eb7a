/*
 * Creates one FluidSynth synth on first use and keeps it for the rest of the program. The first
 * candidate SoundFont that loads is kept with it; if none does, nothing is stored and a later call
 * starts over. Rendering adds to a frame count that serves as the synth's clock, and the clock can
 * also be moved on by rendering into a scratch buffer. Nothing here locks, so callers must keep
 * these calls from overlapping.
 */
#include "platform/mci/shared_synth.h"

#include "platform/mci/engine_seams.h"
#include "platform/mci/soundfont_search.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace mci {
namespace {

    // The program has no log; FluidSynth would write to stderr.
    void discardLog(int, const char*, void*) { }

    struct Synth {
        fluid_settings_t* settings = nullptr;
        fluid_synth_t* synth = nullptr;
        std::string fontPath;

        ~Synth()
        {
            // The synth goes first because it still refers to the settings.
            delete_fluid_synth(synth);
            delete_fluid_settings(settings);
        }
    };

    // Never destroyed: devices still open at exit close after any other static has gone.
    Synth* theSynth = nullptr;
    std::uint64_t renderedFrames = 0; // by the shared synth since it was made

    bool isRegularFile(const std::string& path)
    {
        struct stat info { };
        return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }

    std::unique_ptr<Synth> makeSynth()
    {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, discardLog, nullptr);
        auto made = std::make_unique<Synth>();
        made->settings = new_fluid_settings();
        if (made->settings == nullptr)
            return nullptr;
        fluid_settings_setnum(made->settings, "synth.sample-rate", synthSampleRate);
        fluid_settings_setint(made->settings, "synth.dynamic-sample-loading", 0);
        // The engine decides where a piece ends and restarts it; the player must not reset the
        // synth on its own.
        fluid_settings_setint(made->settings, "player.reset-synth", 0);
        made->synth = new_fluid_synth(made->settings);
        if (made->synth == nullptr)
            return nullptr;
        for (const auto& path : soundFontCandidates(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))) {
            // The 1 makes the channels take their presets from the newly loaded font.
            if (isRegularFile(path) && fluid_synth_sfload(made->synth, path.c_str(), 1) != FLUID_FAILED) {
                made->fontPath = path;
                return made;
            }
        }
        return nullptr;
    }

} // namespace

fluid_synth_t* sharedSynth()
{
    if (theSynth == nullptr)
        theSynth = makeSynth().release();
    return theSynth ? theSynth->synth : nullptr;
}

std::string loadedSoundFont() { return theSynth ? theSynth->fontPath : std::string(); }

void renderSharedSynth(float* stereoFrames, std::size_t count)
{
    // Both channels share one interleaved buffer: left goes to 0, 2, 4 and right to 1, 3, 5.
    // theSynth is not checked, so sharedSynth() must have returned a synth before this.
    fluid_synth_write_float(theSynth->synth, static_cast<int>(count), stereoFrames, 0, 2, stereoFrames, 1, 2);
    renderedFrames += count;
}

std::uint64_t synthClock() { return renderedFrames; }

// Plays the synth forward and drops the sound, so its voices move on as they would in real
// playing. 150000 frames are rendered as 65536, 65536 and 18928. Reverb and chorus are off
// meanwhile, which spares their work.
void advanceSynthClock(std::uint64_t frames)
{
    if (sharedSynth() == nullptr)
        return;
    fluid_synth_reverb_on(theSynth->synth, -1, 0);
    fluid_synth_chorus_on(theSynth->synth, -1, 0);
    static float block[2 * 65536];
    while (frames > 0) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(frames, 65536));
        renderSharedSynth(block, count);
        frames -= count;
    }
    fluid_synth_reverb_on(theSynth->synth, -1, 1);
    fluid_synth_chorus_on(theSynth->synth, -1, 1);
}

} // namespace mci
