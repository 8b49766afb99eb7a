// The engine with no window, driven through its command strings from standard input, for the
// tests that play through a real sound server. Each line is a command; the answer is one line,
// "<code> <reply>". Two lines are the driver's own:
//   !loop <alias>   keeps <alias> looping as the program does (status, then play from 0 when
//                   stopped, woken by the mode-change hook) until the next line arrives;
//   !quit           ends the driver.
#include "platform/mci/mci.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

int wakeFd = -1;

void onModeChange() noexcept
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
}

std::string send(const std::string& command, MCIERROR& code)
{
    char reply[128];
    std::memset(reply, 0, sizeof reply);
    code = mciSendStringA(command.c_str(), reply, sizeof reply, nullptr);
    return std::string(reply, std::find(reply, reply + sizeof reply, '\0'));
}

// A line from standard input, read with read() so poll() sees what is still to come; false at
// its end.
bool readLine(std::string& pending, std::string& line)
{
    while (true) {
        const auto end = pending.find('\n');
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return true;
        }
        char chunk[256];
        const auto got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0)
            return false;
        pending.append(chunk, static_cast<std::size_t>(got));
    }
}

// Plays `alias` on in a loop until standard input has more to say.
void keepLooping(const std::string& alias, const std::string& pending)
{
    pollfd watched[2] = { { STDIN_FILENO, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
    while (pending.find('\n') == std::string::npos) {
        MCIERROR code = 0;
        if (send("status " + alias + " mode", code) == "stopped")
            send("play " + alias + " from 0", code);
        if (code != 0)
            return;
        // The program's safety tick: at most a second between looks.
        if (::poll(watched, 2, 1000) < 0 || (watched[0].revents & (POLLIN | POLLHUP)) != 0)
            return;
        if ((watched[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto got = ::read(wakeFd, &count, sizeof count);
        }
    }
}

void answer(const std::string& text)
{
    const auto line = text + "\n";
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, line.data(), line.size());
}

} // namespace

int main()
{
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0)
        return 1;
    mciSetModeChangeHook(onModeChange);
    std::string pending;
    std::string line;
    while (readLine(pending, line) && line != "!quit") {
        if (line.rfind("!loop ", 0) == 0) {
            answer("0 ");
            keepLooping(line.substr(6), pending);
            continue;
        }
        MCIERROR code = 0;
        const auto reply = send(line, code);
        answer(std::to_string(code) + ' ' + reply);
    }
    return 0;
}
