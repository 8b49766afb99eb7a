#include "toolkit/application.h"

#include "toolkit/app_identity.h"
#include "toolkit/form.h"
#include "toolkit/form_private.h"
#include "toolkit/instance.h"
#include "toolkit/style.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace toolkit {

namespace {

    bool desktop = true;

    bool variableSet(const char* name)
    {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] != '\0';
    }

    // Whether Qt can open a window: a display to talk to, or a platform plugin (offscreen, say)
    // that needs none, named as Qt takes it: "-platform" on the command line, else QT_QPA_PLATFORM,
    // a list of names with options after a colon.
    bool desktopReachable(int argc, char** argv)
    {
        if (variableSet("DISPLAY") || variableSet("WAYLAND_DISPLAY"))
            return true;
        const char* platforms = std::getenv("QT_QPA_PLATFORM");
        for (int i = 1; i + 1 < argc; ++i) {
            const std::string_view argument(argv[i]);
            if (argument == "-display" || argument == "--display")
                return true;
            if (argument == "-platform" || argument == "--platform")
                platforms = argv[i + 1];
        }
        std::string_view list(platforms != nullptr ? platforms : "");
        while (!list.empty()) {
            const std::string_view entry = list.substr(0, list.find(';'));
            list.remove_prefix(std::min(list.size(), entry.size() + 1));
            const std::string_view name = entry.substr(0, entry.find(':'));
            if (!name.empty() && name != "xcb" && !name.starts_with("wayland"))
                return true;
        }
        return false;
    }

    // Qt's start-up complains on stderr when the session names no runtime folder: it is shown
    // the user's own private one (the instance lock's) for that moment only, so the sound
    // libraries later look for their servers where the session tells them to.
    std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv)
    {
        // Without a desktop Qt would abort at once. A second start still hands its file over
        // (start-up does that before any window), so only the first window ends such a start.
        desktop = desktopReachable(argc, argv);
        if (!desktop)
            return std::make_unique<QCoreApplication>(argc, argv);
        // A second start only hands its file over and ends: it reads no fonts. The lock is taken
        // here, and start-up asks again later.
        if (!App::PrevInstance())
            startReadingFontConfiguration();
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const bool unset = runtime == nullptr || runtime[0] == '\0';
        const std::string folder = unset ? instanceFolder() : std::string {};
        if (!folder.empty())
            setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        auto application = std::make_unique<QApplication>(argc, argv);
        if (!folder.empty())
            unsetenv("XDG_RUNTIME_DIR");
        return application;
    }

} // namespace

namespace {
    // The first argument as its bytes: Qt's list of arguments is text, and a name that is not
    // UTF-8 would not survive it.
    std::string firstArgument;
} // namespace

Application::Application(int& argc, char** argv)
    : app_(makeApplication(argc, argv))
{
    // After Qt has taken its own options out.
    if (argc > 1 && argv[1] != nullptr)
        firstArgument = argv[1];
    QCoreApplication::setApplicationName(QStringLiteral("pokotamu-lite"));
    if (!desktop)
        return;
    QApplication::setDesktopFileName(QStringLiteral("pokotamu-lite"));
    QApplication::setWindowIcon(QIcon(LoadPicture(Picture::ProgramIcon)));
    // The program ends when no form is loaded, hidden ones included, not when no window shows.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(static_cast<QGuiApplication*>(app_.get()), &QGuiApplication::commitDataRequest,
        app_.get(), [] { endSession(); });
    loadQtTranslation();
    fontConfigurationRead();
}

// The program speaks Japanese whatever the locale, so Qt's own dialogs and buttons do too.
void Application::loadQtTranslation()
{
    auto* translator = new QTranslator(app_.get());
    if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

std::string commandLineFile()
{
    if (firstArgument.empty())
        return {};
    std::error_code error;
    std::filesystem::path file(firstArgument);
    if (file.is_relative())
        file = std::filesystem::current_path(error) / file;
    if (error || !std::filesystem::is_regular_file(file, error))
        return {};
    return file.lexically_normal().string();
}

Application::~Application() { deleteReleasedForms(true); }

int Application::run()
{
    // Nothing loaded (start-up unloaded everything): there is nothing to wait for.
    if (!Form::anyLoaded())
        return 0;
    setEventLoopRunning(true);
    const int status = QApplication::exec();
    setEventLoopRunning(false);
    deleteReleasedForms(true);
    return status;
}

void End(int status) { std::exit(status); }

void needDesktop()
{
    if (desktop)
        return;
    constexpr std::string_view line
        = "pokotamu-lite needs a desktop session (no DISPLAY or WAYLAND_DISPLAY is set).\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
    std::exit(1);
}

} // namespace toolkit
