#include "bridge/PluginRunLoops.h"

#include "vst3host/ModuleRunLoop.h"

#include <utility>

namespace tarnel {

PluginRunLoops::PluginRunLoops(HostRunLoop& host)
    : host_(host),
      // The frame is held for each call: its view may go while it is called.
      frameClient_(host_, {[this](int fd) {
                               if (const Steinberg::IPtr<PlugFrame> frame = frame_)
                                   frame->onFd(fd);
                           },
                           [this](uint64_t id) {
                               if (const Steinberg::IPtr<PlugFrame> frame = frame_)
                                   frame->onTimer(id);
                           }})
{
}

PluginRunLoops::~PluginRunLoops()
{
    stopServing();
    dropFrame();
}

PlugFrame& PluginRunLoops::newFrame()
{
    dropFrame();
    // Without host support the frame gets a null client and so has no run loop to offer.
    frame_ = makeHostObject<PlugFrame>(host_.available() ? &frameClient_ : nullptr);
    return *frame_;
}

void PluginRunLoops::dropFrame()
{
    if (!frame_)
        return;
    // Others may still hold references to the frame, so dropping ours need not destroy it;
    // detaching first ends its use of frameClient_.
    frame_->detach();
    frame_ = nullptr;
}

void PluginRunLoops::serve(std::shared_ptr<Vst3Module> module)
{
    if (module == module_)
        return;
    // This must come before module_ changes, because stopServing withdraws from the run loop of
    // the module still stored there.
    stopServing();
    module_ = std::move(module);
    if (started_)
        startServing();
}

void PluginRunLoops::start()
{
    if (!std::exchange(started_, true))
        startServing();
}

void PluginRunLoops::onMainThread()
{
    // What the plug-in changed from its own threads reaches the host from here.
    if (ModuleRunLoop* loop = module_ ? module_->runLoop() : nullptr)
        loop->sync();
}


void PluginRunLoops::startServing()
{
    ModuleRunLoop* loop = module_ ? module_->runLoop() : nullptr;
    if (!loop || !host_.available() || moduleClient_)
        return;
    // The client is stored before it is offered, because its callbacks look it up through
    // moduleClient_.
    moduleClient_ = std::make_unique<HostRunLoop::Client>(
        host_, HostRunLoop::Events{[this, loop](int fd) { loop->onFd(*moduleClient_, fd); },
                                   [this, loop](uint64_t id) { loop->onTimer(*moduleClient_, id); }});
    loop->offer(*moduleClient_);
}

void PluginRunLoops::stopServing()
{
    if (!moduleClient_)
        return;
    // Another bridge of the module takes over what this one served.
    module_->runLoop()->withdraw(*moduleClient_);
    moduleClient_.reset();
}

}  // namespace tarnel
