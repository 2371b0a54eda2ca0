/*
 * ByteReader's span reads, skips, seeks and sub-readers, and ByteWriter's writes, check bounds
 * before touching memory; a failed check sets the overrun flag and leaves the cursor where it was.
 */
#include "core/bytes.h"

#include <cstring>

namespace gs {
std::span<const uint8_t> ByteReader::Take(size_t count) {
  if (!Has(at_, count)) {
    overrun_ = true;
    return {};
  }
  const std::span<const uint8_t> out(data_ + at_, count);
  at_ += count;
  return out;
}

bool ByteReader::Skip(size_t count) {
  if (!Has(at_, count)) {
    overrun_ = true;
    return false;
  }
  at_ += count;
  return true;
}

bool ByteReader::Seek(uint64_t position) {
  if (position > size_) {
    overrun_ = true;
    return false;
  }
  at_ = static_cast<size_t>(position);
  return true;
}

bool ByteReader::MatchesAt(uint64_t offset, std::string_view text) const {
  return Has(offset, text.size()) &&
         (text.empty() || std::memcmp(data_ + offset, text.data(), text.size()) == 0);
}

ByteReader ByteReader::Part(uint64_t offset, uint64_t count) const {
  // This reader and the returned empty one are both marked overrun, so checking either one's ok()
  // reveals the failure.
  if (!Has(offset, count)) {
    overrun_ = true;
    ByteReader empty;
    empty.overrun_ = true;
    return empty;
  }
  return ByteReader(data_ + offset, static_cast<size_t>(count));
}

uint8_t* ByteWriter::Room(size_t count) {
  // A growing vector never overruns; the new bytes are added at its end.
  if (grow_) {
    const size_t at = grow_->size();
    grow_->resize(at + count);
    return grow_->data() + at;
  }
  // Comparing with the space left avoids overflow in at_ + count; once overrun, every later write
  // is refused, even one that would fit.
  if (overrun_ || count > fixed_.size() - at_) {
    overrun_ = true;
    return nullptr;
  }
  uint8_t* out = fixed_.data() + at_;
  at_ += count;
  return out;
}

void ByteWriter::Bytes(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  if (uint8_t* p = Room(bytes.size())) std::memcpy(p, bytes.data(), bytes.size());
}

void ByteWriter::Text(std::string_view text) {
  Bytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

}  // namespace gs
