// A picture file as a texture for a slot's thumbnail, decoded by the
// program's own picture readers (what does not decode for the show shows
// nothing here either).
#pragma once

#include <string>

#include <gdkmm/texture.h>

namespace gs {

// Empty when the file cannot be read or does not decode.
Glib::RefPtr<Gdk::Texture> PictureThumbnail(const std::string& path);

// The standard show's own picture for a slot: card 0..3, or 4 for the
// centrepiece.
Glib::RefPtr<Gdk::Texture> StandardThumbnail(int slot);

}  // namespace gs
