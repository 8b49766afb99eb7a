#pragma once
// Why a sound device's stream was given up, kept by the device's own server thread and read by
// the pool's: the flag it polls and the one line it reports.
#include <atomic>
#include <mutex>
#include <string>

namespace mci {

class LossRecord {
public:
    bool lost() const { return lost_.load(); }

    // The first loss is the one reported; what fails after it only follows from it.
    void mark(const std::string& reason)
    {
        if (lost_.load())
            return;
        {
            std::lock_guard lock(reasonLock_);
            reason_ = reason;
        }
        lost_.store(true);
    }

    std::string reason() const
    {
        std::lock_guard lock(reasonLock_);
        return reason_;
    }

private:
    mutable std::mutex reasonLock_;
    std::string reason_; // under reasonLock_
    std::atomic<bool> lost_ { false };
};

} // namespace mci
