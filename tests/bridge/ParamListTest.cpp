#include "bridge/ParamList.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarnel {
namespace {

// What each kind of change to a list the host knows asks of the host: the
// info rescan for what it may take at once, everything (and so a restart
// while active) for what changes the values it may send.
TEST(ParamList, SaysWhatAChangedListAsksOfTheHost)
{
    const Vst3Param gain{0, "Gain", "dB", 0, 0.5, true, false, false, false, false};
    const Vst3Param mode{1, "Mode", "", 2, 0.0, true, false, false, true, false};
    ParamList list;
    list.publish({gain, mode});

    using Change = ParamList::Change;
    struct Case {
        const char* what;
        std::function<void(std::vector<Vst3Param>&)> edit;
        Change change;
    };
    const Case cases[] = {
        {"nothing", [](auto&) {}, Change::None},
        {"title", [](auto& l) { l[0].title = "Volume"; }, Change::Info},
        {"units", [](auto& l) { l[0].units = "%"; }, Change::Info},
        {"hidden", [](auto& l) { l[0].hidden = true; }, Change::Info},
        {"wrap-around", [](auto& l) { l[0].wrapAround = true; }, Change::Info},
        {"step count", [](auto& l) { l[1].stepCount = 3; }, Change::All},
        {"continuous", [](auto& l) { l[1].stepCount = 0; }, Change::All},
        {"default", [](auto& l) { l[0].defaultValue = 0.25; }, Change::All},
        {"read-only", [](auto& l) { l[0].readOnly = true; }, Change::All},
        {"automatable", [](auto& l) { l[0].canAutomate = false; }, Change::All},
        {"list", [](auto& l) { l[1].isList = false; }, Change::All},
        {"id", [](auto& l) { l[1].id = 2; }, Change::All},
        {"order", [](auto& l) { std::swap(l[0], l[1]); }, Change::All},
        {"added", [](auto& l) { l.push_back({2, "Extra", "", 0, 0.5, true, false, false, false, false}); },
         Change::All},
        {"removed", [](auto& l) { l.pop_back(); }, Change::All},
    };
    for (const Case& c : cases) {
        std::vector<Vst3Param> fresh = list.params();
        c.edit(fresh);
        EXPECT_EQ(list.compare(fresh), c.change) << c.what;
    }
}

}  // namespace
}  // namespace tarnel
