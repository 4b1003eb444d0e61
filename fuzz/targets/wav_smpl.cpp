// WAV loop points and unity note from the "smpl" chunk: never a crash, a loop's end always after its
// start, and the file reader agrees with the reader over memory.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/halvin/sfz/sfz_parse.h"
#include "fuzz/fuzz_check.h"

namespace fs = std::filesystem;

namespace {
fs::path g_dir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string base = vq::fuzz::private_dir("smpl").string();
  g_dir = base;
  std::atexit([] { fs::remove_all(g_dir); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const vq::WavSmplInfo mem = vq::read_wav_smpl_bytes(bytes);
  if (mem.loop) FUZZ_CHECK(mem.loop->first < mem.loop->second);
  if (mem.root) FUZZ_CHECK(*mem.root <= 127);
  std::ofstream(g_dir / "in.wav", std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(size));
  const vq::WavSmplInfo disk = vq::read_wav_smpl(g_dir / "in.wav");
  FUZZ_CHECK(disk.loop == mem.loop);
  FUZZ_CHECK(disk.root == mem.root);
  return 0;
}
