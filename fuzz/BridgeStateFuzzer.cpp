// A bridge's saved state ("TARNST01") from a project file, loaded through
// clap.state into a real bridge: made by its CLAP entry, hosted by
// tarnel-host's host context, bound to a project and hosting the fixture
// plug-in with clips, so the plug-in's own state and the track archive are
// applied too.
#include "bridge/Bridge.h"
#include "common/Catalog.h"
#include "common/Log.h"
#include "common/RuntimePaths.h"
#include "fuzz/ScratchDir.h"
#include "tarnel-host/HostContext.h"
#include "audiofile/AudioFile.h"

#include <cstdio>
#include <cstring>
#include <memory>

extern "C" const clap_plugin_entry_t clap_entry;

namespace tarnel::fuzz {
namespace {

constexpr double kRate = 48000.0;

void fail(const std::string& what)
{
    std::fprintf(stderr, "bridge state fuzzer: %s\n", what.c_str());
    std::abort();
}

// The host's side of clap.state: the input's bytes.
struct MemoryIn {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    clap_istream_t stream{this, [](const clap_istream_t* s, void* buffer, uint64_t wanted) -> int64_t {
                              auto& self = *static_cast<MemoryIn*>(s->ctx);
                              const uint64_t taken = std::min<uint64_t>(wanted, self.size - self.position);
                              if (taken > 0)
                                  std::memcpy(buffer, self.data + self.position, taken);
                              self.position += taken;
                              return static_cast<int64_t>(taken);
                          }};
};

// One bound bridge for the whole run; destroyed at exit like a host would.
class Session {
public:
    Session()
    {
        setenv("HOME", scratch_.path().c_str(), 1);
        std::string error;
        if (!createRuntimeDir(error))
            fail(error);
        const std::string bundle = std::string(TARNEL_FIXTURE_DIR) + "/AraFixture.vst3";
        const CatalogEntry entry{clapIdFor("Tarnel Fixtures", "Fixture Gain"), "Fixture Gain", "Tarnel Fixtures",
                                 "", bundle, 0};
        if (!writeCatalog(catalogPath(), {entry}))
            fail("cannot write the catalog");
        if (!requests_.open(scratch_.path() + "/requests.log", error))
            fail(error);

        if (!clap_entry.init(scratch_.path().c_str()))
            fail("clap_entry.init failed");
        const auto* factory =
            static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
        plugin_ = factory ? factory->create_plugin(factory, context_.clapHost(), entry.clapId.c_str()) : nullptr;
        if (!plugin_ || !context_.initPlugin(plugin_))
            fail("no bridge for the fixture plug-in");
        state_ = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
        locate();
        Bridge& bridge = Bridge::from(plugin_);
        if (!bridge.bound())
            fail("the bridge did not bind");

        // Two clips of one source, so an archive has sources and modifications to restore.
        const std::string source = scratch_.path() + "/source.wav";
        const std::vector<float> samples(4800, 0.25f);
        const float* channels[2] = {samples.data(), samples.data()};
        if (!writeWavFloat(source, kRate, 2, channels, samples.size(), error))
            fail(error);
        std::vector<ClipSpec> clips;
        for (const char* id : {"c1", "c2"}) {
            ClipSpec clip;
            clip.id = id;
            clip.modification = std::string("m") + id;
            clip.key = std::string("k") + id;
            clip.path = source;
            clip.start = id[1] == '1' ? 0.0 : 0.05;
            clip.duration = clip.sourceDuration = 0.05;
            clips.push_back(clip);
        }
        bridge.playClips(clips, true);
        // The bridge logs every load; the run's log would only fill the disk.
        setLogFile("/dev/null");
    }

    ~Session()
    {
        context_.destroyPlugin(plugin_);
        clap_entry.deinit();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void load(const uint8_t* data, size_t size)
    {
        MemoryIn in;
        in.data = data;
        in.size = size;
        state_->load(plugin_, &in.stream);
        if (const std::vector<std::string> broken = context_.reportRuleBreaks(); !broken.empty())
            fail("CLAP rule broken: " + broken.front());
    }

private:
    // The workstation tells the bridge its project and track, which binds it.
    void locate()
    {
        clap_project_location_element_t path[2]{};
        path[0].kind = CLAP_PROJECT_LOCATION_PROJECT;
        std::snprintf(path[0].id, sizeof(path[0].id), "project-1");
        std::snprintf(path[0].name, sizeof(path[0].name), "Song");
        path[1].kind = CLAP_PROJECT_LOCATION_TRACK;
        std::snprintf(path[1].id, sizeof(path[1].id), "track-1");
        std::snprintf(path[1].name, sizeof(path[1].name), "Vocals");
        const auto* location = static_cast<const clap_plugin_project_location_t*>(
            plugin_->get_extension(plugin_, CLAP_EXT_PROJECT_LOCATION));
        if (!location)
            fail("no project location extension");
        location->set(plugin_, path, 2);
    }

    ScratchDir scratch_;
    host::RequestLog requests_;
    host::HostContext context_{requests_, host::TrackInfo{}, 0.0};
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
};

std::unique_ptr<Session> gSession;

}  // namespace
}  // namespace tarnel::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tarnel::fuzz::gSession = std::make_unique<tarnel::fuzz::Session>();
    // A host destroys its plug-ins before it exits: before the exit handlers
    // of the plug-in's module (registered after this file's) run.
    std::atexit([] { tarnel::fuzz::gSession.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tarnel::fuzz::gSession->load(data, size);
    return 0;
}
