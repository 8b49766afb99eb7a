/*
 * Wraps std::filesystem::current_path in its error_code overloads, so a failed call comes back as
 * an empty string or false, not an exception.
 */
#include "toolkit/curdir.h"

#include <filesystem>
#include <system_error>

namespace toolkit {

std::string CurDir()
{
    std::error_code error;
    auto path = std::filesystem::current_path(error);
    return error ? std::string {} : path.string();
}

bool ChDir(const std::string& folder)
{
    std::error_code error;
    std::filesystem::current_path(folder, error);
    return !error;
}

} // namespace toolkit
