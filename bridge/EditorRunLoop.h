#pragma once

#include "clap/clap.h"
#include "vst3host/PlugFrame.h"

#include <vector>

namespace tarnel {

// The run loop an embedded plug-in editor gets on Linux: its file
// descriptors and timers are registered with the host's fd and timer
// support, whose callbacks reach the bridge's on_fd and on_timer. Main
// thread only. What is still registered when it goes is withdrawn then, so
// nothing of the editor outlives the plug-in in the host.
class EditorRunLoop final : public RunLoopBackend {
public:
    explicit EditorRunLoop(const clap_host_t* host);
    ~EditorRunLoop() override;
    EditorRunLoop(const EditorRunLoop&) = delete;
    EditorRunLoop& operator=(const EditorRunLoop&) = delete;

    // Whether the host can serve both; without them no editor is offered a run loop.
    bool available() const { return fds_ && timers_; }

    bool addFd(int fd) override;
    void removeFd(int fd) override;
    bool addTimer(uint32_t periodMs, uint64_t& id) override;
    void removeTimer(uint64_t id) override;

private:
    const clap_host_t* host_;
    const clap_host_posix_fd_support_t* fds_ = nullptr;
    const clap_host_timer_support_t* timers_ = nullptr;
    std::vector<int> registeredFds_;
    std::vector<clap_id> registeredTimers_;
};

}  // namespace tarnel
