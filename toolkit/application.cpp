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

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace toolkit {

namespace {

    // Qt's start-up complains on stderr when the session names no runtime folder: it is shown
    // the user's own private one (the instance lock's) for that moment only, so the sound
    // libraries later look for their servers where the session tells them to.
    std::unique_ptr<QApplication> makeApplication(int& argc, char** argv)
    {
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
    QApplication::setApplicationName(QStringLiteral("pokotamu-lite"));
    QApplication::setDesktopFileName(QStringLiteral("pokotamu-lite"));
    QApplication::setWindowIcon(QIcon(LoadPicture(Picture::ProgramIcon)));
    // The program ends when no form is loaded, hidden ones included, not when no window shows.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(app_.get(), &QGuiApplication::commitDataRequest, app_.get(), [] { endSession(); });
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

} // namespace toolkit
