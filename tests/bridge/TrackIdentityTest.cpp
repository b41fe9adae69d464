// Who a bridge is: its instance id, where the workstation or the host mod
// says it sits, and the document it joins there.
#include "bridge/TrackIdentity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <vector>

namespace tarnel {
namespace {

// Builds one level of a location path. The zeroed struct leaves flags and colour unset, and
// snprintf cuts an over-long text to the field and terminates it.
clap_project_location_element_t element(uint32_t kind, const char* id, const char* name)
{
    clap_project_location_element_t element{};
    element.kind = kind;
    std::snprintf(element.id, sizeof(element.id), "%s", id);
    std::snprintf(element.name, sizeof(element.name), "%s", name);
    return element;
}

TEST(TrackIdentity, InstanceIdsAreRandomHex)
{
    // A repeated id would leave the set smaller than 50.
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        TrackIdentity identity;
        identity.makeInstanceId();
        // regex_match has to cover the whole string, so this fixes the length at 32 as well as the
        // lowercase digits.
        EXPECT_TRUE(std::regex_match(identity.instanceId(), std::regex("[0-9a-f]{32}"))) << identity.instanceId();
        seen.insert(identity.instanceId());
    }
    EXPECT_EQ(seen.size(), 50u);
}

// One identity goes through all the steps below, and each setLocation is judged against what the
// one before left, so the order of the steps matters.
TEST(TrackIdentity, TheWorkstationsLocationSaysWhereTheTrackIsAndWhenItMoved)
{
    TrackIdentity identity;
    identity.makeInstanceId();
    clap_project_location_element_t path[3] = {element(CLAP_PROJECT_LOCATION_PROJECT, "p1", "Song"),
                                                element(CLAP_PROJECT_LOCATION_TRACK, "t1", "Vocals"),
                                                element(CLAP_PROJECT_LOCATION_DEVICE, "d1", "Tarnel")};
    // The flag marks the colour as given. Channels of 0 to 255 come back as floats from 0 to 1:
    // red 255 as 1.0, blue 51 as 51/255 = 0.2.
    path[1].flags = CLAP_PROJECT_LOCATION_HAS_COLOR;
    path[1].color.alpha = 255;
    path[1].color.red = 255;
    path[1].color.blue = 51;

    TrackIdentity::Moved moved = identity.setLocation(path, 3);
    EXPECT_TRUE(moved.changed);
    EXPECT_TRUE(moved.colored);
    EXPECT_EQ(moved.trackName, "Vocals");
    EXPECT_EQ(identity.projectId(), "p1");
    EXPECT_EQ(identity.projectName(), "Song");
    EXPECT_EQ(identity.trackId(), "t1");
    EXPECT_EQ(identity.deviceId(), "d1");
    ASSERT_TRUE(identity.trackColor());
    EXPECT_FLOAT_EQ((*identity.trackColor())[0], 1.0f);
    EXPECT_FLOAT_EQ((*identity.trackColor())[2], 0.2f);
    // The key joins the plug-in's path and the project id, so bridges with the same plug-in in the
    // same project get equal keys.
    EXPECT_EQ(identity.documentKey("/p/A.vst3"), "/p/A.vst3|p1");
    EXPECT_EQ(identity.documentName(), "Song");

    // Names alone are no move; another device is.
    std::snprintf(path[0].name, sizeof(path[0].name), "Song 2");
    // Only the flag is cleared and the colour bytes stay in place, so colored has to follow the
    // flag, not the bytes.
    path[1].flags = 0;
    moved = identity.setLocation(path, 3);
    EXPECT_FALSE(moved.changed);
    EXPECT_FALSE(moved.colored);
    EXPECT_TRUE(identity.trackColor()) << "a colour, once given, stays";
    path[2] = element(CLAP_PROJECT_LOCATION_DEVICE, "d2", "Tarnel");
    EXPECT_TRUE(identity.setLocation(path, 3).changed);

    // A host's fixed-size fields may lack their terminator.
    std::memset(path[1].id, 'x', sizeof(path[1].id));
    // With every byte of the id an 'x', the read must stop at the field's size; a search for the
    // terminator would run past it.
    identity.setLocation(path, 3);
    EXPECT_EQ(identity.trackId(), std::string(sizeof(path[1].id), 'x'));

    // No location at all: no project.
    EXPECT_TRUE(identity.setLocation(nullptr, 0).changed);
    EXPECT_EQ(identity.projectId(), "");
    EXPECT_EQ(identity.documentKey("/p/A.vst3"), "/p/A.vst3|instance-" + identity.instanceId())
        << "without a project a bridge keeps a document of its own";
}

TEST(TrackIdentity, TheHostModsProjectCountsOnlyWhileThereIsNone)
{
    struct Case {
        const char* known;     // the workstation's project, or ""
        const char* project;   // the snapshot's
        bool adopted;
        const char* after;
    };
    const Case cases[] = {
        {"", "p1", true, "p1"},
        {"", "", false, ""},
        {"w1", "p1", false, "w1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.known) + " / " + c.project);
        TrackIdentity identity;
        // An empty id skips setLocation, so that identity starts with no project at all.
        if (*c.known) {
            const clap_project_location_element_t path[1] = {element(CLAP_PROJECT_LOCATION_PROJECT, c.known, "")};
            identity.setLocation(path, 1);
        }
        EXPECT_EQ(identity.adoptModProject(c.project, "t1"), c.adopted);
        EXPECT_EQ(identity.projectId(), c.after);
    }

    // A project id, once known, stays.
    TrackIdentity identity;
    ASSERT_TRUE(identity.adoptModProject("p1", "t1"));
    // Refused as a whole: the track id stays t1 as well.
    EXPECT_FALSE(identity.adoptModProject("p2", "t2"));
    EXPECT_EQ(identity.projectId(), "p1");
    EXPECT_EQ(identity.trackId(), "t1");
    EXPECT_EQ(identity.documentName(), "TXQ") << "the host mod names no project";
}

TEST(TrackIdentity, TheHelloTellsTheKeysOnceTheyAreKnown)
{
    TrackIdentity identity;
    identity.makeInstanceId();
    EXPECT_FALSE(identity.rename(""));
    // rename returns whether the name changed, so the same name a second time gives false.
    EXPECT_TRUE(identity.rename("Bass"));
    EXPECT_FALSE(identity.rename("Bass"));

    HelloInfo hello;
    identity.describe(hello);
    EXPECT_EQ(hello.instance, identity.instanceId());
    EXPECT_EQ(hello.track, "Bass");
    EXPECT_FALSE(identity.keysKnown());
    // hello.keys is optional: unset means not known yet, while a set but empty map means known to
    // be none.
    EXPECT_FALSE(hello.keys);

    // A first activation without a saved state: the keys are none.
    identity.settleKeys();
    identity.describe(hello);
    ASSERT_TRUE(hello.keys);
    EXPECT_TRUE(hello.keys->empty());

    // A saved state's: its instance and keys, which a later activation keeps.
    identity.restore("0123456789abcdef0123456789abcdef", {{"k1", "m1"}});
    // settleKeys may settle on none only while no keys are known; here it must leave the restored
    // k1 in place, or a later activation would lose it.
    identity.settleKeys();
    identity.describe(hello);
    EXPECT_EQ(hello.instance, "0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(hello.keys);
    EXPECT_EQ(hello.keys->at("k1"), "m1");
}

}  // namespace
}  // namespace tarnel
