// clang-format off
#include <gtest/gtest.h>  // before any X11 header: Xlib's None clashes with it
// clang-format on

#include "tests/canvas/canvas_env.h"

#include <X11/Xutil.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "media/assets.h"
#include "media/picture_registry.h"
#include "media/picture_render.h"
#include "show/main_window.h"
#include "stage/canvas.h"
#include "stage/canvas_draw.h"
#include "stage/capture.h"
#include "stage/controls.h"
#include "stage/event_loop.h"
#include "stage/program_end.h"
#include "stage/properties.h"
#include "stage/screen_metrics.h"
#include "stage/window_loader.h"
#include "stage/x_connection.h"
#include "tests/support/virtual_desktop.h"
#include "tests/support/x_probe.h"

namespace gs::test {
namespace {

// This state is shared by the whole executable. The environment and the created event fill it, and
// tests read it through World().
CanvasWorld g_world;

// This mixes a pixel's coordinates and a seed into 32 bits. The patterns then mask the result per
// channel, so equal inputs always give the same colour.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// These four helpers write and read little-endian 16- and 32-bit values, which is the byte order
// of the BMP header fields.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get16(const uint8_t* p) {
  return p[0] | p[1] << 8;
}
uint32_t Get32(const uint8_t* p) {
  // The top byte is widened to uint32_t before the 24-bit shift, so the shift is not done on a
  // signed int.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool Viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  // This is false when the attribute query fails, as well as when the window is unmapped or has an
  // unmapped ancestor.
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// The child of the root that holds the window (the window manager's frame).
Window FrameOf(Display* display, Window window) {
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return window;
    if (children) XFree(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
}

void PlaceOf(Display* display, Window window, int& x, int& y, int& w, int& h) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  Window child = 0;
  // This translates the outer corner, one border width up and left of the inside, into root
  // coordinates. The size includes both borders, so a width of 300 with a border of 1 gives 302.
  XTranslateCoordinates(display, window, DefaultRootWindow(display), -attributes.border_width,
                        -attributes.border_width, &x, &y, &child);
  w = attributes.width + 2 * attributes.border_width;
  h = attributes.height + 2 * attributes.border_width;
}

// A managed window of another program, striped so that its orientation shows.
bool OpenForeignWindow() {
  Display* display = g_world.probe;
  Window root = DefaultRootWindow(display);
  const int w = 300, h = 200;
  Pixmap stripes = XCreatePixmap(display, root, w, h, DefaultDepth(display, 0));
  GC gc = XCreateGC(display, stripes, 0, nullptr);
  const unsigned long colours[] = {0xC03020, 0x20A040, 0x2040C0, 0xE0C020};
  for (int band = 0; band < 4; ++band) {
    XSetForeground(display, gc, colours[band]);
    XFillRectangle(display, stripes, gc, 0, band * h / 4, w, h / 4);
  }
  XFreeGC(display, gc);
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = stripes;
  Window window = XCreateWindow(display, root, 1300, 200, w, h, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWBackPixmap, &attributes);
  // The pixmap can be freed here, because X keeps a window's background pixmap alive for as long
  // as the window uses it.
  XFreePixmap(display, stripes);
  XSizeHints hints{};
  // The user-position and user-size hints ask the window manager to keep the requested place.
  hints.flags = USPosition | USSize;
  hints.x = 1300;
  hints.y = 200;
  hints.width = w;
  hints.height = h;
  XSetWMNormalHints(display, window, &hints);
  XStoreName(display, window, "another program");
  XMapWindow(display, window);
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    XSync(display, False);
    if (Viewable(display, window) && FrameOf(display, window) != window &&
        !ReadCardinals(display, window, "_NET_FRAME_EXTENTS").empty())
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Let the window manager finish drawing the decoration.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  XSync(display, False);
  g_world.foreign = window;
  PlaceOf(display, window, g_world.foreign_x, g_world.foreign_y, g_world.foreign_w,
          g_world.foreign_h);
  PlaceOf(display, FrameOf(display, window), g_world.frame_x, g_world.frame_y, g_world.frame_w,
          g_world.frame_h);
  // Returns false if the window never became viewable. The timed wait above does not fail on its
  // own.
  return Viewable(display, window);
}

// The created event: what the show does before its window is visible.
void OnCreated() {
  // The window's visibility is recorded before anything else. A test can then check that the
  // created event ran before the window was mapped.
  Control* window = FindControl(kMainWindow.control_id);
  g_world.window_mapped_in_created = window && window->xwin && Viewable(x::Dpy(), window->xwin);
  MoveControl(kMainWindow, 0, 0, kScreenW, kScreenH);
  MoveControl(kCanvas, 0, 0, kScreenW, kScreenH);
  g_world.created_background = LightPattern(kScreenW, kScreenH, 1);
  OwnedByteBlock bmp = MakeBmp(g_world.created_background);
  WriteProperty(kCanvas, Setting::kBackgroundPicture, bmp.get());
  ClearCanvas(kCanvas);
  DrawPicture(kCanvas, Handle(assets::flower_01), 500, 300, {}, {}, kWhiteKey);
  // The capture records the screen while the window is still hidden.
  g_world.capture_in_created = CaptureScreen();
}

class CanvasEnvironment : public ::testing::Environment {
 public:
  // The order matters. The desktop must exist before the probe connects. The foreign window and
  // the desktop snapshot must come before the program loads, so the snapshot holds no program
  // window. The created handler is bound before LoadWindow fires it.
  void SetUp() override {
    DesktopOptions options;
    options.sound_server = false;
    desktop_ = std::make_unique<VirtualDesktop>(options);
    ASSERT_TRUE(desktop_->ok()) << desktop_->error();
    probe_ = std::make_unique<XConnection>(nullptr);
    g_world.probe = probe_->get();
    ASSERT_NE(g_world.probe, nullptr);
    ASSERT_TRUE(OpenForeignWindow());
    g_world.desktop_before_load = ReadRootPixels(g_world.probe, 0, 0, kScreenW, kScreenH);
    ASSERT_TRUE(FrameworkInit());
    HandlerTable handlers;
    handlers.Bind(kOnMainWindowCreated, OnCreated);
    LoadWindow(MainWindowDesign(), handlers);
    Settle();
  }
  // This releases the stage first, then the probe connection, then the desktop, which is the
  // reverse of the order SetUp built them in.
  void TearDown() override {
    ReleaseStage();
    probe_.reset();
    desktop_.reset();
  }

 private:
  std::unique_ptr<VirtualDesktop> desktop_;
  std::unique_ptr<XConnection> probe_;
};

}  // namespace

const CanvasWorld& World() {
  return g_world;
}

std::vector<uint32_t> ReadScreen(int x, int y, int width, int height) {
  // The sync is done on the program's own connection, so its drawing has been processed before the
  // probe connection reads the root pixels.
  XSync(x::Dpy(), False);
  return ReadRootPixels(g_world.probe, x, y, width, height);
}

void Settle() {
  // Each sync can make the server send new events, such as exposures, so a few rounds of
  // processing and syncing follow each other.
  for (int i = 0; i < 3; ++i) {
    ProcessEvents();
    XSync(x::Dpy(), False);
  }
  ProcessEvents();
  XSync(x::Dpy(), False);
}

Image DarkPattern(int width, int height, uint32_t seed) {
  return MakeImage(width, height, [seed](int x, int y) {
    // Masking each channel with 0x3F keeps it below 0x40.
    return Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed) & 0x3F3F3Fu;
  });
}

Image LightPattern(int width, int height, uint32_t seed) {
  return MakeImage(width, height, [seed](int x, int y) {
    uint32_t c =
        0xC0C0C0u | (Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed) & 0x3F3F3Fu);
    return c == 0xFFFFFFu ? 0xFFFFFEu : c;
  });
}

OwnedByteBlock MakeBmp(const Image& image) {
  // Each row holds 3 bytes per pixel, rounded up to a multiple of 4. For a width of 147, that is
  // 441 rounded up to 444.
  const int64_t stride = (static_cast<int64_t>(image.width) * 3 + 3) / 4 * 4;
  const int64_t size = 54 + stride * image.height;
  OwnedByteBlock block = MakeByteBlock(size);
  uint8_t* b = block->bytes();
  std::memset(b, 0, static_cast<size_t>(size));
  b[0] = 'B';
  b[1] = 'M';
  Put32(b + 2, static_cast<uint32_t>(size));
  // This writes a 54-byte header: a 14-byte file header and a 40-byte info header, with 1 plane,
  // 24 bits per pixel, and compression and colour counts left at zero by the memset.
  Put32(b + 10, 54);
  Put32(b + 14, 40);
  Put32(b + 18, static_cast<uint32_t>(image.width));
  Put32(b + 22, static_cast<uint32_t>(image.height));
  Put16(b + 26, 1);
  Put16(b + 28, 24);
  Put32(b + 34, static_cast<uint32_t>(stride * image.height));
  for (int y = 0; y < image.height; ++y) {
    // Rows are stored bottom-up, so image row y goes to file row height - 1 - y. Within a row,
    // pixels are stored as blue, green, red.
    uint8_t* row = b + 54 + stride * (image.height - 1 - y);
    for (int x = 0; x < image.width; ++x) {
      uint32_t p = image.pixels[static_cast<size_t>(y) * image.width + x];
      row[x * 3] = static_cast<uint8_t>(p);
      row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(p >> 16);
    }
  }
  return block;
}

BmpFile ReadBmp(const ByteBlock* block) {
  BmpFile bmp;
  // A null block, or one shorter than both headers together, is rejected before any byte is read.
  if (!block || block->length < 54) {
    bmp.error = "shorter than the headers";
    return bmp;
  }
  const uint8_t* b = block->bytes();
  if (b[0] != 'B' || b[1] != 'M') {
    bmp.error = "no BM signature";
    return bmp;
  }
  bmp.file_size = Get32(b + 2);
  bmp.pixel_offset = Get32(b + 10);
  bmp.header_size = Get32(b + 14);
  bmp.width = static_cast<int32_t>(Get32(b + 18));
  bmp.height = static_cast<int32_t>(Get32(b + 22));
  bmp.planes = static_cast<uint16_t>(Get16(b + 26));
  bmp.bits = static_cast<uint16_t>(Get16(b + 28));
  bmp.compression = Get32(b + 30);
  bmp.image_size = Get32(b + 34);
  // Reserved words at offsets 6 and 8, the resolution fields at 38 and 42, and the colour counts
  // at 46 and 50 must all be zero. Compression and header size are only recorded.
  if (Get16(b + 6) || Get16(b + 8) || Get32(b + 38) || Get32(b + 42) || Get32(b + 46) ||
      Get32(b + 50)) {
    bmp.error = "reserved, resolution or colour-count fields are not 0";
    return bmp;
  }
  // A negative height marks a top-down file in BMP, and this check rejects it.
  if (bmp.bits != 24 || bmp.width <= 0 || bmp.height <= 0) {
    bmp.error = "not a bottom-up 24-bit picture";
    return bmp;
  }
  // For 24 bits this gives the same padded stride as MakeBmp. For a width of 147, (3528 + 31) / 32
  // * 4 is 444.
  bmp.stride = (24 * static_cast<int64_t>(bmp.width) + 31) / 32 * 4;
  // The sum is done in 64 bits, so large headers cannot wrap before being compared with the block
  // length.
  if (bmp.pixel_offset + bmp.stride * bmp.height > static_cast<int64_t>(block->length)) {
    bmp.error = "pixel rows run past the end";
    return bmp;
  }
  bmp.pixels.resize(static_cast<size_t>(bmp.width) * bmp.height);
  for (int y = 0; y < bmp.height; ++y) {
    // Rows are read bottom-up and each pixel is rebuilt as 0x00RRGGBB.
    const uint8_t* row = b + bmp.pixel_offset + bmp.stride * (bmp.height - 1 - y);
    for (int x = 0; x < bmp.width; ++x)
      bmp.pixels[static_cast<size_t>(y) * bmp.width + x] =
          static_cast<uint32_t>(row[x * 3 + 2]) << 16 | row[x * 3 + 1] << 8 | row[x * 3];
  }
  bmp.ok = true;
  return bmp;
}

void ShowCanvas(const Image& background, int left, int top, int width, int height) {
  MoveControl(kCanvas, left, top, width, height);
  OwnedByteBlock bmp = MakeBmp(background);
  WriteProperty(kCanvas, Setting::kBackgroundPicture, bmp.get());
  ClearCanvas(kCanvas);
  Settle();
}

// Handles are cached by the asset's address for the whole run. A zero handle counts as not loaded,
// so a failed load is tried again on the next call.
PictureHandle Handle(const ByteBlock& asset) {
  static std::map<const ByteBlock*, PictureHandle> handles;
  PictureHandle& handle = handles[&asset];
  if (!handle) handle = LoadPicture(&asset);
  return handle;
}

Image Rendered(const ByteBlock& asset) {
  std::unique_ptr<Picture> picture = DecodePictureBytes(asset.bytes(), asset.length);
  // The picture is rendered over white. A picture that cannot be decoded gives an empty Image.
  return picture ? RenderPicture(*picture, 0x00FFFFFF) : Image{};
}

std::string SavePng(const std::string& name, const std::vector<uint32_t>& pixels, int width,
                    int height) {
  std::string dir = GS_ARTIFACT_DIR;
  // The parent directory is created first, then the directory itself. Failures are ignored, so
  // directories that already exist are fine.
  mkdir(dir.substr(0, dir.rfind('/')).c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/" + name + ".png";
  // Returns an empty string if the PNG could not be written.
  return WritePng(path, pixels, width, height) ? path : std::string();
}

std::vector<uint32_t> Crop(const std::vector<uint32_t>& pixels, int width, int x, int y, int w,
                           int h) {
  std::vector<uint32_t> out;
  out.reserve(static_cast<size_t>(w) * h);
  // This copies h rows of w pixels, starting at (x, y). The rectangle must lie inside the block,
  // because the copy does no bounds checks.
  for (int row = y; row < y + h; ++row)
    out.insert(out.end(), pixels.begin() + static_cast<ptrdiff_t>(row) * width + x,
               pixels.begin() + static_cast<ptrdiff_t>(row) * width + x + w);
  return out;
}

}  // namespace gs::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new gs::test::CanvasEnvironment);
  return RUN_ALL_TESTS();
}
