#include "tests/support/qt_app.h"
#include "toolkit/app_identity.h"
#include "toolkit/curdir.h"
#include "toolkit/events.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The version numbers are checked where they are shown and stored (About box, settings file).
TEST(Identity, NamesAndTheExecutablesPlace)
{
    using toolkit::App;
    EXPECT_EQ(App::ProductName(), "ぽこたむ Lite");
    const std::string copyright = App::LegalCopyright();
    EXPECT_FALSE(copyright.empty());
    for (const char c : copyright)
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << copyright;
    EXPECT_EQ(App::EXEName(), "toolkit_tests");
    EXPECT_EQ(App::Path(), std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

TEST(Identity, CurDirFollowsTheProcessDirectory)
{
    const auto before = std::filesystem::current_path();
    const auto temp = std::filesystem::canonical(std::filesystem::temp_directory_path());
    std::filesystem::current_path(temp);
    EXPECT_EQ(toolkit::CurDir(), temp.string());
    std::filesystem::current_path(before);
}

TEST(Events, WaitEventsReturnsEvenWhenNothingHappens)
{
    // Nothing posted, no wake-up: the safety tick still ends the wait (a hang fails by timeout).
    toolkit::waitEvents();
    toolkit::wakeUpFromAnyThread();
    toolkit::waitEvents();
}

} // namespace
