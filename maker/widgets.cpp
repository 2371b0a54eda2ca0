/*
 * Helpers the maker's window uses for accessibility, file choosing and drag and drop. ChooseFile
 * builds a native file chooser with a filter from FilterFor and keeps it alive until it answers.
 * AcceptDroppedFiles attaches a drop target that turns a dropped file into a local path. Both hand
 * the path over through a callback, and ChooseFile never calls it with an empty path.
 */
#include "maker/widgets.h"

#include <memory>

namespace gs {

void SetAccessibleName(Gtk::Widget& widget, const Glib::ustring& name) {
  // The trailing -1 ends the property list that gtk_accessible_update_property takes.
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 name.c_str(), -1);
}

void SetAccessibleName(Gtk::Label& label, const Glib::ustring& name) {
  // A label is read by its text; what it is about goes in its description.
  gtk_accessible_update_property(GTK_ACCESSIBLE(label.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                 name.c_str(), -1);
}

namespace {

Glib::RefPtr<Gtk::FileFilter> FilterFor(FileKind kind) {
  auto filter = Gtk::FileFilter::create();
  std::vector<const char*> suffixes;
  switch (kind) {
    case FileKind::kPicture:
      filter->set_name("Pictures (GIF, BMP, PNG, JPEG, PCX, ICO)");
      suffixes = {"gif", "bmp", "png", "jpg", "jpeg", "pcx", "ico", "cur"};
      break;
    case FileKind::kSound:
      filter->set_name("Sounds (WAV, MIDI, FLAC, Ogg Vorbis, MP3)");
      suffixes = {"wav", "mid", "midi", "flac", "ogg", "oga", "mp3"};
      break;
    case FileKind::kGreeting:
      filter->set_name("Greetings (.toml)");
      suffixes = {"toml"};
      break;
    case FileKind::kVideo:
      filter->set_name("Videos");
      suffixes = {"mp4", "webm", "mkv"};
      break;
    // No filter at all, so ChooseFile adds neither this nor the All files filter and the chooser
    // shows every file.
    case FileKind::kPacked:
      return {};
  }
  for (const char* suffix : suffixes) filter->add_suffix(suffix);
  return filter;
}

}  // namespace

void ChooseFile(Gtk::Window& parent, const Glib::ustring& title, FileKind kind, bool save,
                const std::string& suggested_name, std::function<void(std::string)> chosen) {
  auto dialog = Gtk::FileChooserNative::create(
      title, parent, save ? Gtk::FileChooser::Action::SAVE : Gtk::FileChooser::Action::OPEN,
      save ? "_Save" : "_Open", "_Cancel");
  dialog->set_modal(true);
  if (auto filter = FilterFor(kind)) {
    dialog->add_filter(filter);
    auto all = Gtk::FileFilter::create();
    all->set_name("All files");
    all->add_pattern("*");
    dialog->add_filter(all);
  }
  // A suggested name is set only when saving; an open dialog ignores it.
  if (save && !suggested_name.empty()) dialog->set_current_name(suggested_name);
  // The dialog lives until it has answered.
  auto keep = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(dialog);
  dialog->signal_response().connect([keep, chosen](int response) {
    Glib::RefPtr<Gtk::FileChooserNative> d = *keep;
    std::string path;
    if (response == Gtk::ResponseType::ACCEPT) {
      // get_path is empty for a file with no local path, so such a choice is treated like a
      // cancel.
      if (auto file = d->get_file()) path = file->get_path();
    }
    d->hide();
    // Dropping the shared reference breaks the loop from dialog to handler to keep and back; the
    // local d holds the dialog until the handler returns.
    keep->reset();
    if (!path.empty()) chosen(path);
  });
  dialog->show();
}

void AcceptDroppedFiles(Gtk::Widget& widget, std::function<void(std::string)> dropped) {
  auto target = Gtk::DropTarget::create(G_TYPE_INVALID, Gdk::DragAction::COPY);
  // Accepts either a list of files or a single file; the type given to create is replaced here.
  target->set_gtypes({GDK_TYPE_FILE_LIST, G_TYPE_FILE});
  target->signal_drop().connect(
      [dropped](const Glib::ValueBase& value, double, double) {
        const GValue* v = value.gobj();
        GFile* file = nullptr;
        if (G_VALUE_HOLDS(v, GDK_TYPE_FILE_LIST)) {
          GSList* files = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(v)));
          // Only the first file of a multi-file drop is used.
          if (files) file = G_FILE(files->data);
          std::string path;
          if (file) {
            char* p = g_file_get_path(file);
            if (p) path = p;
            g_free(p);
          }
          // Frees the list itself only; the GFile objects belong to the file list.
          g_slist_free(files);
          // Returning false refuses the drop, so a file with no local path is not accepted.
          if (path.empty()) return false;
          dropped(path);
          return true;
        }
        if (G_VALUE_HOLDS(v, G_TYPE_FILE)) {
          char* p = g_file_get_path(G_FILE(g_value_get_object(v)));
          if (!p) return false;
          std::string path = p;
          g_free(p);
          dropped(path);
          return true;
        }
        return false;
      },
      false);
  widget.add_controller(target);
}

}  // namespace gs
