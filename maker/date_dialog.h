// "Play on a date…": the day (a calendar, or typed as YYYY-MM-DD), the time
// of day and how many days a late login may still play it. The program that
// arms the greeting judges the date; the dialog only gathers it.
#pragma once

#include <functional>
#include <string>

#include <gtkmm.h>

namespace gs {

struct ChosenDate {
  std::string on;  // "YYYY-MM-DDTHH:MM", as --on takes it (the day as typed)
  int within_days = 7;
};

// Shows the dialog over `parent`; `chosen` is called once if the person
// confirms, not at all when they cancel.
void AskForDate(Gtk::Window& parent, std::function<void(ChosenDate)> chosen);

}  // namespace gs
