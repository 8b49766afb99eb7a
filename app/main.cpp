#include "app/commands.h"
#include "app/desktop_link.h"
#include "app/startup.h"
#include "playback/player.h"
#include "toolkit/application.h"
#include "ui/command_sink.h"

int main(int argc, char** argv)
{
    toolkit::Application application(argc, argv);
    ConnectEngineWakeUp();
    SetCommandSink(&DoCommand);
    SetFileSink(&OpenAndPlay);
    StartUp();
    ConnectDesktop();
    return application.Run();
}
