// The shared test helpers under the names the service tests use.
#pragma once

#include "tests/support/temp_env.h"

namespace vq::testing {
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
}  // namespace vq::testing
