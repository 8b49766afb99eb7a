#include "app/commands.h"
#include "app/desktop_link.h"
#include "app/startup.h"
#include "playback/player.h"
#include "toolkit/application.h"
#include "toolkit/events.h"
#include "ui/command_sink.h"

int main(int argc, char** argv)
{
    toolkit::Application application(argc, argv);
    connectEngineWakeUp();
    setCommandSink(&DoCommand);
    setFileSink(&openAndPlay);
    StartUp();
    // The session bus and the socket for later starts wait for the event loop's first turn, so
    // the main window is on the screen before either is made.
    toolkit::post(&connectDesktop);
    return application.run();
}
