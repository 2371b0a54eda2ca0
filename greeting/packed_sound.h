// How a packed greeting carries a sound: as the 16-bit samples it plays,
// stored compactly. Each channel's samples are predicted from the two before
// (2a - b), the differences split into a plane of low bytes and a plane of
// high bytes, and the planes compressed with zlib: lossless, and about 40 %
// smaller than the plain samples for decoded music (more for synthesised).
//
// Layout, all integers little-endian:
//   8 bytes magic "GSPCM1\r\n"
//   u32 sample rate (kMinDecodedRate ... kMaxDecodedRate)
//   u16 channels (1 ... kMaxDecodedChannels)
//   u16 0
//   u64 frames (at least 1; frames x channels x 2 at most kMaxDecodedPcmBytes)
//   a zlib stream of exactly frames x channels x 2 bytes, and nothing after it
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace gs {

// True when `data` starts like a packed sound.
bool LooksLikePackedSound(const uint8_t* data, size_t length);

// The packed form of a 16-bit PCM WAV as MakePcm16Wave writes it (a 44-byte
// header, then the samples); empty when `wave` is not one.
std::vector<uint8_t> PackSound(const std::vector<uint8_t>& wave);

// The WAV a packed sound holds, or why the bytes are not one (damaged, or
// beyond a limit).
Result<std::vector<uint8_t>> UnpackSound(const uint8_t* data, size_t length);

}  // namespace gs
