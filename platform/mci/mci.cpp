// The command table and its one dispatcher.
#include "platform/mci/mci.h"

#include "platform/mci/command_line.h"
#include "platform/mci/device.h"
#include "platform/mci/midi/midi_source.h"
#include "platform/mci/transport/mode_hook.h"
#include "platform/mci/wave/wave_source.h"

#include <array>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <string>

namespace mci {
namespace {

    // A Flag stands alone; Text and Integer each take the word after the keyword as their value.
    enum class ArgumentKind { Flag, Text, Integer };

    // A rule's position in its command's table is also its index into the arrays of Arguments, so
    // reordering a table means changing its handler too.
    struct ArgumentRule {
        const char* keyword;
        ArgumentKind kind;
    };

    // Values of one command's arguments, in the order of its rules.
    struct Arguments {
        // No rule table may be longer than this: parseArguments indexes the arrays by rule
        // position without checking the bound.
        static constexpr std::size_t maxArguments = 4;
        // Tells an argument that was given from one left out; text and number mean something only
        // where this is true.
        std::array<bool, maxArguments> present {};
        std::array<std::string, maxArguments> text {};
        std::array<std::uint64_t, maxArguments> number {};
    };

    // Refers to strings and arguments that live in dispatch, so it is good only during the
    // handler's call; a handler copies what it wants to keep.
    struct Request {
        const std::string& device; // the element for open, the alias otherwise
        const Arguments& arguments;
        std::string& reply;
    };

    using Handler = MCIERROR (*)(const Request&);

    struct CommandEntry {
        const char* verb;
        std::span<const ArgumentRule> arguments;
        Handler handler;
    };

    // The type is stored in lower case, which the sequencer check in openCommand relies on.
    struct OpenDevice {
        std::string type;
        std::unique_ptr<Device> device;
    };

    // Aliases in lower case; calling thread only.
    std::map<std::string, OpenDevice>& devices()
    {
        static std::map<std::string, OpenDevice> open;
        return open;
    }

    // The map keeps its elements in place, so the pointer stays good until that alias is erased.
    // "Song" and "SONG" find the same device.
    OpenDevice* find(const std::string& alias)
    {
        auto& open = devices();
        const auto it = open.find(lowerAscii(alias));
        return it == open.end() ? nullptr : &it->second;
    }

    // Nullopt when millis × rate does not fit: such a position is past any piece's end.
    std::optional<std::uint64_t> millisToFrames(std::uint64_t millis, int sampleRate)
    {
        // Rounds down to a whole frame: 1500 ms at 44100 Hz is 66150000 / 1000 = 66150, and 1 ms
        // is frame 44.
        std::uint64_t product = 0;
        if (__builtin_mul_overflow(millis, static_cast<std::uint64_t>(sampleRate), &product))
            return std::nullopt;
        return product / 1000;
    }

    // The one place a reader's answer becomes an MCI number.
    MCIERROR openError(OpenResult result)
    {
        switch (result) {
        case OpenResult::Opened:
            return 0;
        case OpenResult::NotFound:
            return MCIERR_FILE_NOT_FOUND;
        case OpenResult::Invalid:
            return MCIERR_INVALID_FILE;
        case OpenResult::NoSoundFont:
            return MCIERR_CANNOT_LOAD_DRIVER;
        }
        // Reached only by a value outside the enum's names, as each of them returns above.
        return MCIERR_INTERNAL;
    }

    // open <element> type sequencer|waveaudio [alias <name>]
    constexpr ArgumentRule openArguments[]
        = { { "type", ArgumentKind::Text }, { "alias", ArgumentKind::Text } };
    // The table changes only in the last step, so a refused open leaves it as it was. Indices
    // follow openArguments: 0 is the type, 1 the alias.
    MCIERROR openCommand(const Request& request)
    {
        const auto& args = request.arguments;
        if (!args.present[0])
            return MCIERR_DEVICE_TYPE_REQUIRED;
        const auto type = lowerAscii(args.text[0]);
        // Without an alias, the element itself in lower case becomes the name later commands must
        // use. The loaders still get the element in its own case.
        const auto alias = lowerAscii(args.present[1] ? args.text[1] : request.device);
        // A later command's device word is never empty: a device opened as "" could never be
        // closed again.
        if (alias.empty())
            return MCIERR_MISSING_DEVICE_NAME;
        if (type != "sequencer" && type != "waveaudio")
            return MCIERR_DEVICE_NOT_INSTALLED;
        if (find(alias) != nullptr)
            return MCIERR_DUPLICATE_ALIAS;
        std::unique_ptr<Source> source;
        if (type == "sequencer") {
            // Checked before loading, so a second sequencer is turned down without reading its
            // file. Several waveaudio devices may be open together.
            for (const auto& [name, open] : devices()) {
                if (open.type == "sequencer")
                    return MCIERR_DEVICE_OPEN; // they would share the one synth
            }
            if (const auto error = openError(MidiSource::load(request.device, source)))
                return error;
        } else if (const auto error = openError(WaveSource::load(request.device, source))) {
            return error;
        }
        // The duplicate check above matters here: emplace would quietly drop the new device if the
        // alias were taken.
        devices().emplace(alias, OpenDevice { type, std::make_unique<Device>(std::move(source)) });
        return 0;
    }

    // play <alias> [from <milliseconds>]
    constexpr ArgumentRule playArguments[] = { { "from", ArgumentKind::Integer } };
    MCIERROR playCommand(const Request& request)
    {
        auto* open = find(request.device);
        if (open == nullptr)
            return MCIERR_INVALID_DEVICE_NAME;
        // Left empty when there is no "from", which tells the device to go on where it is; "from
        // 0" is a real position, the start.
        std::optional<std::uint64_t> from;
        if (request.arguments.present[0]) {
            from = millisToFrames(request.arguments.number[0], open->device->source().sampleRate());
            if (!from)
                return MCIERR_OUTOFRANGE;
        }
        return open->device->play(from);
    }

    // Leaves the device in the table, so it can be played again; only close removes it.
    MCIERROR stopCommand(const Request& request)
    {
        auto* open = find(request.device);
        if (open == nullptr)
            return MCIERR_INVALID_DEVICE_NAME;
        open->device->stop();
        return 0;
    }

    // Answers 0 for any open device, whatever its mode: the device's pause returns nothing to
    // report.
    MCIERROR pauseCommand(const Request& request)
    {
        auto* open = find(request.device);
        if (open == nullptr)
            return MCIERR_INVALID_DEVICE_NAME;
        open->device->pause();
        return 0;
    }

    // As with pause, success means only that the alias was found and the request passed on.
    MCIERROR resumeCommand(const Request& request)
    {
        auto* open = find(request.device);
        if (open == nullptr)
            return MCIERR_INVALID_DEVICE_NAME;
        open->device->resume();
        return 0;
    }

    MCIERROR closeCommand(const Request& request)
    {
        if (find(request.device) == nullptr)
            return MCIERR_INVALID_DEVICE_NAME;
        // Erasing runs the Device destructor, which requests the stop and hands back the output of
        // a device that has played. The key needs the same lower-casing as in find, or an alias
        // typed in capitals would be found but not erased.
        devices().erase(lowerAscii(request.device));
        return 0;
    }

    // status <alias> mode|length
    constexpr ArgumentRule statusArguments[]
        = { { "mode", ArgumentKind::Flag }, { "length", ArgumentKind::Flag } };
    // Needs exactly one of its two flags: both together are incompatible, and neither is a missing
    // parameter.
    MCIERROR statusCommand(const Request& request)
    {
        auto* open = find(request.device);
        if (open == nullptr)
            return MCIERR_INVALID_DEVICE_NAME;
        const auto& present = request.arguments.present;
        if (present[0] && present[1])
            return MCIERR_FLAGS_NOT_COMPATIBLE;
        if (present[0]) {
            request.reply = open->device->modeName();
        } else if (present[1]) {
            const Source& source = open->device->source();
            // Must not be zero, as it divides below. For 66171 frames at 44100 Hz, the whole
            // second gives 1000 and the 22071 frames left give 500, so the reply is "1500".
            const auto rate = static_cast<std::uint64_t>(source.sampleRate());
            const auto frames = source.lengthFrames();
            // Whole milliseconds, in two parts so that no length can overflow.
            request.reply = std::to_string(frames / rate * 1000 + frames % rate * 1000 / rate);
        } else {
            return MCIERR_MISSING_PARAMETER;
        }
        return 0;
    }

    // Pairs each verb with its rules and handler. An empty rule list makes any word after the
    // device an unrecognized keyword.
    constexpr CommandEntry commands[] = {
        { "open", openArguments, openCommand },
        { "play", playArguments, playCommand },
        { "stop", {}, stopCommand },
        { "pause", {}, pauseCommand },
        { "resume", {}, resumeCommand },
        { "close", {}, closeCommand },
        { "status", statusArguments, statusCommand },
    };

    // Takes the words after the device, in any order of keywords. For play, "from 1500" matches
    // rule 0, sets present[0] and puts 1500 in number[0].
    MCIERROR parseArguments(std::span<const Word> words, const CommandEntry& entry, Arguments& arguments)
    {
        for (std::size_t i = 0; i < words.size(); ++i) {
            const ArgumentRule* match = nullptr;
            std::size_t index = 0;
            for (; index < entry.arguments.size(); ++index) {
                // A quoted word is never a keyword, only a value.
                if (!words[i].quoted && equalsIgnoringCase(words[i].text, entry.arguments[index].keyword)) {
                    match = &entry.arguments[index];
                    break;
                }
            }
            if (match == nullptr)
                return MCIERR_UNRECOGNIZED_KEYWORD;
            if (arguments.present[index])
                return MCIERR_DUPLICATE_FLAGS;
            arguments.present[index] = true;
            if (match->kind == ArgumentKind::Flag)
                continue;
            // Steps onto the value, so the loop does not read it as a keyword: "alias type" names
            // the device "type".
            if (++i == words.size())
                return match->kind == ArgumentKind::Text ? MCIERR_MISSING_STRING_ARGUMENT
                                                         : MCIERR_MISSING_PARAMETER;
            if (match->kind == ArgumentKind::Text) {
                arguments.text[index] = words[i].text;
            } else if (!parseDecimal(words[i].text, arguments.number[index])) {
                return MCIERR_BAD_INTEGER;
            }
        }
        return 0;
    }

    // Splits the command, finds the verb's entry, parses what follows the device word and runs the
    // handler. The first error ends it, so a handler never sees arguments that failed to parse.
    MCIERROR dispatch(const char* command, std::string& reply)
    {
        if (command == nullptr)
            return MCIERR_MISSING_COMMAND_STRING;
        const auto split = splitCommand(command);
        if (split.error)
            return split.error;
        const auto& words = split.words;
        if (words.empty())
            return MCIERR_MISSING_COMMAND_STRING;
        for (const auto& entry : commands) {
            if (words[0].quoted || !equalsIgnoringCase(words[0].text, entry.verb))
                continue;
            // Tested only once the verb is known, so an unknown verb standing alone is reported as
            // an unrecognized command.
            if (words.size() < 2 || words[1].text.empty())
                return MCIERR_MISSING_DEVICE_NAME;
            Arguments arguments;
            if (const auto error = parseArguments(std::span(words).subspan(2), entry, arguments))
                return error;
            return entry.handler(Request { words[1].text, arguments, reply });
        }
        return MCIERR_UNRECOGNIZED_COMMAND;
    }

} // namespace

} // namespace mci

MCIERROR mciSendStringA(const char* command, char* returnString, unsigned int returnLength, void*)
{
    // The caller is plain C: nothing may unwind out of here.
    std::string reply;
    MCIERROR error = 0;
    // Splitting, parsing and loading all allocate, so running out of memory gets its own number
    // and any other exception becomes an internal error.
    try {
        error = mci::dispatch(command, reply);
    } catch (const std::bad_alloc&) {
        error = MCIERR_OUT_OF_MEMORY;
    } catch (...) {
        error = MCIERR_INTERNAL;
    }
    if (returnString != nullptr && returnLength > 0) {
        // The terminator must fit too: "playing" has 7 characters and needs a returnLength of 8. A
        // reply that does not fit is not cut short; the buffer gets an empty string and the call
        // an error.
        if (error == 0 && reply.size() >= returnLength)
            error = MCIERR_PARAM_OVERFLOW;
        if (error != 0)
            returnString[0] = '\0';
        else
            std::memcpy(returnString, reply.c_str(), reply.size() + 1);
    } else if (error == 0 && returnString != nullptr && !reply.empty()) {
        // A buffer of length 0 cannot take even the terminator, so a reply counts as overflow.
        // With a null buffer the reply is dropped and the command succeeds.
        error = MCIERR_PARAM_OVERFLOW;
    }
    return error;
}

void mciSetModeChangeHook(MciModeChangeHook hook) { mci::setModeChangeHook(hook); }
