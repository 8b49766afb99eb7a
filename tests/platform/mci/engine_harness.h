#pragma once
// Drives the engine as the program does (status, then play from 0 when stopped, woken by the
// mode-change hook) and captures what it plays, on the engine's offline sink: time moves on only
// as the capture pulls blocks, as fast as the machine renders them.
#include "platform/mci/mci.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace test_support {

// A return code that gtest prints with its name: "263 (MCIERR_INVALID_DEVICE_NAME)".
struct MciCode {
    MCIERROR value;
    bool operator==(MCIERROR other) const { return value == other; }
};
std::ostream& operator<<(std::ostream& out, MciCode code);

struct SendResult {
    MciCode code;
    std::string reply;
};

// Sends with the program's status buffer: 16 blanks, length 15.
SendResult send(const std::string& command);

// Installs the hook once; counts wake-ups.
void installWakeHook();
std::size_t wakeCount();

// While one exists, devices that start playing go to the offline sink. Its size is a bound: the
// capture pulls no further than `capacitySamples`.
class OutputCapture {
public:
    explicit OutputCapture(std::size_t capacitySamples);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
    std::size_t samples() const { return buffer_.size(); }
    int channels() const { return channels_; }
    // A copy of everything captured so far.
    std::vector<float> taken() const { return buffer_; }
    // One more block from the sink; false when nothing plays there or the capture is full.
    bool pull() const;

private:
    std::size_t capacity_;
    mutable std::vector<float> buffer_;
    mutable int channels_ = 0;
};

// Keeps `alias` looping until the capture holds `samples`, restarting it whenever it has ended;
// false if it cannot.
bool loopUntilCaptured(const std::string& alias, const OutputCapture& capture, std::size_t samples);

// Pulls until the capture holds `samples`, without restarting anything; false if it cannot.
bool waitForCaptured(const OutputCapture& capture, std::size_t samples);

std::string quoted(const std::string& path);

// Moves the shared synth's clock on by `frames`, silently: no sequencer plays, and its effects are
// off meanwhile. Loads the synth if needed; false when there is none.
bool advanceSynthClock(std::uint64_t frames);

} // namespace test_support
