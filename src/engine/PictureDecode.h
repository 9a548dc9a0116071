#pragma once
// A downloaded picture decoded in the background (Tasks), so a large one never stalls a frame;
// the texture is then made from it on the main thread. Headless, asking whether it is done waits
// for it, so the frame a picture arrives in is the same on every machine.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/Image.h"
#include "engine/Tasks.h"

namespace engine {

class PictureDecode {
 public:
  // Decodes `bytes` to fit within maxWidth x maxHeight (DecodeImage's rules).
  static std::shared_ptr<PictureDecode> Start(std::string bytes, int maxWidth, int maxHeight);
  // A decode nobody wants any more is dropped if it has not started.
  ~PictureDecode();

  // Whether the decode has ended, with a picture or an error; headless, waits for it to end.
  bool Done();
  // The picture, once done; null when it failed (Error says why).
  SurfacePtr Take();
  const std::string& Error() const;
  const DecodeInfo& Info() const;

  // Headless runs wait (see above); a window never does.
  static void SetWaits(bool waits);

 private:
  struct Result;
  std::shared_ptr<Result> result_;
  Tasks::TaskRef task_;
};

}  // namespace engine
