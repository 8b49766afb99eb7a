#include "toolkit/application.h"

#include "toolkit/form.h"
#include "toolkit/form_private.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>

namespace toolkit {

Application::Application(int& argc, char** argv)
    : app_(std::make_unique<QApplication>(argc, argv))
{
    QApplication::setApplicationName(QStringLiteral("pokotamu-lite"));
    QApplication::setDesktopFileName(QStringLiteral("pokotamu-lite"));
    QApplication::setWindowIcon(QIcon(LoadPicture(Picture::ProgramIcon)));
    // The program ends when no form is loaded, hidden ones included, not when no window shows.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(app_.get(), &QGuiApplication::commitDataRequest, app_.get(), [] { EndSession(); });
}

Application::~Application() { DeleteReleasedForms(true); }

int Application::Run()
{
    // Nothing loaded (start-up unloaded everything): there is nothing to wait for.
    if (!Form::AnyLoaded())
        return 0;
    SetEventLoopRunning(true);
    const int status = QApplication::exec();
    SetEventLoopRunning(false);
    DeleteReleasedForms(true);
    return status;
}

void End() { std::exit(0); }

} // namespace toolkit
