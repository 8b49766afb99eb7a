#include "resources/version.h"
#include "resources/version_info.h"
#include "tests/support/qt_app.h"
#include "toolkit/app_identity.h"
#include "toolkit/curdir.h"
#include "toolkit/events.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

TEST(Identity, VersionNumbersAndTextsComeFromTheCompiledVersionInformation)
{
    using toolkit::App;
    EXPECT_EQ(App::Major(), resources::versionMajor);
    EXPECT_EQ(App::Minor(), resources::versionMinor);
    EXPECT_EQ(App::Revision(), resources::versionRevision);
    EXPECT_EQ(App::ProductName(), "ぽこたむ Lite");
    const std::string copyright = App::LegalCopyright();
    EXPECT_FALSE(copyright.empty());
    for (const char c : copyright)
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << copyright;
    EXPECT_EQ(App::EXEName(), "toolkit_tests");
    EXPECT_EQ(App::Path(), std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

TEST(Identity, VersionInformationBlockAndStringTable)
{
    const resources::VersionInfo& info = resources::executableVersionInfo();
    EXPECT_EQ(info.language, 0x0411);
    EXPECT_EQ(info.codePage, 1200);
    EXPECT_EQ(info.blockName, "041104B0");
    const int version[4] = { resources::versionMajor, resources::versionMinor, resources::versionPatch,
        resources::versionRevision };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(info.fixed.fileVersion[i], version[i]);
        EXPECT_EQ(info.fixed.productVersion[i], version[i]);
    }
    EXPECT_EQ(info.fixed.fileOs, resources::fileOsWindows32);
    EXPECT_EQ(info.fixed.fileType, resources::fileTypeApplication);
    EXPECT_EQ(info.fixed.fileFlags, 0u);
    // Major.minor, then the revision in four digits.
    char fileVersion[32];
    std::snprintf(fileVersion, sizeof fileVersion, "%d.%d.%04d", resources::versionMajor,
        resources::versionMinor, resources::versionRevision);
    const std::pair<const char*, const char*> fixedTexts[] = {
        { "Comments", "MCI Player ...." },
        { "FileDescription", "ぽこたむ Lite Version" },
        { "ProductName", "ぽこたむ Lite" },
        { "FileVersion", fileVersion },
        { "ProductVersion", fileVersion },
    };
    for (const auto& [key, value] : fixedTexts)
        EXPECT_EQ(resources::versionStringValue(key), value) << key;
    for (const char* key : { "CompanyName", "LegalCopyright", "InternalName", "OriginalFilename" })
        EXPECT_FALSE(resources::versionStringValue(key).empty()) << key;
    EXPECT_TRUE(resources::versionStringValue("NoSuchKey").empty());
    EXPECT_EQ(resources::stringResource(201), "ぽこたむ Lite");
    EXPECT_TRUE(resources::stringResource(202).empty());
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
