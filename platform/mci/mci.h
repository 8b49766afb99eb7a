#pragma once
// MCI command strings: our own stand-in for the multimedia command-string service.
//
// Devices:
//   sequencer  Standard MIDI files (type 0 and 1) and RIFF RMID, synthesised with one shared
//              FluidSynth synth. Only one sequencer device can be open at a time (265 otherwise).
//   waveaudio  WAVE files, decoded with libsndfile from the open file as they play.
//
// Commands (keywords and aliases ignore case; a quoted element may hold blanks, never a quote):
//   open <file> type sequencer|waveaudio [alias <name>]
//        275 no such file, 296 not playable (checked at open: no device is made), 289 alias
//        in use, 265 a second sequencer, 266 no SoundFont found, 306 another device type, 292 an
//        empty alias. Bounds (296 beyond them): regular files only; MIDI at most 64 MiB (it is
//        read whole), WAVE as large as a RIFF length addresses (it is read as it plays) and only
//        as RIFF/RIFX WAVE, 1,000-384,000 Hz, 1-8 channels.
//   play <alias> [from <ms>]   returns at once; 282 past the end; 262 when there is no usable
//        sound device (the next play tries again). Without `from` a device goes on from where it is, and
//        stays stopped at its end. A sequencer always starts from the beginning.
//   pause <alias>   holds a playing device where it is heard, with what it rendered ahead kept;
//        mode "paused". A sound server that queues ahead drops its queue with a 3 ms fade; through
//        SDL the one block already handed over plays out. A device not playing stays as it is.
//   resume <alias>  a paused device goes on with exactly the first frame the pause left unheard
//        (the first one of the fade); any other device stays as it is.
//        A play (with or without `from`) or a stop also ends a pause.
//   stop <alias>, close <alias>, status <alias> mode ("playing", "paused" or "stopped"),
//   status <alias> length (the piece's length in milliseconds); one status item at a time (284).
//   263 for an alias that is not open.
//
// Seamless loops: a playing device renders about 90 ms ahead of the audio output. Its mode turns
// "stopped" (and the hook fires) when that rendering reaches the end of the piece; a
// `play <alias> from 0` arriving while the rendered rest still plays continues at frame 0 right
// after the last frame. A play from 0 in mid-piece, stop and close drop what is rendered ahead,
// with a 3 ms fade. After stop nothing of the piece sounds on: no note, no reverb tail.
//
// SoundFont: loaded once, at the first sequencer open. A user may name one in
// ${XDG_CONFIG_HOME:-~/.config}/pokotamu-lite/mci.conf with a line `soundfont=/path/to/font.sf2`;
// that font is tried first, then the system's General MIDI fonts. It stays loaded until exit.
//
// Diagnostics: one line on stderr for each refused file (and the rule that refused it), a play
// that finds no sound device, no SoundFont and no engine module. With POKOTAMU_LITE_DEBUG=1 in
// the environment also each sound device tried, the SoundFont loaded and FluidSynth's warnings
// (core/diagnostics.h).
//
// Threading contract:
// - mciSendStringA is called from one thread only (the UI thread). It never waits on the sound
//   server or on a synthesizer: sound devices open and close on the engine's output thread (a
//   play waits at most a moment for one, then goes on and the sound starts when it opens), and
//   restarts, rendering and the silencing after stop happen on the engine's one render thread.
// - Open reads only what it needs to accept or refuse a file: a MIDI file whole, a WAVE file's
//   headers and first frames. A WAVE file is decoded on the render thread as it plays, and a
//   sequencer's instruments load there before its first frame. A reopen of the file opened last,
//   unchanged since, reads nothing (Play stops, closes and opens the same file again).
// - The render thread keeps a short lookahead ahead of the audio callback for each playing
//   device; the audio callback (SDL's, or the sound server stream's) only copies it out. It
//   never allocates and never logs, and the one lock it takes is its output's mix lock. Others
//   hold that lock only for a bounded copy, never while a source renders or a sound server is
//   waited on: the calling thread while a device starts, stops, restarts mid-piece or closes
//   (to swap the feed, and keep or hand over its 3 ms stop fade, at most 2,048 frames), the
//   render thread and the output thread only to set or call a stream's wake-up (which must not
//   block). So the callback waits at most that long (microseconds), longer only while the holder
//   is preempted; a silent block instead would be a gap in the sound. The other threads meet
//   through atomics and short locks, never held while a source renders.
// - A device that closes hands its stop fade to its output, and the next device of the same
//   format plays through the same output right after it. An output lost with its server is
//   reopened, at most once a second, while a device plays through it.
// - The mode-change hook is called from the calling thread or from the render thread, whenever a
//   device's mode changes (in particular when a piece has been rendered to its end). It must be
//   async-signal-safe: never block, never allocate (writing to an eventfd is the intended use).
// - With no device open, nothing renders; an output left unused closes about a second later, and
//   then no engine thread exists. SDL installs no signal handlers.
#include <cstdint>

using MCIERROR = std::uint32_t;

// Every number the engine returns besides 0, with its name: the one list of them (the names
// for logs and tests come from it too, error_names.h).
#define PKTM_MCI_ERRORS(X)                                                                                   \
    X(MCIERR_UNRECOGNIZED_KEYWORD, 259)                                                                      \
    X(MCIERR_UNRECOGNIZED_COMMAND, 261)                                                                      \
    X(MCIERR_HARDWARE, 262)                                                                                  \
    X(MCIERR_INVALID_DEVICE_NAME, 263)                                                                       \
    X(MCIERR_OUT_OF_MEMORY, 264)                                                                             \
    X(MCIERR_DEVICE_OPEN, 265)                                                                               \
    X(MCIERR_CANNOT_LOAD_DRIVER, 266)                                                                        \
    X(MCIERR_MISSING_COMMAND_STRING, 267)                                                                    \
    X(MCIERR_PARAM_OVERFLOW, 268)                                                                            \
    X(MCIERR_MISSING_STRING_ARGUMENT, 269)                                                                   \
    X(MCIERR_BAD_INTEGER, 270)                                                                               \
    X(MCIERR_MISSING_PARAMETER, 273)                                                                         \
    X(MCIERR_FILE_NOT_FOUND, 275)                                                                            \
    X(MCIERR_INTERNAL, 277)                                                                                  \
    X(MCIERR_OUTOFRANGE, 282)                                                                                \
    X(MCIERR_FLAGS_NOT_COMPATIBLE, 284)                                                                      \
    X(MCIERR_DEVICE_TYPE_REQUIRED, 287)                                                                      \
    X(MCIERR_DUPLICATE_ALIAS, 289)                                                                           \
    X(MCIERR_MISSING_DEVICE_NAME, 292)                                                                       \
    X(MCIERR_NO_CLOSING_QUOTE, 294)                                                                          \
    X(MCIERR_DUPLICATE_FLAGS, 295)                                                                           \
    X(MCIERR_INVALID_FILE, 296)                                                                              \
    X(MCIERR_EXTRA_CHARACTERS, 305)                                                                          \
    X(MCIERR_DEVICE_NOT_INSTALLED, 306)

#define PKTM_MCI_DEFINE_ERROR(name, value) inline constexpr MCIERROR name = value;
PKTM_MCI_ERRORS(PKTM_MCI_DEFINE_ERROR)
#undef PKTM_MCI_DEFINE_ERROR

// Sends one command. Returns 0 or an MCIERR_* number. The reply, if returnString is not null, is
// NUL-terminated and fits returnLength bytes (268 otherwise); on error it starts with a NUL.
// No exception leaves it: 264 when memory runs out.
// callbackWindow is ignored (no notify support).
MCIERROR mciSendStringA(
    const char* command, char* returnString, unsigned int returnLength, void* callbackWindow);

using MciModeChangeHook = void (*)() noexcept;

// Set once at start; may be null. See the threading contract above.
void mciSetModeChangeHook(MciModeChangeHook hook);
