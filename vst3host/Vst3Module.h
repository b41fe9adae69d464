#pragma once

// vst3host/: hosting VST3 plug-ins: a bundle's module and factory (Vst3Module),
// an instance of its plug-in (Vst3Instance), and the host services both are given.

#include <memory>
#include <string>

namespace ARA {
struct ARAFactory;
}

namespace tarnel {

class ModuleRunLoop;

// A loaded VST3 bundle that offers ARA: its plug-in factory, its audio-effect
// class and its ARA factory. Loads are cached per path (the string exactly as
// given) for as long as someone holds the module, so every user of one
// plug-in in a process shares one bundle and one ARA factory.
class Vst3Module {
public:
    // The cached module for `path` if it is still alive, else a new load.
    // On failure returns null and sets `error`; nothing is logged then.
    // A factory that takes a host context gets one; it offers the plug-in a
    // module-wide run loop when `offerRunLoop` is set (the caller can serve
    // one, see ModuleRunLoop). The first load of a path decides.
    static std::shared_ptr<Vst3Module> load(const std::string& path, std::string& error,
                                            bool offerRunLoop = false);

    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    // Valid while the module lives.
    const ARA::ARAFactory* araFactory = nullptr;
    std::string name;     // name of the audio-effect class
    std::string vendor;   // class vendor if reported, else the factory vendor
    std::string version;  // empty if not reported

    // The run loop the plug-in's factory was given, or null (no run loop
    // offered, or a factory that takes no host context). Lives as long as
    // the module.
    ModuleRunLoop* runLoop() const;

    struct Private;
    explicit Vst3Module(std::unique_ptr<Private> detail);  // only load() can make a Private

private:
    friend class Vst3Instance;
    std::unique_ptr<Private> detail_;
};

}  // namespace tarnel
