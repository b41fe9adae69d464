#pragma once

namespace tarnel {

// When a plug-in may first register timers and descriptors with its host.
// Hosts read a plug-in's timer and fd support only once its init has
// returned, and not every host answers request_callback (some older ones
// accept it and do nothing), so the plug-in starts at its first main-thread
// call after init, whichever it is: on_main_thread, activate, or a
// main-thread function of an extension. Main thread only.
class MainThreadStart {
public:
    // The plug-in's init returned.
    void initReturned() { initReturned_ = true; }
    // At every main-thread call: true once, at the first after init returned.
    bool firstCall()
    {
        if (!initReturned_ || started_)
            return false;
        started_ = true;
        return true;
    }

private:
    bool initReturned_ = false;
    bool started_ = false;
};

}  // namespace tarnel
