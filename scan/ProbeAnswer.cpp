/*
 * Turns the text of a probe child into a ProbeAnswer, tolerating whatever a failed child may have
 * left.
 */
#include "scan/ProbeAnswer.h"

#include <nlohmann/json.hpp>

namespace tarnel {
namespace {

using Json = nlohmann::json;

std::string stringMember(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool readProbeAnswer(const std::string& text, ProbeAnswer& answer)
{
    // Without exceptions malformed or empty text gives a discarded value, which is no object, so
    // it is refused below with `answer` untouched.
    const Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object())
        return false;
    const auto ara = parsed.find("ara");
    answer = ProbeAnswer{};
    // The type is checked before get, so "ara": 1 reads as false instead of throwing.
    answer.ara = ara != parsed.end() && ara->is_boolean() && ara->get<bool>();
    answer.name = stringMember(parsed, "name");
    answer.vendor = stringMember(parsed, "vendor");
    answer.version = stringMember(parsed, "version");
    answer.error = stringMember(parsed, "error");
    return true;
}

}  // namespace tarnel
