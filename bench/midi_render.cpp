// Renders one MIDI file through the engine, offline and as fast as the machine goes, to a 16-bit
// WAVE: open, play from 0, pull output blocks until the device says stopped and what it rendered
// ahead has played out, close. Prints one JSON line: the engine's answer, the piece's length
// from its reader and the frames written.
// Exit code: 0 rendered, 2 refused by the engine (296), 1 any other failure.
#include "platform/mci/core/file_bytes.h"
#include "platform/mci/mci.h"
#include "platform/mci/midi/shared_synth.h"
#include "platform/mci/midi/synth_seams.h"
#include "platform/mci/output/output_seams.h"
#include "platform/mci/smf/smf.h"
#include "platform/mci/transport/device_render.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

MCIERROR send(const std::string& command, std::string* reply = nullptr)
{
    char buffer[64] = {};
    const auto code = mciSendStringA(command.c_str(), buffer, sizeof buffer - 1, nullptr);
    if (reply)
        *reply = buffer;
    return code;
}

// The length our reader gives the piece, in frames at the synth's rate; 0 when it refuses it.
std::uint64_t pieceLength(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    if (mci::readWholeFile(path, bytes) != mci::OpenResult::Opened)
        return 0;
    const auto smf = mci::unwrapRmid(bytes);
    if (!smf)
        return 0;
    const auto piece = mci::readSmf(*smf, mci::synthSampleRate);
    return piece ? piece->lengthFrames : 0;
}

bool writeWave(const std::string& path, const std::vector<float>& samples, int channels)
{
    SF_INFO info {};
    info.samplerate = mci::synthSampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const auto count = static_cast<sf_count_t>(samples.size());
    const bool written = sf_write_float(file, samples.data(), count) == count;
    return sf_close(file) == 0 && written;
}

void report(MCIERROR code, std::uint64_t length, std::size_t frames, const char* note)
{
    std::printf("{\"code\": %u, \"length_frames\": %llu, \"rendered_frames\": %zu, "
                "\"rate\": %d, \"soundfont\": \"%s\", \"note\": \"%s\"}\n",
        code, static_cast<unsigned long long>(length), frames, mci::synthSampleRate,
        mci::loadedSoundFont().c_str(), note);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.mid OUT.wav\n", argv[0]);
        return 1;
    }
    const std::string in = argv[1];
    const std::string out = argv[2];
    if (in.find('"') != std::string::npos) {
        std::fprintf(stderr, "a quote cannot be sent in a command string\n");
        return 1;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    mci::useOfflineOutput(true);

    const auto length = pieceLength(in);
    const auto opened = send("open \"" + in + "\" type sequencer alias m");
    if (opened != 0) {
        report(opened, length, 0, "open refused");
        return opened == MCIERR_INVALID_FILE ? 2 : 1;
    }
    if (const auto played = send("play m from 0"); played != 0) {
        report(played, length, 0, "play refused");
        send("close m");
        return 1;
    }

    std::vector<float> samples;
    int channels = 0;
    // A bound that fails a runaway render rather than hanging: the piece plus a minute.
    const std::size_t limitFrames = length + 60 * static_cast<std::size_t>(mci::synthSampleRate);
    const auto frames
        = [&] { return channels == 0 ? 0 : samples.size() / static_cast<std::size_t>(channels); };
    const char* note = "ok";
    while (true) {
        if (!mci::pullOfflineBlock(samples, channels)) {
            note = "no offline output";
            break;
        }
        std::string mode;
        send("status m mode", &mode);
        if (mode == "stopped")
            break;
        if (frames() > limitFrames) {
            note = "did not stop";
            break;
        }
    }
    // What the device rendered ahead of the sink when it stopped plays out, then the sink holds
    // silence.
    const std::size_t drainFrames = mci::lookaheadFrames(mci::synthSampleRate) + 2 * 8192;
    const std::size_t drainedAt = frames() + drainFrames;
    while (std::strcmp(note, "ok") == 0 && frames() < drainedAt && mci::pullOfflineBlock(samples, channels)) {
    }
    send("close m");
    mci::useOfflineOutput(false);

    if (channels == 0 || !writeWave(out, samples, channels)) {
        report(0, length, frames(), "no wave written");
        return 1;
    }
    report(0, length, frames(), note);
    return std::strcmp(note, "ok") == 0 ? 0 : 1;
}
