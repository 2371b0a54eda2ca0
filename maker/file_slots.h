// The window's file slots: a picture (card or centrepiece) with its
// thumbnail, and a sound with its length and a play button. Each shows
// "standard" until a file is chosen, takes a dropped file, can be reset, and
// shows the problems the checks find in its file.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtkmm.h>

namespace gs {

class FileSlot {
 public:
  using Changed = std::function<void()>;
  const std::string& path() const { return path_; }
  void SetPath(const std::string& path);  // empty: standard
  void SetProblems(const std::string& text);  // empty: none

 protected:
  FileSlot(Gtk::Window& window, const Glib::ustring& title, bool picture, Changed changed);
  virtual void Show() = 0;  // the path changed
  void Build(Gtk::Box& box, Gtk::Box& buttons);

  Gtk::Window& window_;
  Glib::ustring title_;
  bool picture_;
  std::string path_;
  Changed changed_;
  Gtk::Label name_, problem_;
  Gtk::Button choose_, reset_;
};

class PictureSlot : public FileSlot {
 public:
  // `standard` is the standard show's picture, shown dimmed until one is chosen.
  PictureSlot(Gtk::Window& window, const Glib::ustring& title, Glib::RefPtr<Gdk::Texture> standard,
              Changed changed);
  Gtk::Widget& widget() { return box_; }

 private:
  void Show() override;
  Gtk::Box box_{Gtk::Orientation::VERTICAL, 4};
  Gtk::Label title_label_;
  Gtk::Image thumbnail_;
  Glib::RefPtr<Gdk::Texture> standard_;
  Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 4};
};

class SoundSlot : public FileSlot {
 public:
  SoundSlot(Gtk::Window& window, const Glib::ustring& title, Changed changed);
  Gtk::Widget& widget() { return box_; }
  void SetLength(std::optional<double> seconds);
  void Stop();

 private:
  void Show() override;
  void PlayOrStop();
  Gtk::Box box_{Gtk::Orientation::VERTICAL, 2};
  Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label title_label_, length_;
  Gtk::Button play_;
  Glib::RefPtr<Gtk::MediaFile> media_;
};

}  // namespace gs
