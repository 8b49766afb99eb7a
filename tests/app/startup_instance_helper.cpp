// The start-up path of the program on its own (application object, StartUp, event loop), so
// two real processes of one executable can meet at the single-instance rule.
#include "app/startup.h"
#include "toolkit/application.h"

int main(int argc, char** argv)
{
    toolkit::Application application(argc, argv);
    StartUp();
    return application.run();
}
