// Picture decoding against two other decoders measured in the same run:
// the twenty stored GIFs, the centrepiece alone, and a 1920 x 1080 24-bit
// screen-capture BMP. Ends with a table of time ratios (ours / peer); below
// 1.0 means ours is faster.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "media/assets.h"
#include "media/picture.h"
#include "media/picture_render.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

using gs::ByteBlock;

// Takes every catalogue entry whose extension is "gif", in catalogue order; the ratio table labels
// this set as twenty pictures.
std::vector<const ByteBlock*> StoredGifs() {
  std::vector<const ByteBlock*> out;
  for (const gs::assets::AssetEntry& asset : gs::assets::kCatalogue) {
    if (asset.extension == "gif") out.push_back(asset.block);
  }
  return out;
}

// ---- ours ------------------------------------------------------------------

// Decoding plus turning the indices into colours, as the canvas gets them.
void OursDecodeAndRender(const ByteBlock& block) {
  auto picture = gs::DecodePictureBytes(block.bytes(), block.length);
  // The full path, decode and then a render into colours, compared with peers that also end with
  // colour pixels.
  gs::Image image = gs::RenderPicture(*picture, 0xFFFFFF);
  benchmark::DoNotOptimize(image.pixels.data());
}

void OursDecode(const ByteBlock& block) {
  // Stops at the decoded indices; compare this with the line above to see what the render step
  // costs.
  auto picture = gs::DecodePictureBytes(block.bytes(), block.length);
  benchmark::DoNotOptimize(picture->pixels.data());
}

// ---- giflib ----------------------------------------------------------------

struct MemoryReader {
  const uint8_t* data;
  size_t left;
};

// giflib's read callback: it copies up to `wanted` bytes from the current position and returns
// fewer, down to 0, once the data runs out.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  const size_t n = std::min<size_t>(static_cast<size_t>(wanted), reader->left);
  std::memcpy(out, reader->data, n);
  reader->data += n;
  reader->left -= n;
  return static_cast<int>(n);
}

void GiflibDecodeToRgb(const ByteBlock& block) {
  MemoryReader reader{block.bytes(), static_cast<size_t>(block.length)};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
  // Any failure aborts the whole process, so a broken file can never show up as a fast decode.
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) std::abort();
  const SavedImage& first = gif->SavedImages[0];
  // The frame's own colour map is used when it has one, otherwise the file's global map.
  const ColorMapObject* map = first.ImageDesc.ColorMap ? first.ImageDesc.ColorMap : gif->SColorMap;
  // Only the first frame is turned into RGB, although DGifSlurp has read every frame in the file.
  const size_t count = static_cast<size_t>(first.ImageDesc.Width) * first.ImageDesc.Height;
  std::vector<uint8_t> rgb(count * 3);
  for (size_t i = 0; i < count; ++i) {
    // The modulo keeps each index inside the map; index 200 in a 128-entry map reads entry 72.
    const GifColorType& c = map->Colors[first.RasterBits[i] % map->ColorCount];
    rgb[3 * i] = c.Red;
    rgb[3 * i + 1] = c.Green;
    rgb[3 * i + 2] = c.Blue;
  }
  benchmark::DoNotOptimize(rgb.data());
  DGifCloseFile(gif, &error);
}

// ---- stb_image -------------------------------------------------------------

void StbDecode(const ByteBlock& block, int channels) {
  int w = 0, h = 0, n = 0;
  // With channels 0 stb keeps the file's own channel count; with 3 it converts to RGB, which the
  // BMP case asks for.
  stbi_uc* pixels = stbi_load_from_memory(block.bytes(), block.length, &w, &h, &n, channels);
  if (pixels == nullptr) std::abort();
  benchmark::DoNotOptimize(pixels);
  stbi_image_free(pixels);
}

// ---- the screen-capture BMP ------------------------------------------------

gs::OwnedByteBlock MakeCaptureBmp(int width, int height) {
  // Rows are padded to a multiple of 4 bytes: for 1920 px, (46080 + 31) / 32 = 1440, times 4 gives
  // 5760 bytes per row, and the file is 54 + 5760 × 1080 = 6,220,854 bytes.
  const int stride = (24 * width + 31) / 32 * 4;
  const int64_t size = 54 + int64_t{stride} * height;
  gs::OwnedByteBlock block = gs::MakeByteBlock(size);
  uint8_t* b = block->bytes();
  // The 54 bytes are the 14-byte file header and the 40-byte info header; fields not set below
  // (compression, resolution, palette counts) stay zero.
  std::memset(b, 0, 54);
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(size));
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  // A positive height gives rows stored bottom-up, with one plane at 24 bits per pixel.
  put32(22, height);
  b[26] = 1;
  b[28] = 24;
  put32(34, static_cast<uint32_t>(stride) * height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b + 54 + int64_t{y} * stride;
    // Every byte of each row, padding included, gets a value that varies with x and y, so the
    // pixel data is not uniform.
    for (int x = 0; x < stride; ++x) row[x] = static_cast<uint8_t>(x * 7 + y * 13 + (x >> 5));
  }
  return block;
}

// The file named by GS_BENCH_GIF, if any, as a further GIF case.
gs::OwnedByteBlock ReadBenchGif() {
  const char* name = std::getenv("GS_BENCH_GIF");
  // No variable set or no file that can be opened gives an empty block, and main then registers no
  // gif_file set.
  if (name == nullptr) return {};
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return {};
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(file);
  return gs::CopyToByteBlock(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// ---- registration and the ratio table -------------------------------------

using Decoder = void (*)(const ByteBlock&);

void RegisterSet(const std::string& name, std::vector<const ByteBlock*> blocks,
                 const std::vector<std::pair<std::string, Decoder>>& decoders) {
  // Registers one benchmark per decoder, named set/decoder; each iteration decodes every block of
  // the set in turn.
  for (const auto& [who, decode] : decoders) {
    // `blocks` is captured by copy because the lambda runs after RegisterSet has returned; the
    // pointers it holds refer to assets and to blocks that live until main ends.
    benchmark::RegisterBenchmark((name + "/" + who).c_str(), [blocks, decode = decode](
                                                                 benchmark::State& state) {
      for (auto _ : state) {
        for (const ByteBlock* block : blocks) decode(*block);
      }
    })->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<const ByteBlock*> gifs = StoredGifs();
  const gs::OwnedByteBlock capture = MakeCaptureBmp(1920, 1080);
  const std::vector<std::pair<std::string, Decoder>> gif_decoders = {
      {"ours", OursDecodeAndRender},
      {"ours_indices_only", OursDecode},
      {"giflib", GiflibDecodeToRgb},
      {"stb", [](const ByteBlock& b) { StbDecode(b, 0); }}};
  RegisterSet("gif_all_twenty", gifs, gif_decoders);
  RegisterSet("gif_centrepiece", {&gs::assets::centrepiece}, gif_decoders);
  const gs::OwnedByteBlock extra_gif = ReadBenchGif();
  if (extra_gif) RegisterSet("gif_file", {extra_gif.get()}, gif_decoders);
  // The BMP set has no giflib entry: ours only decodes, and stb is made to give RGB.
  RegisterSet("bmp_1920x1080_24bit", {capture.get()},
              {{"ours", OursDecode}, {"stb", [](const ByteBlock& b) { StbDecode(b, 3); }}});

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // CPU time is used here because all the work happens in this process, unlike the X benchmarks.
  gs::bench::RatioReporter reporter(gs::bench::RatioReporter::Clock::kCpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char* what[][2] = {{"gif_all_twenty", "Decode of all 20 stored GIFs"},
                           {"gif_centrepiece", "Decode of centrepiece (1010x737 GIF)"},
                           {"gif_file", "Decode of the GIF in GS_BENCH_GIF"},
                           {"bmp_1920x1080_24bit", "Decode of a 1920x1080 24-bit BMP"}};
  // Each set is paired with giflib and then with stb against the target "<= 1".
  for (const auto& [set, title] : what)
    for (const char* peer : {"giflib", "stb"})
      reporter.PrintRatio(title, std::string(set) + "/ours", std::string(set) + "/" + peer, "<= 1");
  benchmark::Shutdown();
  return 0;
}
