// Processor probe behind the kernels' run-time choice.
#include "engine/dsp/common/dispatch.h"

#include <algorithm>

namespace vq {

Isa detected_isa() {
#if VQ_DISPATCH_X86
  // May run during static initialisation, before libgcc's own probe: start it first.
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) return Isa::baseline;
  return __builtin_cpu_supports("fma") ? Isa::avx2_fma : Isa::avx2;
#else
  return Isa::baseline;
#endif
}

namespace dispatch_detail {

Isa probe() {
  const Isa isa = detected_isa();
  g_isa.store(static_cast<uint8_t>(isa), std::memory_order_relaxed);
  return isa;
}

}  // namespace dispatch_detail

Isa limit_isa(Isa isa) {
  const Isa previous = active_isa();
  const Isa allowed = std::min(isa, detected_isa());
  dispatch_detail::g_isa.store(static_cast<uint8_t>(allowed), std::memory_order_relaxed);
  return previous;
}

}  // namespace vq
