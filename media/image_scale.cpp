/*
 * Scales images either to the nearest pixel or smoothly with separable resampling. Each function
 * can produce just a rectangle (ScalePart) of the full scaled image, so a large result can be
 * built in pieces. MakeTaps works out, for each output column or row, which source pixels
 * contribute and with what weights. Resample applies the column taps once to each source row and
 * keeps those rows in a small ring for the row taps. ScaleImageSmooth packs its output as RGB,
 * while ScaleKeyedPremultiplied turns a key colour transparent and returns premultiplied ARGB.
 */
#include "media/image_scale.h"

#include <algorithm>
#include <cmath>

namespace gs {
namespace {

// For each output position, the first contributing source pixel, how many
// follow it, and their weights (flat, `count` weights per output).
struct Taps {
  // offset[i] is where output i's weights begin in weight.
  std::vector<int> first, count, offset;
  std::vector<float> weight;
  // The most taps any one output uses; it sizes the row ring.
  int widest = 0;
};

// Area averaging when shrinking, bilinear when enlarging; for the outputs
// from `from` to `from + count - 1` of `target`, stored from index 0.
Taps MakeTaps(int source, int target, int from, int count_out) {
  Taps taps;
  taps.first.resize(static_cast<size_t>(count_out));
  taps.count.resize(static_cast<size_t>(count_out));
  taps.offset.resize(static_cast<size_t>(count_out));
  const double scale = static_cast<double>(source) / target;
  for (int i = 0; i < count_out; ++i) {
    const double o = static_cast<double>(from) + i;
    taps.offset[static_cast<size_t>(i)] = static_cast<int>(taps.weight.size());
    int first = 0, count = 0;
    if (scale > 1.0) {
      // Source 10 onto 4 gives a scale of 2.5; output 1 spans 2.5..5.0, so pixels 2, 3 and 4 get
      // weights 0.2, 0.4 and 0.4, which sum to 1.
      double start = o * scale, end = (o + 1) * scale;
      first = std::min(static_cast<int>(start), source - 1);
      for (int s = first; s < end && s < source; ++s) {
        double cover = std::min<double>(end, s + 1) - std::max<double>(start, s);
        // Each weight is the covered fraction divided by scale, and a rounding-negative cover
        // counts as 0.
        taps.weight.push_back(static_cast<float>(std::max(0.0, cover) / scale));
        ++count;
      }
    } else {
      // Source 2 onto 4: output 1 has centre 0.25, giving weights 0.75 and 0.25 on pixels 0 and 1;
      // output 0 has centre -0.25, and both taps clamp to pixel 0.
      double centre = (o + 0.5) * scale - 0.5;
      int s0 = static_cast<int>(std::floor(centre));
      float f = static_cast<float>(centre - s0);
      int a = std::clamp(s0, 0, source - 1), b = std::clamp(s0 + 1, 0, source - 1);
      first = a;
      // At the edges clamping can make both taps the same pixel, so it is given weight 1.
      if (a == b) {
        taps.weight.push_back(1.f);
        count = 1;
      } else {
        taps.weight.push_back(1.f - f);
        taps.weight.push_back(f);
        count = 2;
      }
    }
    taps.first[static_cast<size_t>(i)] = first;
    taps.count[static_cast<size_t>(i)] = count;
    taps.widest = std::max(taps.widest, count);
  }
  return taps;
}

// A pixel as four floats: red, green, blue, alpha, premultiplied.
struct Px {
  float c[4];
};

// Channel values as floats, looked up rather than converted.
struct ByteFloats {
  // Indexed by channel bytes, so any index 0..255 is in range.
  float value[256];
  ByteFloats() {
    for (int i = 0; i < 256; ++i) value[i] = static_cast<float>(i);
  }
  float operator[](uint32_t i) const { return value[i]; }
};
const ByteFloats kByte;

// Separable resampling that streams the source row by row: each source row
// is turned into floats and resampled across once, kept only while output
// rows still need it. With `keyed`, pixels of the key colour are fully
// transparent and contribute nothing, so no key colour bleeds into edges.
template <typename Emit>
void Resample(const Image& source, bool keyed, uint32_t key_rgb, int full_width, int full_height,
              ScalePart part, Emit emit) {
  const int width = part.width, height = part.height;
  const Taps across = MakeTaps(source.width, full_width, part.x, width);
  const Taps down = MakeTaps(source.height, full_height, part.y, height);
  // One output row needs at most widest consecutive source rows, which map to distinct slots
  // modulo widest + 1; held tells whether a slot already has a row, so rows shared with the
  // previous output row are not resampled again.
  const int ring = down.widest + 1;
  std::vector<Px> rows(static_cast<size_t>(ring) * width);
  std::vector<int> held(static_cast<size_t>(ring), -1);
  std::vector<Px> line(static_cast<size_t>(source.width));
  std::vector<Px> out(static_cast<size_t>(width));

  auto row_of = [&](int s) -> const Px* {
    Px* slot = &rows[static_cast<size_t>(s % ring) * width];
    if (held[static_cast<size_t>(s % ring)] == s) return slot;
    held[static_cast<size_t>(s % ring)] = s;
    const uint32_t* in = source.pixels.data() + static_cast<size_t>(s) * source.width;
    for (int x = 0; x < source.width; ++x) {
      // The source pixel's top byte is ignored; only RGB is read.
      uint32_t p = in[x] & 0xFFFFFF;
      if (keyed && p == key_rgb) {
        // A keyed pixel becomes all zeros, so it adds neither colour nor alpha.
        line[static_cast<size_t>(x)] = Px{};
        continue;
      }
      line[static_cast<size_t>(x)] =
          Px{{kByte[p >> 16], kByte[p >> 8 & 0xFF], kByte[p & 0xFF], 255.f}};
    }
    for (int o = 0; o < width; ++o) {
      // Only the part's columns are computed from the full source row.
      const Px* src = &line[static_cast<size_t>(across.first[static_cast<size_t>(o)])];
      const float* w = &across.weight[static_cast<size_t>(across.offset[static_cast<size_t>(o)])];
      Px acc{};
      for (int t = 0; t < across.count[static_cast<size_t>(o)]; ++t)
        for (int k = 0; k < 4; ++k) acc.c[k] += src[t].c[k] * w[t];
      slot[o] = acc;
    }
    return slot;
  };

  for (int y = 0; y < height; ++y) {
    std::fill(out.begin(), out.end(), Px{});
    const int first = down.first[static_cast<size_t>(y)];
    const float* w = &down.weight[static_cast<size_t>(down.offset[static_cast<size_t>(y)])];
    for (int t = 0; t < down.count[static_cast<size_t>(y)]; ++t) {
      const Px* in = row_of(first + t);
      const float wt = w[t];
      for (int x = 0; x < width; ++x)
        for (int k = 0; k < 4; ++k) out[static_cast<size_t>(x)].c[k] += in[x].c[k] * wt;
    }
    // Each output row is handed over once all its source rows are summed.
    emit(y, out.data());
  }
}

uint32_t Clamp8(float v) {
  // Adding 0.5 before truncation rounds to the nearest value; the result is clamped to 0..255.
  return static_cast<uint32_t>(std::clamp(v + 0.5f, 0.f, 255.f));
}

}  // namespace

Image ScaleImageNearest(const Image& source, int width, int height, ScalePart part) {
  Image out;
  out.width = part.width;
  out.height = part.height;
  out.pixels.resize(static_cast<size_t>(part.width) * part.height);
  for (int y = 0; y < part.height; ++y) {
    // The product is taken in 64 bits and truncated: source 3 onto 6 sends output row 5 to 15 / 6
    // = 2.
    int sy = static_cast<int>(static_cast<int64_t>(part.y + y) * source.height / height);
    for (int x = 0; x < part.width; ++x) {
      int sx = static_cast<int>(static_cast<int64_t>(part.x + x) * source.width / width);
      out.pixels[static_cast<size_t>(y) * part.width + x] =
          source.pixels[static_cast<size_t>(sy) * source.width + sx];
    }
  }
  return out;
}

Image ScaleImageSmooth(const Image& source, int width, int height, ScalePart part) {
  Image out;
  out.width = part.width;
  out.height = part.height;
  out.pixels.resize(static_cast<size_t>(part.width) * part.height);
  Resample(source, false, 0, width, height, part, [&](int y, const Px* row) {
    uint32_t* o = out.pixels.data() + static_cast<size_t>(y) * part.width;
    for (int x = 0; x < part.width; ++x)
      o[x] = Clamp8(row[x].c[0]) << 16 | Clamp8(row[x].c[1]) << 8 | Clamp8(row[x].c[2]);
  });
  return out;
}

std::vector<uint32_t> ScaleKeyedPremultiplied(const Image& source, uint32_t key_rgb, int width,
                                              int height, bool smooth, ScalePart part) {
  std::vector<uint32_t> out(static_cast<size_t>(part.width) * part.height);
  if (!smooth) {
    Image nearest = ScaleImageNearest(source, width, height, part);
    for (size_t i = 0; i < out.size(); ++i) {
      uint32_t p = nearest.pixels[i] & 0xFFFFFF;
      // Key-coloured pixels become fully transparent zeros, and all others become opaque.
      out[i] = p == key_rgb ? 0u : (0xFF000000u | p);
    }
    return out;
  }
  Resample(source, true, key_rgb, width, height, part, [&](int y, const Px* row) {
    uint32_t* o = out.data() + static_cast<size_t>(y) * part.width;
    for (int x = 0; x < part.width; ++x) {
      uint32_t a = Clamp8(row[x].c[3]);
      // Each channel is capped at alpha so that rounding never breaks the premultiplied rule that
      // colour ≤ alpha.
      uint32_t r = std::min(a, Clamp8(row[x].c[0])), g = std::min(a, Clamp8(row[x].c[1])),
               b = std::min(a, Clamp8(row[x].c[2]));
      o[x] = a << 24 | r << 16 | g << 8 | b;
    }
  });
  return out;
}

Image ScaleImageNearest(const Image& source, int width, int height) {
  // The whole scaled image is one part starting at the origin.
  return ScaleImageNearest(source, width, height, {0, 0, width, height});
}

Image ScaleImageSmooth(const Image& source, int width, int height) {
  return ScaleImageSmooth(source, width, height, {0, 0, width, height});
}

std::vector<uint32_t> ScaleKeyedPremultiplied(const Image& source, uint32_t key_rgb, int width,
                                              int height, bool smooth) {
  return ScaleKeyedPremultiplied(source, key_rgb, width, height, smooth, {0, 0, width, height});
}

}  // namespace gs
