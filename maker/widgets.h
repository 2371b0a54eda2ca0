// Small pieces the maker's window is made of: accessible names, the file
// chooser (the desktop's portal where there is one), and files dropped on a
// widget.
#pragma once

#include <functional>
#include <string>

#include <gtkmm.h>

namespace gs {

// The name a screen reader (and a test) knows the widget by.
void SetAccessibleName(Gtk::Widget& widget, const Glib::ustring& name);
// A label's text is its name; `name` becomes its description ("Song length").
void SetAccessibleName(Gtk::Label& label, const Glib::ustring& name);

enum class FileKind { kPicture, kSound, kGreeting, kPacked, kVideo };

// Shows the file chooser: to open a file of `kind`, or (save = true) to name
// a new one. `chosen` gets the local path; nothing when cancelled.
void ChooseFile(Gtk::Window& parent, const Glib::ustring& title, FileKind kind, bool save,
                const std::string& suggested_name, std::function<void(std::string)> chosen);

// Calls `dropped` with the local path of the first file dropped on `widget`
// (from a file manager: a list of files or a URI list).
void AcceptDroppedFiles(Gtk::Widget& widget, std::function<void(std::string)> dropped);

}  // namespace gs
