// greeting-show-maker: makes a greeting for greeting-show in a window.
#include <glib-unix.h>
#include <gtkmm.h>

#include "maker/maker_window.h"

int main(int argc, char** argv) {
  auto app = Gtk::Application::create("org.greeting_show.GreetingShow.Maker",
                                      Gio::Application::Flags::HANDLES_OPEN);
  app->signal_activate().connect([app] {
    auto* window = new gs::MakerWindow();
    app->add_window(*window);
    // Nothing else owns the window. This handler frees it once it is hidden, which with
    // hide-on-close includes closing it.
    window->signal_hide().connect([window] { delete window; });
    window->present();
  });
  // With HANDLES_OPEN, files named on the command line come here instead of activate: one window
  // per file, filled by OpenFile before it is shown.
  app->signal_open().connect([app](const Gio::Application::type_vec_files& files, const Glib::ustring&) {
    for (const auto& file : files) {
      auto* window = new gs::MakerWindow();
      app->add_window(*window);
      window->signal_hide().connect([window] { delete window; });
      window->OpenFile(file->get_path());
      window->present();
    }
  });
  // Ended from outside (a logout, a kill): the windows still remove their
  // temporary folders.
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        signal_number,
        [](gpointer data) {
          // Quitting makes run() return instead of the process dying, so the windows can still be
          // deleted below.
          static_cast<Gtk::Application*>(data)->quit();
          return G_SOURCE_REMOVE;
        },
        app.get());
  const int status = app->run(argc, argv);
  // Windows still open when run() returns are deleted here, so their destructors run.
  for (Gtk::Window* window : app->get_windows()) delete window;
  return status;
}
