#pragma once

// The two ways a bridge can host its plug-in, for suites that must pass in both.

#include "common/Catalog.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tarnel {

inline void PrintTo(Isolation isolation, std::ostream* out)
{
    *out << (isolation == Isolation::Process ? "process" : "in process");
}

}  // namespace tarnel

namespace tarnel::test {

inline const auto kBothIsolations = ::testing::Values(Isolation::InProcess, Isolation::Process);

inline std::string isolationName(const ::testing::TestParamInfo<Isolation>& info)
{
    return info.param == Isolation::Process ? "Sandboxed" : "InProcess";
}

}  // namespace tarnel::test
