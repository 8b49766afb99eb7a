#include "tests/fuzz/fuzz_support.h"

#include "platform/mci/mci.h"
#include "tests/support/files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unistd.h>

namespace test_support {
namespace {

    std::string& folder()
    {
        static std::string path;
        return path;
    }

    // A SoundFont small enough that loading it does not dominate a run; the system one otherwise.
    constexpr const char* smallFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

} // namespace

void setUpOnce()
{
    if (!folder().empty())
        return;
    // scripts/fuzz names a folder it removes afterwards: libFuzzer may end a run without atexit.
    const char* given = std::getenv("PKTM_FUZZ_TMP");
    const char* base = given != nullptr             ? given
        : std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                                    : "/tmp";
    std::string pattern = std::string(base) + "/pktm-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    folder() = pattern;
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const auto config = pattern + "/config";
    std::filesystem::create_directories(config + "/pokotamu-lite");
    if (std::filesystem::exists(smallFont))
        writeFileText(config + "/pokotamu-lite/mci.conf", std::string("soundfont=") + smallFont + "\n");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The folder goes with the process; what a finding needs is in libFuzzer's artifact.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder(), ignored);
    });
}

const std::string& scratchFolder() { return folder(); }

std::string writeScratch(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    const auto path = folder() + "/" + name;
    // A file that cannot be written throws, which ends the run like any finding.
    writeFileText(path, std::string_view(reinterpret_cast<const char*>(data), size));
    return path;
}

std::uint32_t send(const std::string& command)
{
    char reply[16];
    std::memset(reply, 'x', sizeof reply);
    const auto code = mciSendStringA(command.c_str(), reply, 15, nullptr);
    // The reply is always terminated inside the given length, and empty on an error.
    if (std::memchr(reply, '\0', 15) == nullptr || (code != 0 && reply[0] != '\0') || reply[15] != 'x')
        std::abort();
    return code;
}

} // namespace test_support
