#include "toolkit/app_identity.h"

#include "resources/version.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace toolkit {

namespace {
    std::filesystem::path linkTarget()
    {
        std::error_code error;
        auto path = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::filesystem::path {} : path;
    }

    // Taken before main, while the file we were started from is still in place.
    const std::filesystem::path startedFrom = linkTarget();

    // Follows a rename while running; once the file itself is replaced (a rebuild, an upgrade)
    // the link names the deleted file, so the path we were started from is used instead.
    std::filesystem::path executablePath()
    {
        constexpr std::string_view deleted = " (deleted)";
        const std::filesystem::path now = linkTarget();
        if (now.empty() || now.native().ends_with(deleted))
            return startedFrom;
        return now;
    }
} // namespace

std::string App::Path() { return executablePath().parent_path().string(); }

// The executable has no extension here: a dot in its name is part of the name.
std::string App::EXEName() { return executablePath().filename().string(); }

void* App::hInstance()
{
    static char module;
    return &module;
}

int App::Major() { return resources::versionMajor; }

int App::Minor() { return resources::versionMinor; }

int App::Revision() { return resources::versionRevision; }

std::string App::ProductName() { return resources::productName; }

std::string App::LegalCopyright() { return resources::legalCopyright; }

} // namespace toolkit
