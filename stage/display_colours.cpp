// The display's colour format. TrueColor displays get one table per channel
// (the channel's bits in the pixel and the value they show); palette displays
// get a 6x6x6 colour cube allocated once, so that drawing a picture never
// asks the server for a colour per pixel. The cube's corners are pure black
// and pure white, so those two are always exact.
#include "stage/display_colours.h"

#include <X11/Xlib.h>

#include <array>
#include <vector>

#include "stage/x_connection.h"

namespace gs {
namespace {

// Levels per channel are 0, 51, 102, 153, 204 and 255, since level r stands for r*255/5.
constexpr int kLevels = 6;  // per channel in the cube

struct Tables {
  uint64_t generation = 0;  // the connection the tables were made for
  bool rgb32 = false;
  // DisplayPixel ORs these bits into every pixel; rgb32 also requires them to be zero.
  unsigned long alpha = 0;  // bits that make a pixel of a transparent window opaque
  bool palette = false;
  std::array<unsigned long, 256> pixel_r{}, pixel_g{}, pixel_b{};
  std::array<uint8_t, 256> shown_r{}, shown_g{}, shown_b{};
  // The level is the nearest cube level: v=25 gives (125+127)/255 = 0, v=26 gives 257/255 = 1, and
  // v=128 gives 767/255 = 3.
  std::array<uint8_t, 256> level{};  // channel value to cube level
  std::array<unsigned long, kLevels * kLevels * kLevels> cube_pixel{};
  std::array<uint32_t, kLevels * kLevels * kLevels> cube_shown{};
};
// The only copy; Current rebuilds it in place whenever the connection generation changes.
Tables g_tables;

// Fills both per-channel tables for all 256 byte values, so later lookups need no arithmetic, only
// an index and an OR.
void MakeTrueColour(Visual* visual) {
  const PixelChannels channels = PixelChannels::Of(visual);
  const ChannelBits* bits[3] = {&channels.red, &channels.green, &channels.blue};
  std::array<unsigned long, 256>* pixels[3] = {&g_tables.pixel_r, &g_tables.pixel_g,
                                               &g_tables.pixel_b};
  std::array<uint8_t, 256>* shown[3] = {&g_tables.shown_r, &g_tables.shown_g, &g_tables.shown_b};
  for (int c = 0; c < 3; ++c) {
    for (uint32_t v = 0; v < 256; ++v) {
      (*pixels[c])[v] = bits[c]->Pixel(v);
      (*shown[c])[v] = static_cast<uint8_t>(bits[c]->Value((*pixels[c])[v]));
    }
  }
}

// Squared distance over 8-bit channels; the XColor's 16-bit channels are reduced by dropping their
// low byte.
uint32_t Distance(const XColor& a, uint32_t rgb) {
  int dr = (a.red >> 8) - static_cast<int>((rgb >> 16) & 0xFF);
  int dg = (a.green >> 8) - static_cast<int>((rgb >> 8) & 0xFF);
  int db = (a.blue >> 8) - static_cast<int>(rgb & 0xFF);
  return static_cast<uint32_t>(dr * dr + dg * dg + db * db);
}

void MakeCube(Visual* visual) {
  Display* display = x::Dpy();
  for (uint32_t v = 0; v < 256; ++v)
    g_tables.level[v] = static_cast<uint8_t>((v * (kLevels - 1) + 127) / 255);
  std::vector<XColor> palette;  // read only should an allocation fail
  for (int r = 0; r < kLevels; ++r)
    for (int g = 0; g < kLevels; ++g)
      for (int b = 0; b < kLevels; ++b) {
        // Red is the major index: (r*6+g)*6+b, so pure red at level 5 is entry 180 of 216.
        const size_t index = static_cast<size_t>((r * kLevels + g) * kLevels + b);
        const uint32_t rgb = static_cast<uint32_t>(r * 255 / (kLevels - 1)) << 16 |
                             static_cast<uint32_t>(g * 255 / (kLevels - 1)) << 8 |
                             static_cast<uint32_t>(b * 255 / (kLevels - 1));
        XColor colour{};
        // Multiplying by 257 widens a byte to 16 bits, so 0xFF becomes 0xFFFF.
        colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
        colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
        colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
        colour.flags = DoRed | DoGreen | DoBlue;
        if (!XAllocColor(display, x::DefaultColormapId(), &colour)) {
          // The palette is full: take the nearest colour it already has.
          if (palette.empty()) {
            // At least one entry, so palette[0] always exists for the nearest-colour search.
            palette.resize(static_cast<size_t>(std::max(1, visual->map_entries)));
            for (size_t i = 0; i < palette.size(); ++i) palette[i].pixel = i;
            XQueryColors(display, x::DefaultColormapId(), palette.data(),
                         static_cast<int>(palette.size()));
          }
          // Ties keep the earlier entry because the comparison is strict.
          const XColor* best = &palette[0];
          for (const XColor& entry : palette)
            if (Distance(entry, rgb) < Distance(*best, rgb)) best = &entry;
          colour = *best;
        }
        g_tables.cube_pixel[index] = colour.pixel;
        // Records the colour the server really gave, whether allocated or the nearest fallback, so
        // ShownColour reports it.
        g_tables.cube_shown[index] = static_cast<uint32_t>(colour.red >> 8) << 16 |
                                     static_cast<uint32_t>(colour.green >> 8) << 8 |
                                     static_cast<uint32_t>(colour.blue >> 8);
      }
}

const Tables& Current() {
  if (g_tables.generation == x::Generation()) return g_tables;
  // Reset first so tables from an earlier connection cannot survive into the new ones.
  g_tables = Tables{};
  g_tables.generation = x::Generation();
  Visual* visual = x::DefaultVisualPtr();
  g_tables.alpha = x::OpaqueAlphaBits();
  // Only then is a pixel identical to 0x00RRGGBB, which lets ToShownColours skip the image
  // entirely.
  g_tables.rgb32 = (x::Depth() == 24 || x::Depth() == 32) && visual->c_class == TrueColor &&
                   visual->red_mask == 0xFF0000 && visual->green_mask == 0x00FF00 &&
                   visual->blue_mask == 0x0000FF && g_tables.alpha == 0;
  // DirectColor is treated like TrueColor and gets the per-channel tables.
  g_tables.palette = visual->c_class != TrueColor && visual->c_class != DirectColor;
  if (g_tables.palette)
    MakeCube(visual);
  else
    MakeTrueColour(visual);
  return g_tables;
}

size_t CubeIndex(const Tables& t, uint32_t rgb) {
  return static_cast<size_t>((t.level[(rgb >> 16) & 0xFF] * kLevels + t.level[(rgb >> 8) & 0xFF]) *
                                 kLevels +
                             t.level[rgb & 0xFF]);
}

}  // namespace

ChannelBits ChannelBits::Of(unsigned long mask) {
  ChannelBits bits;
  if (!mask) return bits;
  while (!((mask >> bits.shift) & 1)) ++bits.shift;
  bits.max = mask >> bits.shift;
  return bits;
}

unsigned long ChannelBits::Pixel(uint32_t value8) const {
  // Rounds to the nearest value: for mask 0xF800 (shift 11, max 31), 255 gives (7905+127)/255 =
  // 31, i.e. 0xF800, and 128 gives 16.
  return max ? ((value8 * max + 127) / 255) << shift : 0;
}

uint32_t ChannelBits::Value(unsigned long pixel) const {
  if (!max) return 0;
  const unsigned long q = (pixel >> shift) & max;
  // Scales back with rounding: q=16 with max 31 gives (4080+15)/31 = 132, so 128 is shown as 132.
  return static_cast<uint32_t>((q * 255 + max / 2) / max);
}

PixelChannels PixelChannels::Of(const Visual* visual) {
  return {ChannelBits::Of(visual->red_mask), ChannelBits::Of(visual->green_mask),
          ChannelBits::Of(visual->blue_mask)};
}

unsigned long PixelChannels::Pixel(uint32_t rgb) const {
  return red.Pixel((rgb >> 16) & 0xFF) | green.Pixel((rgb >> 8) & 0xFF) | blue.Pixel(rgb & 0xFF);
}

uint32_t PixelChannels::Rgb(unsigned long pixel) const {
  return red.Value(pixel) << 16 | green.Value(pixel) << 8 | blue.Value(pixel);
}

bool DisplayIsRgb32() {
  return Current().rgb32;
}

unsigned long DisplayPixel(uint32_t rgb) {
  const Tables& t = Current();
  if (t.palette) return t.cube_pixel[CubeIndex(t, rgb)];
  return t.pixel_r[(rgb >> 16) & 0xFF] | t.pixel_g[(rgb >> 8) & 0xFF] | t.pixel_b[rgb & 0xFF] |
         t.alpha;
}

bool DisplayIsArgb32() {
  return Current().alpha != 0;
}

uint32_t ShownColour(uint32_t rgb) {
  const Tables& t = Current();
  // With alpha bits every colour is shown as given, so only the top byte is cleared.
  if (t.rgb32 || t.alpha) return rgb & 0xFFFFFF;
  if (t.palette) return t.cube_shown[CubeIndex(t, rgb)];
  return static_cast<uint32_t>(t.shown_r[(rgb >> 16) & 0xFF]) << 16 |
         static_cast<uint32_t>(t.shown_g[(rgb >> 8) & 0xFF]) << 8 | t.shown_b[rgb & 0xFF];
}

void ToShownColours(Image& image) {
  // With alpha bits the image is not skipped; each pixel loses its top byte through ShownColour.
  if (Current().rgb32) return;
  for (uint32_t& pixel : image.pixels) pixel = ShownColour(pixel);
}

}  // namespace gs
