#pragma once
// Names for the numbers the engine returns, for logs and test messages.
#include "platform/mci/mci.h"

namespace mci {

// The MCIERR_* name of an error number the engine returns ("0" for success), or null for a
// number it never returns.
const char* errorName(MCIERROR code);

} // namespace mci
