#pragma once

#include <functional>

namespace tarnel::test {

// Runs `check` in a child process that has given up root for an ordinary
// user ("nobody"), so tests can see access rights that root would pass
// through. Returns the check's answer; false if the child could not be made.
bool runAsOtherUser(const std::function<bool()>& check);

}  // namespace tarnel::test
