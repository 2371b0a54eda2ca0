// Little- and big-endian integers read from and written into bytes, never
// past their end. Every file format this program reads or writes goes
// through these two classes, so a length taken from a hostile file can only
// make a read fail, never reach a byte that is not there.
//
// A read that does not fit gives 0 (or an empty span), leaves the cursor
// where it was and marks the reader as overrun: a caller may read a whole
// header and then look at ok() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace gs {
namespace bytes_detail {

inline uint64_t Load(const uint8_t* p, size_t width, bool big_endian) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | p[big_endian ? i : width - 1 - i];
  return value;
}

inline void Store(uint8_t* p, uint64_t value, size_t width, bool big_endian) {
  for (size_t i = 0; i < width; ++i) {
    p[big_endian ? width - 1 - i : i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

}  // namespace bytes_detail

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const uint8_t* data, size_t length) : data_(data), size_(data ? length : 0) {}
  explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}

  size_t size() const { return size_; }
  size_t position() const { return at_; }
  size_t remaining() const { return size_ - at_; }
  // No read has failed so far.
  bool ok() const { return !overrun_; }
  // `count` bytes start at `offset` (no overflow, whatever the values).
  bool Has(uint64_t offset, uint64_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }

  // At the cursor, moving it past what was read.
  uint8_t U8() { return static_cast<uint8_t>(Next(1, false)); }
  uint16_t Le16() { return static_cast<uint16_t>(Next(2, false)); }
  uint32_t Le32() { return static_cast<uint32_t>(Next(4, false)); }
  uint64_t Le64() { return Next(8, false); }
  uint16_t Be16() { return static_cast<uint16_t>(Next(2, true)); }
  uint32_t Be32() { return static_cast<uint32_t>(Next(4, true)); }
  std::span<const uint8_t> Take(size_t count);
  bool Skip(size_t count);
  // Moves the cursor to `position` (at most size()).
  bool Seek(uint64_t position);

  // At `offset` from the start; the cursor stays.
  uint8_t U8At(uint64_t offset) const { return static_cast<uint8_t>(At(offset, 1, false)); }
  uint16_t Le16At(uint64_t offset) const { return static_cast<uint16_t>(At(offset, 2, false)); }
  uint32_t Le32At(uint64_t offset) const { return static_cast<uint32_t>(At(offset, 4, false)); }
  int32_t Le32SignedAt(uint64_t offset) const { return static_cast<int32_t>(Le32At(offset)); }
  uint64_t Le64At(uint64_t offset) const { return At(offset, 8, false); }
  uint16_t Be16At(uint64_t offset) const { return static_cast<uint16_t>(At(offset, 2, true)); }
  uint32_t Be32At(uint64_t offset) const { return static_cast<uint32_t>(At(offset, 4, true)); }
  // The bytes at `offset` are `text` (false when they run past the end; not an overrun).
  bool MatchesAt(uint64_t offset, std::string_view text) const;
  // The `count` bytes at `offset` as a reader of their own (an empty one, and
  // an overrun, when they run past the end).
  ByteReader Part(uint64_t offset, uint64_t count) const;

 private:
  uint64_t Next(size_t width, bool big_endian) {
    const uint64_t value = At(at_, width, big_endian);
    if (Has(at_, width)) at_ += width;
    return value;
  }
  uint64_t At(uint64_t offset, size_t width, bool big_endian) const {
    if (!Has(offset, width)) {
      overrun_ = true;
      return 0;
    }
    return bytes_detail::Load(data_ + offset, width, big_endian);
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t at_ = 0;
  mutable bool overrun_ = false;
};

// Writes integers either at the end of a growing vector or into a fixed span
// (a header set aside beforehand). A write that does not fit in a fixed span
// writes nothing and marks the writer as overrun.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& grow) : grow_(&grow) {}
  explicit ByteWriter(std::span<uint8_t> fixed) : fixed_(fixed) {}

  void U8(uint8_t value) { Put(value, 1, false); }
  void Le16(uint16_t value) { Put(value, 2, false); }
  void Le32(uint32_t value) { Put(value, 4, false); }
  void Le64(uint64_t value) { Put(value, 8, false); }
  void Be16(uint16_t value) { Put(value, 2, true); }
  void Be32(uint32_t value) { Put(value, 4, true); }
  void Bytes(std::span<const uint8_t> bytes);
  void Text(std::string_view text);

  // Bytes written so far (into a fixed span: from its start).
  size_t position() const { return grow_ ? grow_->size() : at_; }
  bool ok() const { return !overrun_; }

 private:
  void Put(uint64_t value, size_t width, bool big_endian) {
    if (uint8_t* p = Room(width)) bytes_detail::Store(p, value, width, big_endian);
  }
  uint8_t* Room(size_t count);

  std::vector<uint8_t>* grow_ = nullptr;
  std::span<uint8_t> fixed_;
  size_t at_ = 0;
  bool overrun_ = false;
};

}  // namespace gs
