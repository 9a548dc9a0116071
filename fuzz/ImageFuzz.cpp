// Any bytes as a downloaded picture: the header reader and the decoder refuse or decode, never
// crash. No renderer: the decoder needs none.
#include <cstdint>
#include <span>

#include "engine/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  (void)engine::ReadImageHeader(bytes);
  try {
    engine::SurfacePtr surface = engine::DecodeImage(bytes);
  } catch (const engine::ImageError&) {
  }
  return 0;
}
