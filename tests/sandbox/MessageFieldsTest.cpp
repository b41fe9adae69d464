// Members of a message from the other process read as the fallback when they
// are missing, of another type or out of range, never as an exception or a
// wrapped-around number; the readers of events and parameters refuse what
// does not fit their fields.
#include "sandbox/ClapValues.h"
#include "sandbox/Fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tarnel {
namespace {

using Json = nlohmann::json;

TEST(MessageFields, WhatIsNotTheAskedKindReadsAsTheFallback)
{
    const Json message = {{"count", 7},       {"negative", -3},     {"huge", uint64_t{1} << 40},
                          {"fraction", 2.5},  {"enormous", 1e300},  {"text", "7"},
                          {"flag", true},     {"list", {1, 2}},     {"name", "Bass"}};
    // uint32_t
    EXPECT_EQ(fieldOr<uint32_t>(message, "count", 99), 7u);
    for (const char* key : {"negative", "huge", "fraction", "enormous", "text", "flag", "list", "missing"})
        EXPECT_EQ(fieldOr<uint32_t>(message, key, 99), 99u) << key;
    // int32_t and int64_t
    EXPECT_EQ(fieldOr<int32_t>(message, "negative", 0), -3);
    EXPECT_EQ(fieldOr<int32_t>(message, "huge", 0), 0);
    EXPECT_EQ(fieldOr<int64_t>(message, "huge", 0), int64_t{1} << 40);
    // double and float
    EXPECT_EQ(fieldOr<double>(message, "fraction", 0.0), 2.5);
    EXPECT_EQ(fieldOr<double>(message, "count", 0.0), 7.0);
    EXPECT_EQ(fieldOr<float>(message, "enormous", 1.0f), 1.0f);
    EXPECT_EQ(fieldOr<double>(message, "text", 1.0), 1.0);
    // bool, text, json
    EXPECT_TRUE(fieldOr<bool>(message, "flag", false));
    EXPECT_FALSE(fieldOr<bool>(message, "count", false));
    EXPECT_EQ(fieldOr<std::string>(message, "name", "?"), "Bass");
    EXPECT_EQ(fieldOr<std::string>(message, "count", "?"), "?");
    EXPECT_EQ(fieldOr<Json>(message, "list", Json()), Json({1, 2}));
    // Not an object at all.
    for (const Json& notAnObject : {Json(), Json(3), Json("x"), Json::array({1})})
        EXPECT_EQ(fieldOr<uint32_t>(notAnObject, "count", 5), 5u) << notAnObject.dump();
}

TEST(MessageFields, EventsAndParametersThatDoNotFitTheirFieldsAreRefused)
{
    AudioEvent event;
    EXPECT_TRUE(readEvent(Json::array({5, 0, 12, 3, 0.5}), event));
    EXPECT_EQ(event.type, 5);
    EXPECT_EQ(event.time, 12u);
    EXPECT_EQ(event.param, 3u);
    for (const Json& bad : {Json::array({5, 0, 12, 3}), Json::array({5.5, 0, 12, 3, 0.5}),
                            Json::array({70000, 0, 12, 3, 0.5}), Json::array({5, 0, -1, 3, 0.5}),
                            Json::array({5, 0, 12, 1e30, 0.5}), Json::array({5, 0, 12, 3, "0.5"}),
                            Json::object({{"type", 5}})})
        EXPECT_FALSE(readEvent(bad, event)) << bad.dump();

    clap_param_info_t info;
    EXPECT_TRUE(readParamInfo({{"id", 4}, {"name", "Gain"}, {"min", -60}, {"max", 12}}, info));
    EXPECT_STREQ(info.name, "Gain");
    EXPECT_EQ(info.max_value, 12.0);
    for (const Json& bad : {Json({{"id", -1}}), Json({{"id", "4"}}), Json({{"name", "Gain"}}), Json::array({4})})
        EXPECT_FALSE(readParamInfo(bad, info)) << bad.dump();
    // A wrong member is its default, the rest stays.
    EXPECT_TRUE(readParamInfo({{"id", 4}, {"name", 12}, {"flags", "all"}, {"max", "high"}}, info));
    EXPECT_STREQ(info.name, "");
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.max_value, 1.0);
}

}  // namespace
}  // namespace tarnel
