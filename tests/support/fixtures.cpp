/*
 * Ties outside state to object lifetime, so a test that ends early still cleans up, and runs sox
 * as a child process that is waited for.
 */
#include "tests/support/fixtures.h"

#include <cstdlib>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>

extern char** environ;

namespace test_support {

ScratchFolder::ScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pktm-XXXXXX").string();
    // mkdtemp creates the folder and writes its final name over the X's in pattern.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

KeepCurrentDirectory::KeepCurrentDirectory()
    : saved_(std::filesystem::current_path())
{
}

KeepCurrentDirectory::~KeepCurrentDirectory()
{
    std::error_code ignored;
    std::filesystem::current_path(saved_, ignored);
}

bool runSox(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words { "sox", "-q" };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers reach into words, which must not change until the spawn.
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "sox", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return false;
    // A child ended by a signal counts as failure too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace test_support
