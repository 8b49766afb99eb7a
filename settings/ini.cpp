#include "settings/ini.h"

#include "platform/profile/profile.h"
#include "toolkit/app_identity.h"
#include "toolkit/text.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t readBufferSize = 1024;

// ${XDG_CONFIG_HOME:-~/.config}; a relative value is ignored, as the base directory rules say.
std::filesystem::path configHome()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return config;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/')
        return {};
    return std::filesystem::path(home) / ".config";
}

} // namespace

std::string settingsFilePath()
{
    const std::string folder = toolkit::App::Path();
    // Beside the executable while the user may write there (a copy of one's own).
    if (access(folder.c_str(), W_OK) == 0 || configHome().empty())
        return toolkit::toSystemCodePage(folder + "/" + toolkit::App::EXEName() + ".INI");
    // An installed copy: each user keeps their own file.
    const std::filesystem::path own = configHome() / "pokotamu-lite" / "pokotamu-lite.INI";
    return toolkit::toSystemCodePage(own.string());
}

std::string ReadIni(const std::string& section, const std::string& key)
{
    std::array<char, readBufferSize> buffer {};
    GetPrivateProfileStringA(toolkit::toSystemCodePage(section).c_str(),
        toolkit::toSystemCodePage(key).c_str(), nullptr, buffer.data(), readBufferSize,
        settingsFilePath().c_str());
    return toolkit::fromSystemCodePage(buffer.data()); // up to the first NUL
}

std::string WriteIni(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string path = settingsFilePath();
    // The per-user folder may not exist yet; a folder that cannot be made is a failed write.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    int result = WritePrivateProfileStringA(toolkit::toSystemCodePage(section).c_str(),
        toolkit::toSystemCodePage(key).c_str(), toolkit::toSystemCodePage(value).c_str(), path.c_str());
    return std::to_string(result);
}
