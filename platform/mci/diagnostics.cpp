/*
 * Maps MCI error numbers to their names and writes optional log lines to stderr. The two halves
 * share no state: errorName is a plain switch, while refused builds its text and passes it to log,
 * which drops it unless enabled finds logging switched on.
 */
#include "platform/mci/diagnostics.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace mci {

const char* errorName(MCIERROR code)
{
    switch (code) {
    case 0:
        return "0";
// The # operator takes the argument unexpanded, so the text is the constant's name even if that
// constant is itself a macro for a number. Two constants of equal value would be duplicate case
// labels and fail to compile.
#define PKTM_MCI_ERROR_NAME(name)                                                                            \
    case name:                                                                                               \
        return #name;
        PKTM_MCI_ERROR_NAME(MCIERR_INVALID_DEVICE_ID)
        PKTM_MCI_ERROR_NAME(MCIERR_UNRECOGNIZED_KEYWORD)
        PKTM_MCI_ERROR_NAME(MCIERR_UNRECOGNIZED_COMMAND)
        PKTM_MCI_ERROR_NAME(MCIERR_HARDWARE)
        PKTM_MCI_ERROR_NAME(MCIERR_INVALID_DEVICE_NAME)
        PKTM_MCI_ERROR_NAME(MCIERR_OUT_OF_MEMORY)
        PKTM_MCI_ERROR_NAME(MCIERR_DEVICE_OPEN)
        PKTM_MCI_ERROR_NAME(MCIERR_CANNOT_LOAD_DRIVER)
        PKTM_MCI_ERROR_NAME(MCIERR_MISSING_COMMAND_STRING)
        PKTM_MCI_ERROR_NAME(MCIERR_PARAM_OVERFLOW)
        PKTM_MCI_ERROR_NAME(MCIERR_MISSING_STRING_ARGUMENT)
        PKTM_MCI_ERROR_NAME(MCIERR_BAD_INTEGER)
        PKTM_MCI_ERROR_NAME(MCIERR_MISSING_PARAMETER)
        PKTM_MCI_ERROR_NAME(MCIERR_UNSUPPORTED_FUNCTION)
        PKTM_MCI_ERROR_NAME(MCIERR_FILE_NOT_FOUND)
        PKTM_MCI_ERROR_NAME(MCIERR_INTERNAL)
        PKTM_MCI_ERROR_NAME(MCIERR_OUTOFRANGE)
        PKTM_MCI_ERROR_NAME(MCIERR_DEVICE_TYPE_REQUIRED)
        PKTM_MCI_ERROR_NAME(MCIERR_DUPLICATE_ALIAS)
        PKTM_MCI_ERROR_NAME(MCIERR_MISSING_DEVICE_NAME)
        PKTM_MCI_ERROR_NAME(MCIERR_NO_CLOSING_QUOTE)
        PKTM_MCI_ERROR_NAME(MCIERR_DUPLICATE_FLAGS)
        PKTM_MCI_ERROR_NAME(MCIERR_INVALID_FILE)
        PKTM_MCI_ERROR_NAME(MCIERR_EXTRA_CHARACTERS)
        PKTM_MCI_ERROR_NAME(MCIERR_DEVICE_NOT_INSTALLED)
#undef PKTM_MCI_ERROR_NAME
    default:
        // A number not listed gives null, so test the result before making a std::string of it.
        return nullptr;
    }
}

namespace diagnostics {

    bool enabled()
    {
        // The environment is read once, at the first call, and threads racing to it wait for that
        // one answer. A later change to the variable has no effect.
        static const bool on = [] {
            const char* value = std::getenv("POKOTAMU_LITE_DEBUG");
            return value != nullptr && std::strcmp(value, "1") == 0;
        }();
        return on;
    }

    void log(const std::string& line)
    {
        // Logging is off by default, so a refusal normally leaves no trace here.
        if (!enabled())
            return;
        const std::string text = "pokotamu-lite: " + line + "\n";
        // One write, so lines from the engine's threads never interleave.
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text.data(), text.size());
    }

    void refused(const std::string& path, const std::string& rule) { log("refused " + path + ": " + rule); }

} // namespace diagnostics

} // namespace mci
