// The SMF/RMID reader, through its own functions: any bytes, no crash, and what it accepts is
// measured sanely.
#include "platform/mci/smf.h"

#include <cmath>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto smf = mci::unwrapRmid(std::span(data, size));
    if (!smf)
        return 0;
    if (smf->data() < data || smf->data() + smf->size() > data + size)
        std::abort(); // the wrapped data must lie inside the file
    const auto timing = mci::checkSmf(*smf);
    if (timing && (!std::isfinite(timing->seconds) || timing->seconds < 0))
        std::abort();
    return 0;
}
