/*
 * Builds the window's per-file controls. FileSlot holds the chosen path, a name label, a problem
 * label and the Choose and Reset buttons. Choosing, resetting or dropping a file all go through
 * SetPath and then the Changed callback. SetPath calls the virtual Show, which PictureSlot uses to
 * show a thumbnail (or the standard picture, dimmed) and SoundSlot uses to stop playback and clear
 * the length. Each subclass builds its own layout and then calls Build and SetPath({}) from its
 * own constructor.
 */
#include "maker/file_slots.h"

#include <cstdio>
#include <filesystem>

#include "maker/thumbnail.h"
#include "maker/widgets.h"

namespace gs {

// The handlers capture `this`, so the slot must outlive its buttons' signals.
FileSlot::FileSlot(Gtk::Window& window, const Glib::ustring& title, bool picture, Changed changed)
    : window_(window), title_(title), picture_(picture), changed_(std::move(changed)) {
  name_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  name_.set_max_width_chars(14);
  SetAccessibleName(name_, title + " file");
  problem_.add_css_class("error");
  problem_.set_wrap(true);
  problem_.set_max_width_chars(14);
  problem_.set_xalign(0);
  problem_.set_visible(false);
  SetAccessibleName(problem_, title + " problem");
  choose_.set_label("Choose…");
  choose_.set_tooltip_text("Choose a file for " + title);
  SetAccessibleName(choose_, "Choose " + title);
  reset_.set_icon_name("edit-undo-symbolic");
  reset_.set_tooltip_text("Use the standard " + title.lowercase());
  SetAccessibleName(reset_, "Reset " + title);
  choose_.signal_clicked().connect([this] {
    ChooseFile(window_, "Choose " + title_, picture_ ? FileKind::kPicture : FileKind::kSound,
               false, {}, [this](std::string path) {
                 SetPath(path);
                 changed_();
               });
  });
  reset_.signal_clicked().connect([this] {
    SetPath({});
    changed_();
  });
}

void FileSlot::Build(Gtk::Box& box, Gtk::Box& buttons) {
  buttons.append(choose_);
  buttons.append(reset_);
  // Dropping a file on any part of the slot's box acts like choosing it.
  AcceptDroppedFiles(box, [this](std::string path) {
    SetPath(path);
    changed_();
  });
}

void FileSlot::SetPath(const std::string& path) {
  path_ = path;
  name_.set_text(path.empty() ? "standard" : std::filesystem::path(path).filename().string());
  name_.set_tooltip_text(path.empty() ? "The standard show's own" : path);
  reset_.set_sensitive(!path.empty());
  // Going back to the standard file clears any problem shown for the old one. Problems for a
  // chosen file are left for the next check to replace.
  if (path.empty()) SetProblems({});
  Show();
}

void FileSlot::SetProblems(const std::string& text) {
  problem_.set_text(text);
  problem_.set_visible(!text.empty());
}

PictureSlot::PictureSlot(Gtk::Window& window, const Glib::ustring& title,
                         Glib::RefPtr<Gdk::Texture> standard, Changed changed)
    : FileSlot(window, title, true, std::move(changed)), standard_(std::move(standard)) {
  title_label_.set_markup("<b>" + Glib::Markup::escape_text(title) + "</b>");
  thumbnail_.set_pixel_size(96);  // every slot as tall, the picture's shape kept
  thumbnail_.add_css_class("frame");
  SetAccessibleName(thumbnail_, title + " picture");

  box_.set_valign(Gtk::Align::START);
  box_.append(title_label_);
  box_.append(thumbnail_);
  box_.append(name_);
  buttons_.set_halign(Gtk::Align::CENTER);
  box_.append(buttons_);
  box_.append(problem_);
  SetAccessibleName(box_, title);
  Build(box_, buttons_);
  // SetPath is called here, not in FileSlot's constructor, because only once PictureSlot is fully
  // built does the virtual Show reach PictureSlot::Show.
  SetPath({});
}

void PictureSlot::Show() {
  // The standard picture is shown at reduced opacity to set it apart from a chosen one. If no
  // texture is available, the image is cleared.
  thumbnail_.set_opacity(path_.empty() ? 0.45 : 1.0);
  const Glib::RefPtr<Gdk::Texture> texture = path_.empty() ? standard_ : PictureThumbnail(path_);
  if (texture)
    thumbnail_.set(texture);
  else
    thumbnail_.clear();
}

SoundSlot::SoundSlot(Gtk::Window& window, const Glib::ustring& title, Changed changed)
    : FileSlot(window, title, false, std::move(changed)) {
  title_label_.set_markup("<b>" + Glib::Markup::escape_text(title) + "</b>");
  title_label_.set_size_request(90, -1);
  title_label_.set_xalign(0);
  name_.set_hexpand(true);
  name_.set_xalign(0);
  SetAccessibleName(length_, title + " length");
  play_.set_icon_name("media-playback-start-symbolic");
  play_.set_tooltip_text("Listen to the " + title.lowercase());
  SetAccessibleName(play_, "Play " + title);
  play_.signal_clicked().connect(sigc::mem_fun(*this, &SoundSlot::PlayOrStop));
  row_.append(title_label_);
  row_.append(name_);
  row_.append(length_);
  row_.append(play_);
  box_.append(row_);
  box_.append(problem_);
  SetAccessibleName(box_, title);
  Build(box_, row_);
  SetPath({});
}

void SoundSlot::SetLength(std::optional<double> seconds) {
  if (!seconds) {
    // Unknown length: empty for the standard sound, and an en dash when a chosen file has no known
    // length yet.
    length_.set_text(path_.empty() ? "" : "–");
    return;
  }
  // Rounds to whole seconds. For example, 125.6 s gives 126, shown as "2:06".
  const int whole = static_cast<int>(*seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
  length_.set_text(text);
}

void SoundSlot::Stop() {
  if (media_) media_->pause();
  media_.reset();
  play_.set_icon_name("media-playback-start-symbolic");
  SetAccessibleName(play_, "Play " + title_);
}

// The same button plays and stops. While a file is playing, media_ is set.
void SoundSlot::PlayOrStop() {
  if (media_) {
    Stop();
    return;
  }
  if (path_.empty()) return;  // the standard sounds are the show's own
  media_ = Gtk::MediaFile::create_for_filename(path_);
  media_->property_ended().signal_changed().connect([this] {
    if (media_ && media_->get_ended()) Stop();
  });
  media_->property_error().signal_changed().connect([this] {
    const GError* error = media_ ? gtk_media_stream_get_error(GTK_MEDIA_STREAM(media_->gobj())) : nullptr;
    if (!error) return;
    // The message is copied before Stop, because Stop releases the media stream that owns the
    // error.
    const std::string why = error->message;
    Stop();
    SetProblems("It cannot be played here: " + why);
  });
  media_->play();
  play_.set_icon_name("media-playback-stop-symbolic");
  SetAccessibleName(play_, "Stop " + title_);
}

void SoundSlot::Show() {
  // A new path stops the old sound, and its length stays unknown until the next check sets it
  // through SetLength.
  Stop();
  play_.set_sensitive(!path_.empty());
  SetLength(std::nullopt);
}

}  // namespace gs
