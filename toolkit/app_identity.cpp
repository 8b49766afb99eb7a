#include "toolkit/app_identity.h"

#include "resources/version_info.h"

#include <filesystem>
#include <system_error>

namespace toolkit {

namespace {
    std::filesystem::path ExecutablePath()
    {
        std::error_code error;
        auto path = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::filesystem::path {} : path;
    }
} // namespace

std::string App::Path() { return ExecutablePath().parent_path().string(); }

std::string App::EXEName() { return ExecutablePath().stem().string(); }

void* App::hInstance()
{
    static char module;
    return &module;
}

int App::Major() { return resources::ExecutableVersionInfo().fixed.fileVersion[0]; }

int App::Minor() { return resources::ExecutableVersionInfo().fixed.fileVersion[1]; }

int App::Revision() { return resources::ExecutableVersionInfo().fixed.fileVersion[3]; }

std::string App::ProductName() { return std::string(resources::VersionStringValue("ProductName")); }

std::string App::LegalCopyright() { return std::string(resources::VersionStringValue("LegalCopyright")); }

} // namespace toolkit
