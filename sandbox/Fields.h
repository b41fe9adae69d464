#pragma once

// Reading the members of a message that came from another process (the
// plug-in's sandbox, the host mod): a member that is missing, or of another
// type or range than the one asked for, reads as the fallback, never as an
// exception or an out-of-range conversion.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace tarnel {

// `value` as a T, or `fallback` when it is not one.
template <typename T>
T valueOr(const nlohmann::json& value, T fallback)
{
    if constexpr (std::is_same_v<T, bool>) {
        return value.is_boolean() ? value.template get<bool>() : fallback;
    } else if constexpr (std::is_integral_v<T>) {
        using Limits = std::numeric_limits<T>;
        if (value.is_number_unsigned()) {
            const uint64_t number = value.template get<uint64_t>();
            return number <= static_cast<uint64_t>(Limits::max()) ? static_cast<T>(number) : fallback;
        }
        if (value.is_number_integer()) {
            const int64_t number = value.template get<int64_t>();
            const bool fits = number < 0 ? std::is_signed_v<T> && number >= static_cast<int64_t>(Limits::min())
                                         : static_cast<uint64_t>(number) <= static_cast<uint64_t>(Limits::max());
            return fits ? static_cast<T>(number) : fallback;
        }
        return fallback;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!value.is_number())
            return fallback;
        const double number = value.template get<double>();
        return number >= -static_cast<double>(std::numeric_limits<T>::max()) &&
                       number <= static_cast<double>(std::numeric_limits<T>::max())
                   ? static_cast<T>(number)
                   : fallback;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return value.is_string() ? value.template get<std::string>() : fallback;
    } else {
        static_assert(std::is_same_v<T, nlohmann::json>, "a value is read as a bool, number, text or json");
        return value;
    }
}

// The member `key` of `json` as a T, or `fallback` when `json` is not an
// object, has no such member or it is not a T.
template <typename T>
T fieldOr(const nlohmann::json& json, const char* key, T fallback)
{
    if (!json.is_object())
        return fallback;
    const auto member = json.find(key);
    return member == json.end() ? fallback : valueOr<T>(*member, fallback);
}

}  // namespace tarnel
