// The dispatcher's Gravik step on a snapshot of default values.
#include "tests/integration/rows/gravik_dispatch.h"

#include "engine/catalog.h"
#include "engine/commands/dispatch.h"

namespace vq::rows_test {

std::string gravik_dispatch(const std::string& command, const std::string& args) {
  DeviceSnapshot snap;
  snap.kind = "gravik";
  snap.params = builtin_default_params("gravik");
  const CommandReply r = dispatch_command(command, Json::parse(args), snap);
  if (r.is_error()) return "error: " + r.error_text();
  if (!r.is_value()) return "error: not handled";
  return snap.state.value_or("");
}

}  // namespace vq::rows_test
