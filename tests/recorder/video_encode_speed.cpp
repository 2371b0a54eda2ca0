// How fast the recording encodes a show-like picture sequence (a detailed
// still background with the cards on it and flowers falling over it, the
// intro tune under it) at three sizes and a few presets and qualities, how
// big the file gets per minute, and how close the decoded pictures stay to
// the originals (luma PSNR). Prints one table row per run.
//
//   video_encode_speed [SECONDS] [SIZE...]     e.g. video_encode_speed 10 1280x720
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/assets.h"
#include "media/audio_mix.h"
#include "media/picture.h"
#include "media/video_writer.h"
#include "media/picture_render.h"
#include "tests/recorder/media_probe.h"

namespace gs {
namespace {

// A scaled picture and its key colour; Draw skips every pixel of that colour, so the top-left
// pixel's colour works as transparency.
struct Sprite {
  Image image;
  uint32_t key;  // the colour of the top-left pixel, not drawn
};

// Decodes the picture and scales it by nearest neighbour: with scale 0.5, a 200x100 picture
// becomes 100x50, and target x reads source x*200/100 = 2x. Each side is at least 1 pixel.
Sprite LoadSprite(const ByteBlock& block, double scale) {
  auto picture = DecodePictureBytes(block.bytes(), block.length);
  Image full = picture ? RenderPicture(*picture, 0) : Image{};
  Sprite sprite;
  sprite.key = full.pixels.empty() ? 0 : full.pixels[0];
  const int w = std::max(1, static_cast<int>(full.width * scale));
  const int h = std::max(1, static_cast<int>(full.height * scale));
  sprite.image.width = w;
  sprite.image.height = h;
  sprite.image.pixels.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      sprite.image.pixels[static_cast<size_t>(y) * w + x] =
          full.pixels[static_cast<size_t>(y * full.height / h) * full.width + x * full.width / w];
    }
  }
  return sprite;
}

// Copies the sprite into a width x height target with its top-left at (left, top), clipping rows
// and columns that fall outside and leaving key-coloured pixels unchanged.
void Draw(std::vector<uint32_t>& target, int width, int height, const Sprite& sprite, int left,
          int top) {
  for (int y = 0; y < sprite.image.height; ++y) {
    const int ty = top + y;
    if (ty < 0 || ty >= height) continue;
    for (int x = 0; x < sprite.image.width; ++x) {
      const int tx = left + x;
      if (tx < 0 || tx >= width) continue;
      const uint32_t p = sprite.image.pixels[static_cast<size_t>(y) * sprite.image.width + x];
      if (p != sprite.key) target[static_cast<size_t>(ty) * width + tx] = p;
    }
  }
}

// Builds a still background once in the constructor, then makes each numbered frame by copying it
// and drawing falling flowers over it, so frame n depends only on n.
class ShowLikeFrames {
 public:
  ShowLikeFrames(int width, int height) : width_(width), height_(height) {
    // Sprite sizes follow the picture height, taking 720 lines as 1: at 1080 lines cards are drawn
    // at 1.2 times and flowers at 1.5 times their stored size.
    const double scale = height / 720.0;
    // The background: the centrepiece stretched over the whole picture and
    // blended with a diagonal gradient, the four cards on top.
    const Sprite photo = LoadSprite(assets::centrepiece, 1.0);
    background_.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t p =
            photo.image
                .pixels[static_cast<size_t>(y * photo.image.height / height) * photo.image.width +
                        x * photo.image.width / width];
        // g rises from 0 at the top-left corner toward 255 at the bottom-right; red is averaged
        // with g, green with 255 - g and blue with 128, so at (0, 0) red is half the photo's red.
        const int g = 255 * (x + y) / (width + height);
        const int r = (((p >> 16) & 255) + g) / 2, gr = (((p >> 8) & 255) + 255 - g) / 2,
                  b = ((p & 255) + 128) / 2;
        background_[static_cast<size_t>(y) * width + x] =
            static_cast<uint32_t>(r << 16 | gr << 8 | b);
      }
    }
    const ByteBlock* cards[] = {&assets::card_1, &assets::card_2, &assets::card_3, &assets::card_4};
    for (int i = 0; i < 4; ++i) {
      const Sprite card = LoadSprite(*cards[i], scale * 0.8);
      // Cards 0 and 2 go at 1/8 of the width and 1 and 3 at 5/8; cards 0 and 1 go at 1/9 of the
      // height and 2 and 3 at 5/9.
      Draw(background_, width, height, card, (i % 2 == 0 ? 1 : 5) * width / 8,
           (i < 2 ? 1 : 5) * height / 9);
    }
    const ByteBlock* flowers[] = {&assets::flower_01, &assets::flower_02, &assets::flower_03,
                                  &assets::flower_04, &assets::flower_05, &assets::flower_06,
                                  &assets::flower_07, &assets::flower_08, &assets::flower_09,
                                  &assets::flower_10, &assets::flower_11, &assets::flower_12};
    for (const ByteBlock* flower : flowers) flowers_.push_back(LoadSprite(*flower, scale));
  }

  // Frame `n`: a dozen flowers falling at their own speeds.
  void Make(int n, std::vector<uint32_t>& out) const {
    out = background_;
    for (size_t i = 0; i < flowers_.size(); ++i) {
      // Speeds of 3 to 7 steps per frame, repeating every five flowers, scaled by height/360: at
      // 720 lines from 6 to 14 pixels per frame.
      const int speed = static_cast<int>(3 + i % 5) * height_ / 360;
      // Flower centres spread evenly across the width, at (2i + 1)/24 of it for twelve flowers.
      const int x = static_cast<int>((i * 2 + 1) * width_ / (flowers_.size() * 2));
      const int span = height_ + flowers_[i].image.height;
      // The position wraps modulo the height plus the flower's height, so each flower leaves at
      // the bottom and comes back from just above the top; i * 97 staggers their starting heights.
      const int y = (static_cast<int>(i) * 97 + n * speed) % span - flowers_[i].image.height;
      Draw(out, width_, height_, flowers_[i], x - flowers_[i].image.width / 2, y);
    }
  }

 private:
  int width_, height_;
  std::vector<uint32_t> background_;
  std::vector<Sprite> flowers_;
};

// A frame as a binary PPM, to set beside the decoded pictures.
void SavePpm(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height) {
  // Writes a binary PPM: a P6 text header, then three bytes per pixel taken from the 0xRRGGBB
  // value; it returns without a file if the path cannot be opened.
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(pixels[i] >> 16),
                                  static_cast<unsigned char>(pixels[i] >> 8),
                                  static_cast<unsigned char>(pixels[i])};
    std::fwrite(rgb, 1, 3, file);
  }
  std::fclose(file);
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// User plus system CPU time of this process, in seconds.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);  // every thread of the process
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Luma PSNR of the decoded file against the frames it was made from (their
// limited-range BT.709 luma, as the recording converts them).
double LumaPsnr(const std::string& path, const std::vector<std::vector<uint32_t>>& frames,
                int width, int height) {
  const test::DecodedFile decoded = test::DecodeFile(path);
  if (!decoded.error.empty() || decoded.pictures.empty()) return 0;
  double squared = 0;
  int64_t count = 0;
  for (size_t n = 0; n < decoded.pictures.size(); ++n) {
    const test::Picture420& picture = decoded.pictures[n];
    const std::vector<uint32_t>& pixels = frames[n % frames.size()];
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
        // Expected limited-range luma: white 0xFFFFFF gives 16 + 255 * 219/255 = 235 and black
        // gives 16.
        const double luma =
            16 + (0.2126 * (p >> 16 & 0xFF) + 0.7152 * (p >> 8 & 0xFF) + 0.0722 * (p & 0xFF)) *
                     219 / 255;
        const double d = picture.Y(x, y) - luma;
        squared += d * d;
      }
    }
    count += static_cast<int64_t>(width) * height;
  }
  const double mse = squared / static_cast<double>(count);
  // 10 log10(255^2 / MSE): an MSE of 6.5 gives about 40 dB. The 1e-9 floor keeps identical
  // pictures from dividing by zero.
  return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

// One measured configuration; a still run uses frame 0 for every frame and gets no PSNR.
struct Run {
  int width, height;
  const char* preset;
  int crf;
  bool still;  // every frame the same
};

// The frames are made beforehand, so the figures are the writer's alone:
// colour conversion, both encoders and the file.
void Measure(const Run& run, const std::vector<std::vector<uint32_t>>& frames) {
  // One file name per configuration, so runs do not overwrite each other's files.
  const std::string path = "/tmp/gs_encode_" + std::to_string(run.width) + "x" +
                           std::to_string(run.height) + "_" + run.preset + "_" +
                           std::to_string(run.crf) + (run.still ? "_still" : "") + ".mp4";
  const int count = static_cast<int>(frames.size());
  AudioMix mix;
  mix.Start(assets::intro_tune.bytes(), static_cast<size_t>(assets::intro_tune.length), true, 0);
  std::vector<std::vector<float>> sounds(static_cast<size_t>(count));
  for (int n = 0; n < count; ++n) {
    // The sound is mixed before the clock starts; slice n ends at the time of frame n + 1 in
    // microseconds, so each frame gets the samples that fall during it.
    mix.Render((n + 1) * 1'000'000LL / VideoWriter::kFramesPerSecond, sounds[n]);
  }
  VideoWriterOptions options;
  options.preset = run.preset;
  options.crf = run.crf;
  VideoWriter writer;
  // Timing starts before Open, so starting the encoder counts toward the figures.
  const auto begin = std::chrono::steady_clock::now();
  const double cpu_begin = CpuSeconds();
  if (!writer.Open(path, run.width, run.height, options)) {
    std::printf("%s\n", writer.error().c_str());
    return;
  }
  for (int n = 0; n < count; ++n) {
    const std::vector<uint32_t>& pixels = frames[run.still ? 0 : n];
    writer.AddFrame(pixels.data(), run.width, run.height, run.width * 4u);
    // Each slice holds interleaved stereo floats, hence the halving for the count of sample
    // frames.
    writer.AddAudio(sounds[n].data(), sounds[n].size() / 2);
  }
  if (!writer.Finish()) {
    std::printf("%s\n", writer.error().c_str());
    return;
  }
  const double wall = Seconds(std::chrono::steady_clock::now() - begin);
  const double cpu = CpuSeconds() - cpu_begin;
  struct stat info {};
  stat(path.c_str(), &info);
  const double seconds = static_cast<double>(count) / VideoWriter::kFramesPerSecond;
  const double psnr = run.still ? 0 : LumaPsnr(path, frames, run.width, run.height);
  // Columns: frames per second of wall time, CPU milliseconds per frame, CPU seconds per wall
  // second, and file size scaled to a minute (5 MB for 10 s gives 30 MB/min).
  std::printf("| %4dx%-4d | %-9s | %2d | %-6s | %6.1f | %6.2f | %5.2f | %7.1f | %5.1f |\n",
              run.width, run.height, run.preset, run.crf, run.still ? "still" : "moving",
              count / wall, cpu * 1000 / count, cpu / wall, info.st_size * 60.0 / seconds / 1e6,
              psnr);
  std::fflush(stdout);
  // GS_ENCODE_SPEED_KEEP=1 keeps the files to look at.
  if (!std::getenv("GS_ENCODE_SPEED_KEEP")) std::remove(path.c_str());
}

}  // namespace
}  // namespace gs

int main(int argc, char** argv) {
  // Five seconds of frames unless a first argument says otherwise; every later argument of the
  // form WxH adds a size, and others are skipped.
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  std::vector<std::pair<int, int>> sizes;
  for (int i = 2; i < argc; ++i) {
    int w = 0, h = 0;
    if (std::sscanf(argv[i], "%dx%d", &w, &h) == 2) sizes.emplace_back(w, h);
  }
  // Without usable size arguments, the three default sizes are measured.
  if (sizes.empty()) sizes = {{640, 360}, {1280, 720}, {1920, 1080}};
  std::printf(
      "| size      | preset    | crf| frames | fps    | CPU ms | cores | MB/min  | PSNR  |\n");
  std::printf(
      "|-----------|-----------|----|--------|--------|--------|-------|---------|-------|\n");
  for (const auto& [w, h] : sizes) {
    std::vector<std::vector<uint32_t>> frames(
        static_cast<size_t>(seconds * gs::VideoWriter::kFramesPerSecond));
    {
      // The maker lives only in this block, so its background and sprites are freed before
      // encoding begins.
      const gs::ShowLikeFrames maker(w, h);
      for (size_t n = 0; n < frames.size(); ++n) maker.Make(static_cast<int>(n), frames[n]);
    }
    // With keeping switched on, source frame 45 is saved so it can be compared with the decoded
    // picture.
    if (std::getenv("GS_ENCODE_SPEED_KEEP") && frames.size() > 45) {
      gs::SavePpm(
          "/tmp/gs_encode_" + std::to_string(w) + "x" + std::to_string(h) + "_source_45.ppm",
          frames[45], w, h);
    }
    // Seven runs per size: four presets at crf 20, crf 17 and 23 at veryfast, and one still run at
    // veryfast and crf 20.
    for (const char* preset : {"ultrafast", "superfast", "veryfast", "faster"}) {
      gs::Measure({w, h, preset, 20, false}, frames);
    }
    for (int crf : {17, 23}) gs::Measure({w, h, "veryfast", crf, false}, frames);
    gs::Measure({w, h, "veryfast", 20, true}, frames);
  }
  return 0;
}
