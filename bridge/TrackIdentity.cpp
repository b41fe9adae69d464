/*
 * Keeps the ids and names that tell one bridge from another. They come from a random id, a saved
 * state, the workstation's location path or the host mod, and documentKey() and describe() turn
 * them into what others see. The workstation's project id takes precedence over the mod's, and
 * setLocation() replaces the stored ids as a set.
 */
#include "bridge/TrackIdentity.h"

#include <cstdio>
#include <cstring>
#include <random>

namespace tarnel {

namespace {

// A fixed-size text field of a host record, which may lack its terminator.
template <size_t N>
std::string fieldText(const char (&field)[N])
{
    // strnlen stops at N, so a field filled to its last byte gives N characters and nothing past
    // it is read.
    return std::string(field, strnlen(field, N));
}

}  // namespace

void TrackIdentity::makeInstanceId()
{
    // MT19937-64 seeded with 64 bits of the system's randomness.
    std::random_device device("/dev/urandom");
    // Each call gives 32 bits; the casts to unsigned keep the halves from overlapping when they
    // are joined.
    const uint64_t high = static_cast<uint32_t>(device());
    const uint64_t low = static_cast<uint32_t>(device());
    std::mt19937_64 generator((high << 32) | low);
    const unsigned long long first = generator();
    const unsigned long long second = generator();
    char text[33];
    // Zero padding makes each number exactly 16 digits, so the two and the terminator fill all 33
    // bytes.
    std::snprintf(text, sizeof(text), "%016llx%016llx", first, second);
    instanceId_ = text;
}

void TrackIdentity::restore(std::string instanceId, std::map<std::string, std::string> keys)
{
    instanceId_ = std::move(instanceId);
    keys_ = std::move(keys);
}

void TrackIdentity::settleKeys()
{
    // An empty map counts as known, unlike no map. Keys already restored stay.
    if (!keys_)
        keys_.emplace();
}

TrackIdentity::Moved TrackIdentity::setLocation(const clap_project_location_element_t* path, uint32_t count)
{
    Moved moved;
    // These start empty, so an element the path lacks clears its stored id: a path without a
    // device after one with "d1" counts as a change.
    std::string projectId, projectName, trackId, deviceId;
    for (uint32_t i = 0; path && i < count; ++i) {
        const clap_project_location_element_t& element = path[i];
        switch (element.kind) {
        case CLAP_PROJECT_LOCATION_PROJECT:
            projectId = fieldText(element.id);
            projectName = fieldText(element.name);
            break;
        case CLAP_PROJECT_LOCATION_TRACK:
            trackId = fieldText(element.id);
            moved.trackName = fieldText(element.name);
            // Without the flag the colour from an earlier path is kept, and `colored` stays false.
            if (element.flags & CLAP_PROJECT_LOCATION_HAS_COLOR) {
                trackColor_ = std::array<float, 3>{element.color.red / 255.0f, element.color.green / 255.0f,
                                                   element.color.blue / 255.0f};
                moved.colored = true;
            }
            break;
        case CLAP_PROJECT_LOCATION_DEVICE:
            deviceId = fieldText(element.id);
            break;
        default:
            break;
        }
    }
    // Compared before the members are overwritten below. Names do not count, so a renamed project
    // is no move; the track's name is only handed back in `moved`.
    moved.changed = projectId != projectId_ || trackId != trackId_ || deviceId != deviceId_;
    projectId_ = projectId;
    projectName_ = projectName;
    trackId_ = trackId;
    deviceId_ = deviceId;
    return moved;
}

bool TrackIdentity::adoptModProject(const std::string& projectId, const std::string& trackId)
{
    // A project id already held wins, whether from the workstation or from an earlier adoption, so
    // this succeeds once until setLocation() clears the id.
    if (!projectId_.empty() || projectId.empty())
        return false;
    projectId_ = projectId;
    trackId_ = trackId;
    return true;
}

bool TrackIdentity::rename(const std::string& name)
{
    if (name.empty() || name == trackName_)
        return false;
    trackName_ = name;
    return true;
}

std::string TrackIdentity::documentKey(const std::string& pluginPath) const
{
    // For "/a/B.vst3" in project "42" the key is "/a/B.vst3|42", shared by that plug-in's bridges
    // in the project. Without a project, the instance id keeps each bridge apart.
    return pluginPath + "|" + (projectId_.empty() ? "instance-" + instanceId_ : projectId_);
}

void TrackIdentity::describe(HelloInfo& hello) const
{
    hello.instance = instanceId_;
    hello.track = trackName_;
    hello.projectId = projectId_;
    hello.trackId = trackId_;
    hello.deviceId = deviceId_;
    hello.keys = keys_;
}

}  // namespace tarnel
