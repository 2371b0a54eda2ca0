// greeting-show-maker: makes a greeting for greeting-show in a window.
#include <gtkmm.h>

#include "maker/maker_window.h"

int main(int argc, char** argv) {
  auto app = Gtk::Application::create("org.greeting_show.GreetingShow.Maker",
                                      Gio::Application::Flags::HANDLES_OPEN);
  app->signal_activate().connect([app] {
    auto* window = new gs::MakerWindow();
    app->add_window(*window);
    window->signal_hide().connect([window] { delete window; });
    window->present();
  });
  app->signal_open().connect([app](const Gio::Application::type_vec_files& files, const Glib::ustring&) {
    for (const auto& file : files) {
      auto* window = new gs::MakerWindow();
      app->add_window(*window);
      window->signal_hide().connect([window] { delete window; });
      window->OpenFile(file->get_path());
      window->present();
    }
  });
  return app->run(argc, argv);
}
