/*
 * Expands the PKTM_MCI_ERRORS list into one case per entry, so an error added to that list gets
 * its name here without another edit.
 */
#include "platform/mci/error_names.h"

namespace mci {

const char* errorName(MCIERROR code)
{
    switch (code) {
    case 0:
        return "0";
#define PKTM_MCI_ERROR_NAME(name, value)                                                                     \
    case name:                                                                                               \
        return #name;
        PKTM_MCI_ERRORS(PKTM_MCI_ERROR_NAME)
#undef PKTM_MCI_ERROR_NAME
    default:
        return nullptr;
    }
}

} // namespace mci
