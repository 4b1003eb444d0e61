// The dispatcher's Gravik step for the host tests, kept in its own unit: the engine's device header and
// the host's event list cannot share one.
#pragma once

#include <string>

namespace vq::rows_test {

// Runs `command` with the JSON `args` on a fresh Gravik snapshot; the state text it wrote, or the reply's
// error sentence after "error: ".
std::string gravik_dispatch(const std::string& command, const std::string& args);

}  // namespace vq::rows_test
