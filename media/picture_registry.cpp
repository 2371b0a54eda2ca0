// LoadPicture and the registry of loaded pictures. A handle is the picture's
// place in the registry counted from 1; pictures are never released, so a
// handle is never reused.
#include "media/picture_registry.h"

#include <atomic>
#include <limits>
#include <mutex>
#include <vector>

#include "core/file.h"

namespace gs {
namespace {

// Larger files are no picture this program could want.
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 30;

struct Registry {
  std::mutex lock;
  std::vector<std::unique_ptr<Picture>> pictures;
  std::atomic<int32_t> count{0};
};

// Never destroyed: pictures live until the process ends, even while exit
// handlers run.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

PictureHandle Register(std::unique_ptr<Picture> picture) {
  if (!picture) return 0;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  if (registry.pictures.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return 0;
  }
  registry.pictures.push_back(std::move(picture));
  const auto handle = static_cast<PictureHandle>(registry.pictures.size());
  registry.count.store(handle, std::memory_order_release);
  return handle;
}

}  // namespace

PictureHandle LoadPicture(const ByteBlock* bytes) {
  if (bytes == nullptr || bytes->length <= 0) return 0;
  return Register(DecodePictureBytes(bytes->bytes(), bytes->length));
}

PictureHandle LoadPicture(const std::string& file_name) {
  if (file_name.empty()) return 0;
  Result<FileForReading> file = FileForReading::Open(file_name);
  if (!file || !file->regular() || file->size() < 8 || file->size() > kMaxFileBytes) return 0;
  // Only a file that starts like a picture is read to its end.
  uint8_t start[8];
  if (!file->ReadAt(0, start, sizeof start) || DetectPictureFormat(start, sizeof start) == 0)
    return 0;
  std::vector<uint8_t> bytes(static_cast<size_t>(file->size()));
  if (!file->ReadAt(0, bytes.data(), bytes.size())) return 0;
  return Register(DecodePictureBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
}

bool IsRegisteredPicture(PictureHandle handle) {
  return handle > 0 && handle <= TheRegistry().count.load(std::memory_order_acquire);
}

const Picture* RegisteredPicture(PictureHandle handle) {
  if (!IsRegisteredPicture(handle)) return nullptr;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  return registry.pictures[handle - 1].get();
}

int32_t RegisteredPictureCount() {
  return TheRegistry().count.load(std::memory_order_acquire);
}

}  // namespace gs
