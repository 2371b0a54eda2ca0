// Writing and reading the payload of a packed executable. Every length read
// from a file is checked against the limits and the file's real size before
// anything is allocated for it.
#include "greeting/payload_archive.h"

#include <zlib.h>

#include <cstring>
#include <functional>
#include <set>
#include <string_view>

#include "core/bytes.h"
#include "core/file.h"
#include "core/quoted.h"

namespace gs {
namespace {

// This magic sits at the very end of the file, at offset 32 of the trailer.
constexpr char kMagic[8] = {'G', 'S', 'P', 'A', 'C', 'K', '\r', '\n'};

// crc32_z(0, nullptr, 0) gives zlib's starting value, so the result is the plain CRC-32 of the
// bytes.
uint32_t Crc32(const uint8_t* data, size_t length) {
  return static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data, length));
}

struct Trailer {
  uint32_t entry_count = 0;
  uint64_t payload_offset = 0;
  uint64_t payload_length = 0;
  uint32_t crc = 0;
};

// Checks the last kPayloadTrailerSize bytes of a file of `file_length` bytes.
PayloadStatus ReadTrailer(const uint8_t* t, uint64_t file_length, Trailer& trailer,
                          std::string& problem) {
  ByteReader in(t, kPayloadTrailerSize);
  // Without the magic the file carries no payload; every later check only turns a present trailer
  // into kDamaged.
  if (!in.MatchesAt(32, std::string_view(kMagic, sizeof kMagic))) return PayloadStatus::kNone;
  // The fields in the order the header comment lists them.
  const uint32_t version = in.Le32();
  trailer.entry_count = in.Le32();
  trailer.payload_offset = in.Le64();
  trailer.payload_length = in.Le64();
  trailer.crc = in.Le32();
  const uint32_t trailer_size = in.Le32();
  // The checks run in this order, and the first failing one sets `problem`, so only one reason is
  // reported.
  if (version != kPayloadVersion) {
    problem = "format version " + std::to_string(version) + " is not one this program reads";
  } else if (trailer_size != kPayloadTrailerSize) {
    problem = "the trailer gives a wrong size";
  } else if (trailer.entry_count > kMaxPayloadEntries) {
    problem = "it claims " + std::to_string(trailer.entry_count) + " files, more than the " +
              std::to_string(kMaxPayloadEntries) + " allowed";
  } else if (trailer.payload_length > kMaxPayloadBytes) {
    problem = "it claims more than " + std::to_string(kMaxPayloadBytes >> 20) + " MiB of data";
  } else if (trailer.payload_offset > file_length - kPayloadTrailerSize ||
             trailer.payload_length != file_length - kPayloadTrailerSize - trailer.payload_offset) {
    problem = "it is truncated or its lengths do not match the file";
  } else {
    return PayloadStatus::kOk;
  }
  return PayloadStatus::kDamaged;
}

// Checks the payload bytes against the trailer and splits them into entries.
PayloadStatus ReadEntries(const uint8_t* data, const Trailer& trailer, Payload& payload,
                          std::string& problem) {
  const size_t length = static_cast<size_t>(trailer.payload_length);
  // The checksum covers the whole payload and is tested before any entry is parsed.
  if (Crc32(data, length) != trailer.crc) {
    problem = "its checksum does not match; the file was changed or cut";
    return PayloadStatus::kDamaged;
  }
  // The names are views into `data`, which must outlive this loop.
  std::set<std::string_view> names;
  ByteReader in(data, length);
  for (uint32_t i = 0; i < trailer.entry_count; ++i) {
    // On any failure, entries already pushed stay in `payload`; both callers clear them.
    if (in.remaining() < kPayloadEntryHeaderSize) {
      problem = "an entry header runs past the end of the payload";
      return PayloadStatus::kDamaged;
    }
    const size_t name_length = in.Le16();
    const size_t data_length = in.Le32();
    if (name_length == 0 || name_length > kMaxPayloadNameLength) {
      problem = "an entry has a name of " + std::to_string(name_length) + " bytes";
      return PayloadStatus::kDamaged;
    }
    // The lengths are compared one at a time against what remains, so name_length + data_length is
    // never summed and cannot overflow.
    if (in.remaining() < name_length || in.remaining() - name_length < data_length) {
      problem = "an entry runs past the end of the payload";
      return PayloadStatus::kDamaged;
    }
    const std::span<const uint8_t> name_bytes = in.Take(name_length);
    std::string_view name(reinterpret_cast<const char*>(name_bytes.data()), name_bytes.size());
    if (name.find('\0') != std::string_view::npos || !names.insert(name).second) {
      problem = "an entry name is malformed or repeated";
      return PayloadStatus::kDamaged;
    }
    const std::span<const uint8_t> bytes = in.Take(data_length);
    payload.entries.push_back({std::string(name), {bytes.begin(), bytes.end()}});
  }
  // The entries must fill the payload exactly, as the trailer's length promised.
  if (in.remaining() != 0) {
    problem = "there are bytes after the last entry";
    return PayloadStatus::kDamaged;
  }
  return PayloadStatus::kOk;
}

PayloadReading Damaged(std::string problem) {
  PayloadReading reading;
  reading.status = PayloadStatus::kDamaged;
  reading.problem = std::move(problem);
  return reading;
}

}  // namespace

// This is a linear scan returning the first match; read payloads have unique names.
const PayloadEntry* Payload::Find(const std::string& name) const {
  for (const PayloadEntry& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

Result<std::vector<uint8_t>> EncodePayload(const std::vector<PayloadEntry>& entries,
                                           uint64_t base_length) {
  if (entries.size() > kMaxPayloadEntries) {
    return Fail("more than " + std::to_string(kMaxPayloadEntries) + " files to pack");
  }
  uint64_t total = 0;
  std::set<std::string_view> names;
  for (const PayloadEntry& entry : entries) {
    // A name of at most kMaxPayloadNameLength bytes fits the u16 length field.
    if (entry.name.empty() || entry.name.size() > kMaxPayloadNameLength ||
        entry.name.find('\0') != std::string::npos) {
      return Fail("the name \"" + Quoted(entry.name.substr(0, 64)) + "\" cannot be packed");
    }
    if (!names.insert(entry.name).second) {
      return Fail("the name \"" + Quoted(entry.name) + "\" is packed twice");
    }
    // The running total counts each 6-byte header plus name and data. It is checked after every
    // entry, so it stays within kMaxPayloadBytes, and each data length then fits the u32 field.
    total += kPayloadEntryHeaderSize + entry.name.size() + entry.bytes.size();
    if (total > kMaxPayloadBytes) {
      return Fail("the files to pack come to more than " + std::to_string(kMaxPayloadBytes >> 20) +
                  " MiB");
    }
  }
  // Writing begins only after every entry has passed, so a failure leaves nothing half-encoded.
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(total) + kPayloadTrailerSize);
  ByteWriter put(out);
  for (const PayloadEntry& entry : entries) {
    put.Le16(static_cast<uint16_t>(entry.name.size()));
    put.Le32(static_cast<uint32_t>(entry.bytes.size()));
    put.Text(entry.name);
    put.Bytes(entry.bytes);
  }
  // The CRC covers the entry bytes only, taken before the trailer is appended.
  const uint32_t crc = Crc32(out.data(), out.size());
  // The trailer fields go in the order ReadTrailer reads them. base_length becomes payload_offset,
  // so the payload must be appended at exactly that offset for a later read to accept it.
  put.Le32(kPayloadVersion);
  put.Le32(static_cast<uint32_t>(entries.size()));
  put.Le64(base_length);
  put.Le64(total);
  put.Le32(crc);
  put.Le32(kPayloadTrailerSize);
  put.Text(std::string_view(kMagic, sizeof kMagic));
  return out;
}

PayloadReading ReadPayloadFromBytes(const uint8_t* data, size_t length) {
  PayloadReading reading;
  // A file shorter than a trailer is reported as kNone, not as damaged.
  if (length < kPayloadTrailerSize) return reading;
  Trailer trailer;
  reading.status =
      ReadTrailer(data + length - kPayloadTrailerSize, length, trailer, reading.problem);
  if (reading.status != PayloadStatus::kOk) return reading;
  // ReadTrailer has bounded payload_offset by the length, so data + payload_offset stays inside
  // the buffer.
  reading.status =
      ReadEntries(data + trailer.payload_offset, trailer, reading.payload, reading.problem);
  if (reading.status == PayloadStatus::kOk) {
    reading.payload_offset = trailer.payload_offset;
  } else {
    reading.payload.entries.clear();
  }
  return reading;
}

PayloadReading ReadPayloadFromFile(const std::string& path) {
  Result<FileForReading> file = FileForReading::Open(path);
  if (!file) return Damaged(file.reason());
  PayloadReading reading;
  const uint64_t length = file->size();
  // Non-regular files and short files count as plain executables (kNone).
  if (!file->regular() || length < kPayloadTrailerSize) return reading;
  uint8_t tail[kPayloadTrailerSize];
  if (Result<void> read = file->ReadAt(length - kPayloadTrailerSize, tail, sizeof tail); !read) {
    return Damaged(read.reason());
  }
  Trailer trailer;
  reading.status = ReadTrailer(tail, length, trailer, reading.problem);
  if (reading.status != PayloadStatus::kOk) return reading;
  // This allocation happens only after ReadTrailer has checked the length against kMaxPayloadBytes
  // and the file's size.
  std::vector<uint8_t> bytes(static_cast<size_t>(trailer.payload_length));
  if (Result<void> read = file->ReadAt(trailer.payload_offset, bytes.data(), bytes.size()); !read) {
    return Damaged(read.reason());
  }
  reading.status = ReadEntries(bytes.data(), trailer, reading.payload, reading.problem);
  if (reading.status == PayloadStatus::kOk) {
    reading.payload_offset = trailer.payload_offset;
  } else {
    reading.payload.entries.clear();
  }
  return reading;
}

namespace {

// The target written whole or not at all: `put_base` writes the executable's
// `base_length` bytes, then the payload for `entries` follows.
Result<void> WriteBaseAndPayload(const std::string& target, uint64_t base_length,
                                 const std::vector<PayloadEntry>& entries,
                                 const std::function<Result<void>(ReplacingFile&)>& put_base) {
  // Encoding comes first, so a broken limit fails before the target is created.
  const Result<std::vector<uint8_t>> payload = EncodePayload(entries, base_length);
  if (!payload) return Fail(Quoted(target) + ": " + payload.reason());
  ReplacingFile out;
  Result<void> step = out.Create(target);
  // Each step runs only if the ones before it succeeded; the first failure's reason is the one
  // reported.
  if (step) step = put_base(out);
  if (step) step = out.Write(payload->data(), payload->size());
  if (step) step = out.Commit(0755);
  if (!step) return Fail(Quoted(target) + ": " + step.reason());
  return {};
}

}  // namespace

Result<void> WritePackedExecutable(const std::string& source,
                                   const std::vector<PayloadEntry>& entries,
                                   const std::string& target) {
  const PayloadReading carried = ReadPayloadFromFile(source);
  if (carried.status == PayloadStatus::kDamaged) {
    return Fail(Quoted(source) + ": cannot copy it: its packed greeting is damaged (" +
                carried.problem + ")");
  }
  Result<FileForReading> from = FileForReading::Open(source);
  if (!from) return Fail(Quoted(source) + ": " + from.reason());
  // A carried payload is left out by copying only the bytes before it; for example, a
  // 1,000,000-byte source whose payload starts at 900,000 contributes 900,000 bytes. Without a
  // payload, the whole file is copied.
  const uint64_t base_length =
      carried.status == PayloadStatus::kOk ? carried.payload_offset : from->size();
  return WriteBaseAndPayload(target, base_length, entries, [&](ReplacingFile& out) {
    return out.CopyFrom(source, base_length);
  });
}

Result<void> WritePackedBytes(const uint8_t* base, size_t base_length,
                              const std::vector<PayloadEntry>& entries, const std::string& target) {
  return WriteBaseAndPayload(target, base_length, entries,
                             [&](ReplacingFile& out) { return out.Write(base, base_length); });
}

}  // namespace gs
