// Any bytes as a downloaded picture: the header reader and the decoder refuse or decode, never
// crash, never hang. No renderer: the decoder needs none.
#include <cstdint>
#include <span>

#include "engine/Image.h"

namespace {

void Decode(std::span<const std::uint8_t> bytes, int boxW, int boxH) {
  try {
    engine::SurfacePtr surface = engine::DecodeImage(bytes, boxW, boxH);
  } catch (const engine::ImageError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  (void)engine::ReadImageHeader(bytes);
  Decode(bytes, engine::kMaxImageSide, engine::kMaxImageSide);
  // Again into a small box, so the scaling paths see the same bytes. The box comes from the
  // last byte, which every format ignores past its end, so the fuzzer can vary it freely.
  if (size > 0) {
    const std::uint8_t last = data[size - 1];
    Decode(bytes, 1 + (last & 0x0f) * 9, 1 + (last >> 4) * 9);
  }
  return 0;
}
