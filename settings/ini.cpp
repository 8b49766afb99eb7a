#include "settings/ini.h"

#include "platform/profile/profile.h"
#include "toolkit/app_identity.h"
#include "toolkit/text.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t readBufferSize = 1024;

// The keys the program reads, taken in the one reading of a session.
const std::vector<std::string> programKeys { "LastFiles", "Left", "Top" };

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

// A folder of the user's that nobody else may change, which the user may write to.
bool isOwnFolder(const std::string& folder)
{
    struct stat info { };
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && ::access(folder.c_str(), W_OK) == 0;
}

// Missing, or the user's own entry (a link included: only its owner could have put it there).
bool isOwnEntry(const std::string& path)
{
    struct stat info { };
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    return info.st_uid == ::getuid();
}

bool holdsLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

bool sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold
            = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

struct Session {
    struct Known {
        std::string section;
        std::string key;
        std::optional<std::string> value; // none for a missing key
    };
    std::string path;
    bool read = false;
    std::vector<Known> known;
    std::vector<std::pair<std::string, std::vector<profile::Entry>>> pending; // per section

    std::optional<std::string>* find(const std::string& section, const std::string& key)
    {
        for (Known& entry : known)
            if (sameName(entry.section, section) && sameName(entry.key, key))
                return &entry.value;
        return nullptr;
    }

    std::vector<profile::Entry>& pendingIn(const std::string& section)
    {
        for (auto& [name, entries] : pending)
            if (sameName(name, section))
                return entries;
        return pending.emplace_back(section, std::vector<profile::Entry> {}).second;
    }
};

Session* session = nullptr;

std::string readFromFile(const std::string& path, const std::string& section, const std::string& key)
{
    std::array<char, readBufferSize> buffer {};
    GetPrivateProfileStringA(toolkit::toSystemCodePage(section).c_str(),
        toolkit::toSystemCodePage(key).c_str(), nullptr, buffer.data(), readBufferSize, path.c_str());
    return toolkit::fromSystemCodePage(buffer.data()); // up to the first NUL
}

// The per-user folder may not exist yet; a folder that cannot be made is a failed write.
void makeFolderFor(const std::string& path)
{
    std::error_code error;
    if (!path.empty())
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
}

} // namespace

std::string settingsFilePath()
{
    const std::string folder = toolkit::App::Path();
    const std::string beside = folder + "/" + toolkit::App::EXEName() + ".INI";
    // Beside the executable only where nobody else could have planted or can replace the file.
    if (isOwnFolder(folder) && isOwnEntry(beside))
        return toolkit::toSystemCodePage(beside);
    const std::filesystem::path home = configHome();
    if (home.empty())
        return {};
    return toolkit::toSystemCodePage((home / "pokotamu-lite" / "pokotamu-lite.INI").string());
}

std::string ReadIni(const std::string& section, const std::string& key)
{
    if (session == nullptr)
        return readFromFile(settingsFilePath(), section, key);
    if (!session->read && sameName(section, "Main")) {
        session->read = true;
        const auto values = profile::readValues(session->path.c_str(), "Main", programKeys, readBufferSize);
        for (std::size_t i = 0; i < programKeys.size(); ++i)
            session->known.push_back({ "Main", programKeys[i], values[i] });
    }
    if (const auto* value = session->find(section, key)) {
        const std::string text = value->value_or(std::string {});
        return toolkit::fromSystemCodePage(text.substr(0, text.find('\0'))); // as a buffer ends
    }
    const std::string value = readFromFile(session->path, section, key);
    session->known.push_back({ section, key, value });
    return value;
}

std::string WriteIni(const std::string& section, const std::string& key, const std::string& value)
{
    if (holdsLineBreak(value)) {
        // A line break would end the line early and start another: the file keeps the last value.
        std::fprintf(stderr, "pokotamu-lite: %s not saved: its value holds a line break\n", key.c_str());
        return "0";
    }
    if (session == nullptr) {
        const std::string path = settingsFilePath();
        makeFolderFor(path);
        const int result = WritePrivateProfileStringA(toolkit::toSystemCodePage(section).c_str(),
            toolkit::toSystemCodePage(key).c_str(), toolkit::toSystemCodePage(value).c_str(), path.c_str());
        return std::to_string(result);
    }
    session->pendingIn(section).push_back(
        { toolkit::toSystemCodePage(key), toolkit::toSystemCodePage(value) });
    if (auto* known = session->find(section, key))
        *known = value;
    else
        session->known.push_back({ section, key, value });
    return "1";
}

SettingsSession::SettingsSession()
{
    if (session != nullptr)
        return;
    owner_ = true;
    session = new Session;
    session->path = settingsFilePath();
    profile::removeLeftOverWrites(session->path.c_str());
}

SettingsSession::~SettingsSession()
{
    if (!owner_)
        return;
    Session* ending = std::exchange(session, nullptr);
    if (!ending->pending.empty())
        makeFolderFor(ending->path);
    for (const auto& [section, entries] : ending->pending)
        profile::writeValues(ending->path.c_str(), toolkit::toSystemCodePage(section), entries);
    delete ending;
}
