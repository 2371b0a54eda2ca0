#include "media/text_fonts.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <set>

namespace gs {
namespace {

bool g_prepared = false;

// Desktop machines rarely have the designed face; map it to the Kai face
// Debian ships (or the one a packed greeting carries) before matching. A bold
// request met by a face without a bold style (the Kai face has none) is drawn
// emboldened, also where the system's own rules do not say so.
const char kRules[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <alias binding="strong">
    <family>楷体_GB2312</family>
    <prefer><family>AR PL UKai CN</family></prefer>
  </alias>
  <match target="font">
    <test name="weight" compare="less_eq"><const>medium</const></test>
    <test target="pattern" name="weight" compare="more_eq"><const>bold</const></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
    <edit name="weight" mode="assign"><const>bold</const></edit>
  </match>
</fontconfig>)";

// Characters that draw nothing of their own: controls, joiners, variation
// selectors, direction marks, tags.
bool Invisible(char32_t c) {
  const GUnicodeType type = g_unichar_type(c);
  return type == G_UNICODE_CONTROL || type == G_UNICODE_FORMAT ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || c == 0x200D ||
         g_unichar_isspace(c);
}

bool AnyFontHas(char32_t c) {
  FcConfig* config = FcConfigGetCurrent();
  for (FcSetName which : {FcSetSystem, FcSetApplication}) {
    FcFontSet* set = FcConfigGetFonts(config, which);
    if (!set) continue;
    for (int i = 0; i < set->nfont; ++i) {
      FcCharSet* charset = nullptr;
      if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch &&
          FcCharSetHasChar(charset, c))
        return true;
    }
  }
  return false;
}

}  // namespace

void PrepareFonts() {
  if (g_prepared) return;
  g_prepared = true;
  FcInit();
  FcConfig* config = FcConfigGetCurrent();
  FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kRules), FcTrue);
  // A rescan would build a new configuration without the carried fonts.
  FcConfigSetRescanInterval(config, 0);
}

Result<void> AddCarriedFont(const std::vector<uint8_t>& bytes) {
  PrepareFonts();
  // An anonymous file: fontconfig and FreeType open fonts by path, and
  // nothing is left on the disk when the process ends.
  const int fd = memfd_create("greeting-font", MFD_CLOEXEC);
  if (fd < 0) return Fail("no memory file for a carried font");
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      close(fd);
      return Fail("a carried font could not be stored");
    }
    done += static_cast<size_t>(n);
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  FcConfig* config = FcConfigGetCurrent();
  FcFontSet* before = FcConfigGetFonts(config, FcSetApplication);
  const int count_before = before ? before->nfont : 0;
  if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path))) {
    close(fd);
    return Fail("a carried font is not a font");
  }
  FcFontSet* after = FcConfigGetFonts(config, FcSetApplication);
  if (!after || after->nfont <= count_before) {
    close(fd);
    return Fail("a carried font is not a font");
  }
  return {};  // the descriptor stays open while the process runs
}

std::vector<char32_t> CharactersWithoutFont(const std::string& text) {
  PrepareFonts();
  std::vector<char32_t> missing;
  std::set<char32_t> seen;
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return missing;
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    const char32_t c = g_utf8_get_char(p);
    if (Invisible(c) || !seen.insert(c).second) continue;
    if (!AnyFontHas(c)) missing.push_back(c);
  }
  return missing;
}

std::string CodePointName(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

std::string FontPackageFor(char32_t c) {
  const GUnicodeScript script = g_unichar_get_script(c);
  if (script == G_UNICODE_SCRIPT_HAN || script == G_UNICODE_SCRIPT_HIRAGANA ||
      script == G_UNICODE_SCRIPT_KATAKANA || script == G_UNICODE_SCRIPT_HANGUL ||
      script == G_UNICODE_SCRIPT_BOPOMOFO)
    return "fonts-noto-cjk";
  if ((c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF)) return "fonts-noto-color-emoji";
  return "fonts-noto-core";
}

}  // namespace gs
