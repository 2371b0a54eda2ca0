// The payload a packed executable carries after its own bytes: named byte
// strings (a greeting and the files it names), read back as data only.
//
// Layout, format version 1, all integers little-endian:
//
//   [executable bytes]
//   payload, payload_length bytes starting at payload_offset:
//     entry_count times:
//       u16 name_length (1 ... kMaxPayloadNameLength)
//       u32 data_length
//       name bytes (no NUL, not repeated in the same payload)
//       data bytes
//   trailer, the last kPayloadTrailerSize (40) bytes of the file:
//     u32 version (1)
//     u32 entry_count (at most kMaxPayloadEntries)
//     u64 payload_offset (= the executable's own length)
//     u64 payload_length (at most kMaxPayloadBytes)
//     u32 CRC-32 (zlib) of the payload bytes
//     u32 trailer_size (40)
//     8 bytes magic "GSPACK\r\n"
//
// A file whose last 8 bytes are not the magic carries no payload. Once the
// magic is there every other field must agree exactly: the payload ends where
// the trailer starts, the entries fill the payload, and the checksum matches;
// anything else is a damaged payload, reported as such and never half-used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace gs {

inline constexpr uint32_t kPayloadVersion = 1;
inline constexpr size_t kPayloadTrailerSize = 40;
inline constexpr uint64_t kMaxPayloadBytes = uint64_t{256} << 20;
inline constexpr uint32_t kMaxPayloadEntries = 64;
inline constexpr size_t kMaxPayloadNameLength = 1024;
// Each entry's header: u16 name length, u32 data length.
inline constexpr size_t kPayloadEntryHeaderSize = 6;

struct PayloadEntry {
  std::string name;
  std::vector<uint8_t> bytes;
};

struct Payload {
  std::vector<PayloadEntry> entries;

  // The entry called `name`, or null.
  const PayloadEntry* Find(const std::string& name) const;
};

enum class PayloadStatus {
  kNone,     // no trailer: a plain executable
  kOk,       // `payload` holds the entries
  kDamaged,  // a trailer is there but the payload cannot be trusted; see `problem`
};

struct PayloadReading {
  PayloadStatus status = PayloadStatus::kNone;
  Payload payload;
  std::string problem;          // kDamaged (and unreadable files): what is wrong, one short phrase
  uint64_t payload_offset = 0;  // kOk: where the executable's own bytes end
};

// The payload bytes and trailer for `entries`, to be appended to an
// executable of `base_length` bytes; fails when the entries break a limit
// (too many, a bad or repeated name, too large).
Result<std::vector<uint8_t>> EncodePayload(const std::vector<PayloadEntry>& entries,
                                           uint64_t base_length);

// Reads the payload from a whole file held in memory.
PayloadReading ReadPayloadFromBytes(const uint8_t* data, size_t length);

// Reads the payload at the end of the file at `path` (reading only the
// trailer and the payload). A file that cannot be opened or read is kDamaged
// with the system's reason in `problem`.
PayloadReading ReadPayloadFromFile(const std::string& path);

// Writes `target` as a copy of the executable at `source` with `entries`
// appended. A payload the source already carries is left out, so a packed
// executable can be packed again. The copy is written to a temporary file in
// the target's folder, synced, given the run bits (0755 less the umask) and
// renamed over the target; on any failure the temporary file is removed and
// the target is untouched, also when SIGINT, SIGTERM or SIGHUP ends the
// process meanwhile. The reason starts with the file it concerns.
Result<void> WritePackedExecutable(const std::string& source,
                                  const std::vector<PayloadEntry>& entries,
                                  const std::string& target);

// The same with the executable's bytes given in memory (`base_length` bytes
// at `base`, carrying no payload of their own).
Result<void> WritePackedBytes(const uint8_t* base, size_t base_length,
                              const std::vector<PayloadEntry>& entries, const std::string& target);

}  // namespace gs
