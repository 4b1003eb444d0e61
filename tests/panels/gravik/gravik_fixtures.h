// Fixtures the Gravik panel tests share: a fake store of the Gravik parameters and a tiny NAM capture.
#pragma once

#include <string>
#include <vector>

#include "engine/catalog.h"
#include "engine/gravik/rig.h"
#include "tests/panels/fake_store.h"

namespace vq::test {

inline FakeStore gravik_store() {
  std::vector<FakeStore::Param> params;
  for (const ParamSpec& r : builtin_spec("gravik")->params)
    params.push_back({std::string(r.name), r.min, r.max, r.def});
  return FakeStore("gravik", std::move(params));
}

// A Linear capture of four taps (1, 0, 0, 0).
inline gravik::Capture a_capture(std::string file = "/tmp/plexi.nam") {
  gravik::Capture c;
  c.name = "Plexi";
  c.architecture = "Linear";
  c.config = R"({"receptive_field":4,"bias":false})";
  c.weights = "AACAPwAAAAAAAAAAAAAAAA";
  c.file = std::move(file);
  return c;
}

}  // namespace vq::test
