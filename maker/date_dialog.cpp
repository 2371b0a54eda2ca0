/*
 * Builds and shows a modal dialog that gathers a day, a time of day and a number of days of grace,
 * and hands them to a callback as a ChosenDate. The calendar and a typed YYYY-MM-DD entry mirror
 * each other. The day's text goes into ChosenDate::on exactly as typed, joined to the spin
 * buttons' hour and minute. The dialog lives on the heap, and on any response it hides itself and
 * deletes itself on the next idle.
 */
#include "maker/date_dialog.h"

#include <cstdio>

#include "maker/widgets.h"

namespace gs {
namespace {

constexpr int kMaxDays = 365, kDefaultDays = 7;
constexpr int kDefaultHour = 9;  // a birthday morning

// Integer-only spin buttons with a step of 1 and a page of 10. Each one's accessible name is set,
// because its visible caption is a separate label.
Gtk::SpinButton& Spin(int low, int high, int value, const char* name, const char* tip) {
  auto* spin = Gtk::make_managed<Gtk::SpinButton>();
  spin->set_range(low, high);
  spin->set_increments(1, 10);
  spin->set_digits(0);
  spin->set_numeric(true);
  spin->set_value(value);
  spin->set_tooltip_text(tip);
  SetAccessibleName(*spin, name);
  return *spin;
}

// The label's mnemonic (the underlined letter in "_Day") moves focus to `control`.
Gtk::Label& Caption(const char* text, Gtk::Widget& control) {
  auto* label = Gtk::make_managed<Gtk::Label>(text, true);
  label->set_xalign(0);
  label->set_mnemonic_widget(control);
  return *label;
}

std::string DayText(const Glib::DateTime& day) { return day.format("%Y-%m-%d"); }

// The --on text for a typed day and a time of day: "2027-03-01T09:05".
std::string OnText(const std::string& day, int hour, int minute) {
  // "T%02d:%02d" takes 6 characters plus the terminator for hours 0–23 and minutes 0–59, the spin
  // buttons' ranges.
  char time[8];
  std::snprintf(time, sizeof time, "T%02d:%02d", hour, minute);
  return day + time;
}

}  // namespace

void AskForDate(Gtk::Window& parent, std::function<void(ChosenDate)> chosen) {
  auto* dialog = new Gtk::Dialog("Play on a date", parent, true, true);
  dialog->set_hide_on_close(true);
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_row_spacing(8);
  grid->set_column_spacing(12);
  grid->set_margin(18);

  auto* intro = Gtk::make_managed<Gtk::Label>(
      "The greeting plays by itself on this computer at that moment, or at the first "
      "login after it.");
  intro->set_wrap(true);
  intro->set_max_width_chars(44);
  intro->set_xalign(0);
  grid->attach(*intro, 0, 0, 2);

  const Glib::DateTime tomorrow = Glib::DateTime::create_now_local().add_days(1);
  auto* calendar = Gtk::make_managed<Gtk::Calendar>();
  calendar->select_day(tomorrow);
  SetAccessibleName(*calendar, "Date");
  grid->attach(*calendar, 0, 1, 2);

  auto* day = Gtk::make_managed<Gtk::Entry>();
  day->set_text(DayText(tomorrow));
  day->set_placeholder_text("YYYY-MM-DD");
  day->set_width_chars(12);
  day->set_tooltip_text("The day, as YYYY-MM-DD; choosing it in the calendar fills it in");
  SetAccessibleName(*day, "Day");
  // The calendar and the typed day follow each other.
  calendar->signal_day_selected().connect(
      [calendar, day] { day->set_text(DayText(calendar->get_date())); });
  // A typed day moves the calendar only when it reads back exactly as DayText writes it.
  // "2027-3-1" parses but formats as "2027-03-01", so it is left alone. Trailing text makes sscanf
  // return 4, not 3. Comparing with the calendar's own day stops the two handlers from setting
  // each other endlessly.
  day->signal_changed().connect([calendar, day] {
    int y = 0, m = 0, d = 0;
    char end = 0;
    const std::string text = day->get_text();
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &end) != 3) return;
    // The time of day has no effect here, since only the date part is compared and selected.
    const Glib::DateTime at = Glib::DateTime::create_local(y, m, d, 12, 0, 0);
    if (at && DayText(at) == text && DayText(calendar->get_date()) != text)
      calendar->select_day(at);
  });
  grid->attach(Caption("_Day", *day), 0, 2);
  grid->attach(*day, 1, 2);

  auto& hour = Spin(0, 23, kDefaultHour, "Hour", "The hour, 0 to 23, by this computer's clock");
  auto& minute = Spin(0, 59, 0, "Minute", "The minute");
  auto* time = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  time->append(hour);
  time->append(*Gtk::make_managed<Gtk::Label>(":"));
  time->append(minute);
  grid->attach(Caption("_Time", hour), 0, 3);
  grid->attach(*time, 1, 3);

  auto& within = Spin(1, kMaxDays, kDefaultDays, "Within days",
                      "If nobody is logged in then, it plays at the first login up to this "
                      "many days later; after that it is dropped");
  grid->attach(Caption("_Within days", within), 0, 4);
  grid->attach(within, 1, 4);

  dialog->get_content_area()->append(*grid);
  dialog->add_button("_Cancel", Gtk::ResponseType::CANCEL);
  auto* arm = dialog->add_button("_Arm", Gtk::ResponseType::ACCEPT);
  arm->add_css_class("suggested-action");
  arm->set_tooltip_text("Arm the greeting to play then");
  dialog->set_default_response(Gtk::ResponseType::ACCEPT);
  dialog->signal_response().connect([dialog, day, &hour, &minute, &within, chosen](int response) {
    // update() takes the value a person has typed but not yet confirmed. Without it, a typed hour
    // would be lost when they press Arm at once.
    for (Gtk::SpinButton* spin : {&hour, &minute, &within}) spin->update();  // typed, not yet taken
    ChosenDate date;
    date.on = OnText(day->get_text(), hour.get_value_as_int(), minute.get_value_as_int());
    date.within_days = within.get_value_as_int();
    dialog->hide();
    // The dialog is deleted on idle because this handler is still running inside its own signal.
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
    // Any response other than Arm, including closing the window, calls `chosen` not at all.
    if (response == Gtk::ResponseType::ACCEPT) chosen(date);
  });
  dialog->show();
}

}  // namespace gs
