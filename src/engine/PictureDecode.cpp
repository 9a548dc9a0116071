#include "engine/PictureDecode.h"

#include <atomic>

namespace engine {

namespace {
std::atomic<bool> waits{false};
}

// Written by the worker before its task is marked done; read only after that.
struct PictureDecode::Result {
  std::string bytes;
  int maxWidth = 0, maxHeight = 0;
  SurfacePtr picture;
  std::string error;
  DecodeInfo info;
  bool ran = false;
};

std::shared_ptr<PictureDecode> PictureDecode::Start(std::string bytes, int maxWidth, int maxHeight) {
  auto d = std::make_shared<PictureDecode>();
  d->result_ = std::make_shared<Result>();
  d->result_->bytes = std::move(bytes);
  d->result_->maxWidth = maxWidth;
  d->result_->maxHeight = maxHeight;
  d->task_ = Tasks::Submit([r = d->result_] {
    try {
      r->picture = DecodeImage({reinterpret_cast<const std::uint8_t*>(r->bytes.data()), r->bytes.size()},
                               r->maxWidth, r->maxHeight, &r->info);
    } catch (const std::exception& e) {
      r->error = e.what();
    }
    r->bytes = {};  // the download's bytes go as soon as they are read
    r->ran = true;
  });
  return d;
}

PictureDecode::~PictureDecode() {
  if (task_) task_->Cancel();
}

bool PictureDecode::Done() {
  if (waits) task_->Wait();
  if (!task_->Done()) return false;
  // A task dropped before it started leaves no picture and no error of its own.
  if (!result_->ran && result_->error.empty()) result_->error = "the decode was cancelled";
  return true;
}

SurfacePtr PictureDecode::Take() { return std::move(result_->picture); }
const std::string& PictureDecode::Error() const { return result_->error; }
const DecodeInfo& PictureDecode::Info() const { return result_->info; }
void PictureDecode::SetWaits(bool w) { waits = w; }

}  // namespace engine
