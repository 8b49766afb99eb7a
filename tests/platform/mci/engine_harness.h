#pragma once
// Drives the engine as the program does (status, then play from 0 when stopped, woken by the
// mode-change hook) and captures what it hands to the audio device.
#include "platform/mci/mci.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace mci_test {

struct SendResult {
    MCIERROR code;
    std::string reply;
};

// Sends with the program's status buffer: 16 blanks, length 15.
SendResult send(const std::string& command);

// Installs the hook once; counts wake-ups.
void installWakeHook();
std::size_t wakeCount();

class OutputCapture {
public:
    explicit OutputCapture(std::size_t capacitySamples);
    ~OutputCapture();
    std::size_t samples() const { return used_.load(); }
    int channels() const { return channels_.load(); }
    // A copy of everything captured so far.
    std::vector<float> taken() const;

private:
    static void capture(void* self, const float* frames, std::size_t frameCount, int channels);
    std::vector<float> buffer_;
    std::atomic<std::size_t> used_ { 0 };
    std::atomic<int> channels_ { 0 };
};

// Keeps `alias` looping until the capture holds `samples`; false at a generous deadline.
bool loopUntilCaptured(const std::string& alias, const OutputCapture& capture, std::size_t samples);

// Waits (generous deadline) until the capture holds `samples`, without restarting anything.
bool waitForCaptured(const OutputCapture& capture, std::size_t samples);

std::string quoted(const std::string& path);

} // namespace mci_test
