#include "platform/mci/midi/shared_synth.h"

#include "platform/mci/core/diagnostics.h"
#include "platform/mci/midi/soundfont_search.h"
#include "platform/mci/midi/synth_seams.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace mci {
namespace {

    // FluidSynth writes to stderr by itself: its warnings and errors go to the log's detail
    // instead, and nothing else does.
    void forwardLog(int level, const char* message, void*)
    {
        if (level <= FLUID_WARN && diagnostics::detailOn())
            diagnostics::detail(std::string("FluidSynth: ") + message);
    }

    struct Synth {
        fluid_settings_t* settings = nullptr;
        fluid_synth_t* synth = nullptr;
        std::string fontPath;
        int fontId = -1;
        std::vector<std::pair<int, int>> pinned;

        ~Synth()
        {
            delete_fluid_synth(synth);
            delete_fluid_settings(settings);
        }
    };

    // Never destroyed: devices still open at exit close after any other static has gone.
    Synth* theSynth = nullptr;
    std::uint64_t renderedFrames = 0; // by the shared synth since it was made
    std::atomic<std::uint64_t> fontBytesRead { 0 };

    bool isRegularFile(const std::string& path)
    {
        struct stat info { };
        return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }

    // FluidSynth's own file access, counted.
    void* openFont(const char* path) { return std::fopen(path, "rb"); }
    int readFont(void* buffer, fluid_long_long_t count, void* handle)
    {
        if (std::fread(buffer, static_cast<std::size_t>(count), 1, static_cast<std::FILE*>(handle)) != 1)
            return FLUID_FAILED;
        fontBytesRead.fetch_add(static_cast<std::uint64_t>(count));
        return FLUID_OK;
    }
    int seekFont(void* handle, fluid_long_long_t offset, int origin)
    {
        return fseeko(static_cast<std::FILE*>(handle), static_cast<off_t>(offset), origin) == 0
            ? FLUID_OK
            : FLUID_FAILED;
    }
    fluid_long_long_t tellFont(void* handle) { return ftello(static_cast<std::FILE*>(handle)); }
    int closeFont(void* handle)
    {
        return std::fclose(static_cast<std::FILE*>(handle)) == 0 ? FLUID_OK : FLUID_FAILED;
    }

    std::unique_ptr<Synth> makeSynth()
    {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, forwardLog, nullptr);
        auto made = std::make_unique<Synth>();
        made->settings = new_fluid_settings();
        if (made->settings == nullptr)
            return nullptr;
        fluid_settings_setnum(made->settings, "synth.sample-rate", synthSampleRate);
        fluid_settings_setint(made->settings, "synth.dynamic-sample-loading", 1);
        made->synth = new_fluid_synth(made->settings);
        if (made->synth == nullptr)
            return nullptr;
        fluid_sfloader_t* loader = new_fluid_defsfloader(made->settings);
        if (loader == nullptr)
            return nullptr;
        fluid_sfloader_set_callbacks(loader, openFont, readFont, seekFont, tellFont, closeFont);
        fluid_synth_add_sfloader(made->synth, loader); // the synth owns it now
        std::string tried;
        for (const auto& path : soundFontCandidates(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))) {
            tried += (tried.empty() ? "" : ", ") + path;
            if (!isRegularFile(path))
                continue;
            // No preset is selected now: each piece selects what it plays, so nothing else loads.
            made->fontId = fluid_synth_sfload(made->synth, path.c_str(), 0);
            if (made->fontId != FLUID_FAILED) {
                diagnostics::detail("SoundFont loaded: " + path);
                made->fontPath = path;
                return made;
            }
            diagnostics::detail("SoundFont not loaded: " + path);
        }
        diagnostics::report("no SoundFont found (tried " + tried + ")");
        return nullptr;
    }

} // namespace

fluid_synth_t* sharedSynth()
{
    if (theSynth == nullptr)
        theSynth = makeSynth().release();
    return theSynth ? theSynth->synth : nullptr;
}

int sharedSoundFontId() { return theSynth ? theSynth->fontId : -1; }

std::string loadedSoundFont() { return theSynth ? theSynth->fontPath : std::string(); }

void renderSharedSynth(float* stereoFrames, std::size_t count)
{
    if (count == 0)
        return;
    fluid_synth_write_float(theSynth->synth, static_cast<int>(count), stereoFrames, 0, 2, stereoFrames, 1, 2);
    renderedFrames += count;
}

std::size_t framesToSynthBlock()
{
    return static_cast<std::size_t>((synthBlock - renderedFrames % synthBlock) % synthBlock);
}

void quietSharedSynth()
{
    fluid_synth_all_sounds_off(theSynth->synth, -1);
    // No reset FluidSynth offers clears the reverb and chorus; with no voice playing, rendering
    // their tails away takes a few milliseconds. Bounded at two seconds of sound.
    constexpr float inaudible = 1.0f / 65536;
    constexpr int maxBlocks = 2 * synthSampleRate / static_cast<int>(synthBlock);
    float block[2 * synthBlock];
    renderSharedSynth(block, framesToSynthBlock());
    int quietBlocks = 0;
    for (int i = 0; i < maxBlocks && quietBlocks < 32; ++i) {
        renderSharedSynth(block, synthBlock);
        float peak = 0;
        for (float sample : block)
            peak = std::max(peak, std::fabs(sample));
        quietBlocks = peak < inaudible ? quietBlocks + 1 : 0;
    }
}

void keepPresetsLoaded(const std::vector<std::pair<int, int>>& presets)
{
    auto& pinned = theSynth->pinned;
    // Load the new ones first, so a preset both pieces use is never released in between.
    for (const auto& [bank, program] : presets) {
        if (std::find(pinned.begin(), pinned.end(), std::pair { bank, program }) == pinned.end())
            fluid_synth_pin_preset(theSynth->synth, theSynth->fontId, bank, program);
    }
    for (const auto& [bank, program] : pinned) {
        if (std::find(presets.begin(), presets.end(), std::pair { bank, program }) == presets.end())
            fluid_synth_unpin_preset(theSynth->synth, theSynth->fontId, bank, program);
    }
    pinned = presets;
}

std::uint64_t soundFontBytesRead() { return fontBytesRead.load(); }

std::uint64_t synthClock() { return renderedFrames; }

} // namespace mci
