#include "settings/ini.h"

#include "platform/profile/profile.h"
#include "toolkit/app_identity.h"
#include "toolkit/text.h"

#include <array>

namespace {

constexpr std::uint32_t kReadBufferSize = 1024;

// Computed anew on each call, so a renamed executable uses a file of its new name.
std::string SettingsFilePath()
{
    return toolkit::ToSystemCodePage(toolkit::App::Path() + "/" + toolkit::App::EXEName() + ".INI");
}

} // namespace

std::string ReadIni(const std::string& section, const std::string& key)
{
    std::array<char, kReadBufferSize> buffer {};
    GetPrivateProfileStringA(toolkit::ToSystemCodePage(section).c_str(),
        toolkit::ToSystemCodePage(key).c_str(), nullptr, buffer.data(), kReadBufferSize,
        SettingsFilePath().c_str());
    return toolkit::FromSystemCodePage(buffer.data()); // up to the first NUL
}

std::string WriteIni(const std::string& section, const std::string& key, const std::string& value)
{
    int result = WritePrivateProfileStringA(toolkit::ToSystemCodePage(section).c_str(),
        toolkit::ToSystemCodePage(key).c_str(), toolkit::ToSystemCodePage(value).c_str(),
        SettingsFilePath().c_str());
    return std::to_string(result);
}
