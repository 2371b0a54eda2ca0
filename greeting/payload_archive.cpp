// Writing and reading the payload of a packed executable. Every length read
// from a file is checked against the limits and the file's real size before
// anything is allocated for it.
#include "greeting/payload_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string_view>

namespace gs {
namespace {

constexpr char kMagic[8] = {'G', 'S', 'P', 'A', 'C', 'K', '\r', '\n'};
constexpr size_t kEntryHeaderSize = 6;  // u16 name length, u32 data length

void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t GetLe(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

uint32_t Crc32(const uint8_t* data, size_t length) {
  return static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data, length));
}

std::string SystemReason() {
  return std::strerror(errno);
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
  if (std::memcmp(t + 32, kMagic, sizeof kMagic) != 0) return PayloadStatus::kNone;
  const uint32_t version = static_cast<uint32_t>(GetLe(t, 4));
  const uint32_t trailer_size = static_cast<uint32_t>(GetLe(t + 28, 4));
  trailer.entry_count = static_cast<uint32_t>(GetLe(t + 4, 4));
  trailer.payload_offset = GetLe(t + 8, 8);
  trailer.payload_length = GetLe(t + 16, 8);
  trailer.crc = static_cast<uint32_t>(GetLe(t + 24, 4));
  if (version != kPayloadVersion) {
    problem = "format version " + std::to_string(version) + " is not one this program reads";
  } else if (trailer_size != kPayloadTrailerSize) {
    problem = "the trailer gives a wrong size";
  } else if (trailer.entry_count > kMaxPayloadEntries) {
    problem = "it claims " + std::to_string(trailer.entry_count) + " files, more than the " +
              std::to_string(kMaxPayloadEntries) + " allowed";
  } else if (trailer.payload_length > kMaxPayloadBytes) {
    problem = "it claims more than 256 MiB of data";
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
  if (Crc32(data, length) != trailer.crc) {
    problem = "its checksum does not match; the file was changed or cut";
    return PayloadStatus::kDamaged;
  }
  std::set<std::string_view> names;
  size_t at = 0;
  for (uint32_t i = 0; i < trailer.entry_count; ++i) {
    if (length - at < kEntryHeaderSize) {
      problem = "an entry header runs past the end of the payload";
      return PayloadStatus::kDamaged;
    }
    const size_t name_length = GetLe(data + at, 2);
    const size_t data_length = GetLe(data + at + 2, 4);
    at += kEntryHeaderSize;
    if (name_length == 0 || name_length > kMaxPayloadNameLength) {
      problem = "an entry has a name of " + std::to_string(name_length) + " bytes";
      return PayloadStatus::kDamaged;
    }
    if (length - at < name_length || length - at - name_length < data_length) {
      problem = "an entry runs past the end of the payload";
      return PayloadStatus::kDamaged;
    }
    std::string_view name(reinterpret_cast<const char*>(data + at), name_length);
    if (name.find('\0') != std::string_view::npos || !names.insert(name).second) {
      problem = "an entry name is malformed or repeated";
      return PayloadStatus::kDamaged;
    }
    at += name_length;
    payload.entries.push_back({std::string(name), {data + at, data + at + data_length}});
    at += data_length;
  }
  if (at != length) {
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

// Reads exactly `length` bytes at `offset`; false with errno set (0 for an early end).
bool ReadAt(int fd, uint8_t* out, size_t length, uint64_t offset) {
  while (length > 0) {
    const ssize_t got = pread(fd, out, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = 0;
      return false;
    }
    out += got;
    length -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t put = write(fd, data, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    length -= static_cast<size_t>(put);
  }
  return true;
}

// A file descriptor closed when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// The temporary file of WritePackedExecutable: removed unless kept.
struct TempFile {
  std::string path;
  int fd = -1;
  bool keep = false;
  ~TempFile() {
    if (fd >= 0) close(fd);
    if (!keep && !path.empty()) unlink(path.c_str());
  }
};

// Copies the first `length` bytes of `from` to `to`.
bool CopyPrefix(int from, int to, uint64_t length) {
  std::vector<uint8_t> buffer(1 << 16);
  uint64_t at = 0;
  while (at < length) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(buffer.size(), length - at));
    if (!ReadAt(from, buffer.data(), chunk, at) || !WriteAll(to, buffer.data(), chunk)) {
      return false;
    }
    at += chunk;
  }
  return true;
}

mode_t RunBits() {
  // The umask can only be read by setting it; nothing else runs while packing.
  const mode_t mask = umask(0);
  umask(mask);
  return 0755 & ~mask;
}

}  // namespace

const PayloadEntry* Payload::Find(const std::string& name) const {
  for (const PayloadEntry& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

std::vector<uint8_t> EncodePayload(const std::vector<PayloadEntry>& entries, uint64_t base_length,
                                   std::string& problem) {
  if (entries.size() > kMaxPayloadEntries) {
    problem = "more than " + std::to_string(kMaxPayloadEntries) + " files to pack";
    return {};
  }
  uint64_t total = 0;
  std::set<std::string_view> names;
  for (const PayloadEntry& entry : entries) {
    if (entry.name.empty() || entry.name.size() > kMaxPayloadNameLength ||
        entry.name.find('\0') != std::string::npos) {
      problem = "the name \"" + entry.name.substr(0, 64) + "\" cannot be packed";
      return {};
    }
    if (!names.insert(entry.name).second) {
      problem = "the name \"" + entry.name + "\" is packed twice";
      return {};
    }
    total += kEntryHeaderSize + entry.name.size() + entry.bytes.size();
    if (total > kMaxPayloadBytes) {
      problem = "the files to pack come to more than 256 MiB";
      return {};
    }
  }
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(total) + kPayloadTrailerSize);
  for (const PayloadEntry& entry : entries) {
    PutLe(out, entry.name.size(), 2);
    PutLe(out, entry.bytes.size(), 4);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
  }
  const uint32_t crc = Crc32(out.data(), out.size());
  PutLe(out, kPayloadVersion, 4);
  PutLe(out, entries.size(), 4);
  PutLe(out, base_length, 8);
  PutLe(out, total, 8);
  PutLe(out, crc, 4);
  PutLe(out, kPayloadTrailerSize, 4);
  out.insert(out.end(), kMagic, kMagic + sizeof kMagic);
  return out;
}

PayloadReading ReadPayloadFromBytes(const uint8_t* data, size_t length) {
  PayloadReading reading;
  if (length < kPayloadTrailerSize) return reading;
  Trailer trailer;
  reading.status =
      ReadTrailer(data + length - kPayloadTrailerSize, length, trailer, reading.problem);
  if (reading.status != PayloadStatus::kOk) return reading;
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
  Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (file.fd < 0 || fstat(file.fd, &info) != 0)
    return Damaged("cannot read it: " + SystemReason());
  PayloadReading reading;
  const uint64_t length = static_cast<uint64_t>(info.st_size);
  if (!S_ISREG(info.st_mode) || length < kPayloadTrailerSize) return reading;
  uint8_t tail[kPayloadTrailerSize];
  if (!ReadAt(file.fd, tail, sizeof tail, length - kPayloadTrailerSize)) {
    return Damaged("cannot read it: " + SystemReason());
  }
  Trailer trailer;
  reading.status = ReadTrailer(tail, length, trailer, reading.problem);
  if (reading.status != PayloadStatus::kOk) return reading;
  std::vector<uint8_t> bytes(static_cast<size_t>(trailer.payload_length));
  if (!ReadAt(file.fd, bytes.data(), bytes.size(), trailer.payload_offset)) {
    return Damaged("cannot read it: " + (errno ? SystemReason() : "it ended early"));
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

// Writes `target` through a temporary file in its folder: `write_base` puts
// the executable's bytes first, then the payload follows.
std::string WriteThroughTemporary(const std::function<std::string(int fd)>& write_base,
                                  const std::vector<uint8_t>& payload, const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty()) return target + ": names a folder, not a file";
  TempFile temp;
  temp.path = (slash == std::string::npos ? std::string() : folder) + "." + base + ".XXXXXX";
  temp.fd = mkostemp(temp.path.data(), O_CLOEXEC);
  if (temp.fd < 0) {
    const std::string reason = SystemReason();
    temp.path.clear();
    return target + ": cannot create a file in " + folder + ": " + reason;
  }
  const std::string problem = write_base(temp.fd);
  if (!problem.empty()) return target + ": " + problem;
  if (!WriteAll(temp.fd, payload.data(), payload.size()) || fsync(temp.fd) != 0 ||
      fchmod(temp.fd, RunBits()) != 0) {
    return target + ": writing failed: " + SystemReason();
  }
  const int fd = temp.fd;
  temp.fd = -1;
  if (close(fd) != 0) return target + ": writing failed: " + SystemReason();
  if (rename(temp.path.c_str(), target.c_str()) != 0) {
    return target + ": cannot replace it: " + SystemReason();
  }
  temp.keep = true;
  // Make the rename itself durable; a failure here leaves a complete file.
  Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd >= 0) fsync(dir.fd);
  return {};
}

}  // namespace

std::string WritePackedExecutable(const std::string& source,
                                  const std::vector<PayloadEntry>& entries,
                                  const std::string& target) {
  const PayloadReading carried = ReadPayloadFromFile(source);
  if (carried.status == PayloadStatus::kDamaged) {
    return source + ": cannot copy it: its packed greeting is damaged (" + carried.problem + ")";
  }
  Fd from(open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (from.fd < 0 || fstat(from.fd, &info) != 0) return source + ": " + SystemReason();
  const uint64_t base_length = carried.status == PayloadStatus::kOk
                                   ? carried.payload_offset
                                   : static_cast<uint64_t>(info.st_size);
  std::string problem;
  const std::vector<uint8_t> payload = EncodePayload(entries, base_length, problem);
  if (payload.empty()) return target + ": " + problem;
  return WriteThroughTemporary(
      [&](int fd) -> std::string {
        if (CopyPrefix(from.fd, fd, base_length)) return {};
        return "copying " + source + " failed: " + (errno ? SystemReason() : source + " ended early");
      },
      payload, target);
}

std::string WritePackedBytes(const uint8_t* base, size_t base_length,
                             const std::vector<PayloadEntry>& entries, const std::string& target) {
  std::string problem;
  const std::vector<uint8_t> payload = EncodePayload(entries, base_length, problem);
  if (payload.empty()) return target + ": " + problem;
  return WriteThroughTemporary(
      [&](int fd) -> std::string {
        if (WriteAll(fd, base, base_length)) return {};
        return "writing failed: " + SystemReason();
      },
      payload, target);
}

}  // namespace gs
