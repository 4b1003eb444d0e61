// The shell flushes denormals per audio block with the engine's guard.
#pragma once

#include "engine/dsp/common/flush_denormals.h"
