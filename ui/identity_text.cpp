/*
 * Joins three numbers from App into a four-part version whose third part is fixed at 0.
 */
#include "ui/identity_text.h"

#include "toolkit/app_identity.h"

std::string versionText()
{
    using toolkit::App;
    return std::to_string(App::Major()) + "." + std::to_string(App::Minor()) + ".0."
        + std::to_string(App::Revision());
}
