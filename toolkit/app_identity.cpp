#include "toolkit/app_identity.h"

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

} // namespace toolkit
