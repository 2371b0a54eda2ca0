/*
 * Builds and drives the greeting maker's window. Each input reports to Edited, which marks the
 * draft dirty and schedules StartCheck 250 ms after the last edit. StartCheck runs CheckDraft on a
 * worker thread, and the result comes back under check_mutex_ through check_done_ to CheckFinished
 * and ShowProblems, which spread the problems onto the fields. Draft reads the widgets into a
 * GreetingDraft, and ShowDraft writes one back while filling_ mutes Edited. Saving and opening go
 * through these two. Preview, full-screen play, packing, recording and arming write the draft into
 * the temporary folder and run greeting-show as a child job, whose end callback reports the
 * outcome.
 */
#include "maker/maker_window.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "maker/date_dialog.h"
#include "maker/save.h"
#include "maker/show_program.h"
#include "maker/thumbnail.h"
#include "greeting/toml.h"
#include "maker/widgets.h"

namespace gs {
namespace {

// The preview's size: small enough to make quickly, 16:9 like most screens.
constexpr int kPreviewWidth = 480, kPreviewHeight = 270;

// One choice in the record dialog: the drop-down label and the width and height passed as --size.
struct VideoSize {
  const char* label;
  int width, height;
};
// The record dialog lists these in this order and indexes back by the selected position. The
// response handler clamps that index to 2, so a fourth entry also needs that bound raised.
const VideoSize kVideoSizes[] = {
    {"1280 × 720", 1280, 720}, {"1920 × 1080", 1920, 1080}, {"1080 × 1920 (upright)", 1080, 1920}};
// The formats the recorder writes, by file name ending.
const char* const kVideoFormats[] = {"mp4", "webm", "mkv"};

// The text is placed inside Pango markup as it is, so it must already be valid markup. Every
// caller here passes a fixed word.
Gtk::Label& Heading(const char* text) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_markup(std::string("<span size='large' weight='bold'>") + text + "</span>");
  label->set_xalign(0);
  label->add_css_class("heading");
  return *label;
}

// The label starts hidden. ShowText reveals it only once there is problem text for it.
void ErrorLabel(Gtk::Label& label, const Glib::ustring& name) {
  label.add_css_class("error");
  label.set_wrap(true);
  label.set_xalign(0);
  label.set_visible(false);
  SetAccessibleName(label, name);
}

// An empty text hides the label, so a field with no problems takes no room on the page.
void ShowText(Gtk::Label& label, const std::string& text) {
  label.set_text(text);
  label.set_visible(!text.empty());
}

// The caption expands and pushes the control to the right. It is the control's mnemonic target,
// but an underline in the caption acts only once use_underline is switched on, as BuildMessage
// does for the colour row.
Gtk::Box& Row(const char* caption, Gtk::Widget& control) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  auto* label = Gtk::make_managed<Gtk::Label>(caption);
  label->set_xalign(0);
  label->set_hexpand(true);
  label->set_mnemonic_widget(control);
  row->append(*label);
  row->append(control);
  return *row;
}

}  // namespace

// The order matters here. Widgets are built before AddActions binds their action names.
// check_done_ is connected before the first StartCheck so that check's result reaches
// CheckFinished. The close handler connects with after=false, so it runs before the default
// handler and can stop the close.
MakerWindow::MakerWindow() {
  set_default_size(880, 960);
  set_hide_on_close(true);  // hidden, the window is deleted and its folder removed
  set_icon_name("org.greeting_show.GreetingShow");
  BuildHeader();
  page_.set_margin(18);
  page_.append(BuildMessage());
  page_.append(BuildPictures());
  page_.append(BuildSounds());
  page_.append(BuildProblems());
  page_.append(BuildPreview());
  scroller_.set_child(page_);
  scroller_.set_vexpand(true);
  scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  outer_.append(scroller_);
  outer_.append(BuildJobBar());
  status_.set_xalign(0);
  status_.set_margin(6);
  status_.set_ellipsize(Pango::EllipsizeMode::END);
  SetAccessibleName(status_, "Status");
  outer_.append(status_);
  set_child(outer_);
  AddActions();
  check_done_.connect(sigc::mem_fun(*this, &MakerWindow::CheckFinished));
  signal_close_request().connect(sigc::mem_fun(*this, &MakerWindow::AskBeforeClosing), false);
  // Without a folder, StartCheck returns at once and the problems stay unchecked.
  if (!folder_.ok()) Say("No temporary folder: checks, preview and packing cannot work.");
  UpdateTitle();
  // The first check runs on the empty new draft.
  StartCheck();
}

MakerWindow::~MakerWindow() {
  // The check thread captures this window, so it must finish before the members it uses are
  // destroyed.
  if (check_thread_.joinable()) check_thread_.join();
}

// ---- the parts of the window ------------------------------------------------

void MakerWindow::BuildHeader() {
  open_.set_label("Open");
  open_.set_tooltip_text("Open a greeting (Ctrl+O)");
  open_.set_action_name("win.open");
  SetAccessibleName(open_, "Open");
  save_.set_label("Save");
  save_.add_css_class("suggested-action");
  save_.set_tooltip_text("Save the greeting and its files (Ctrl+S)");
  save_.set_action_name("win.save");
  SetAccessibleName(save_, "Save");
  // Each menu item names a window action added by AddActions; an underscore marks the item's
  // mnemonic.
  auto menu = Gio::Menu::create();
  auto file = Gio::Menu::create();
  file->append("_New", "win.new");
  file->append("Save _As…", "win.save-as");
  menu->append_section(file);
  auto share = Gio::Menu::create();
  share->append("_Pack…", "win.pack");
  share->append("_Record video…", "win.record");
  share->append("Play on a _date…", "win.arm");
  menu->append_section(share);
  auto help = Gio::Menu::create();
  help->append("_Keyboard Shortcuts", "win.shortcuts");
  help->append("_Quit", "win.quit");
  menu->append_section(help);
  menu_.set_menu_model(menu);
  menu_.set_icon_name("open-menu-symbolic");
  menu_.set_primary(true);  // F10 opens it
  menu_.set_tooltip_text("Main menu (F10)");
  SetAccessibleName(menu_, "Main menu");
  // pack_end places from the right, so the menu button sits rightmost and Save sits to its left.
  header_.pack_start(open_);
  header_.pack_end(menu_);
  header_.pack_end(save_);
  set_titlebar(header_);
}

Gtk::Widget& MakerWindow::BuildMessage() {
  message_box_.append(Heading("Message"));
  message_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
  message_.set_accepts_tab(false);
  message_.set_left_margin(8);
  message_.set_right_margin(8);
  message_.set_top_margin(6);
  message_.set_bottom_margin(6);
  message_.set_tooltip_text(
      "The closing text; empty keeps the standard one. Ctrl+. or the context menu inserts an emoji.");
  SetAccessibleName(message_, "Message");
  // Every buffer change reaches Edited, including the set_text in ShowDraft; filling_ keeps that
  // one from marking the draft dirty.
  message_.get_buffer()->signal_changed().connect(sigc::mem_fun(*this, &MakerWindow::Edited));
  message_scroller_.set_child(message_);
  message_scroller_.set_min_content_height(90);
  message_scroller_.add_css_class("frame");
  message_box_.append(message_scroller_);
  ErrorLabel(message_problem_, "Message problem");
  message_box_.append(message_problem_);

  // The picker starts at a fixed colour, but colour_set_ stays false, so the draft keeps the
  // standard colour until the user picks one.
  colour_.set_rgba(Gdk::RGBA("#FFD700"));
  colour_.set_tooltip_text("The closing text's first colour");
  SetAccessibleName(colour_, "Text colour");
  // Picking a colour sets the flag; Draft includes text_colour only while the flag is set.
  colour_.signal_color_set().connect([this] {
    colour_set_ = true;
    ShowColour();
    Edited();
  });
  colour_value_.add_css_class("dim-label");
  colour_value_.add_css_class("monospace");
  SetAccessibleName(colour_value_, "Text colour value");
  colour_reset_.set_icon_name("edit-undo-symbolic");
  colour_reset_.set_tooltip_text("Use the standard colour");
  colour_reset_.set_sensitive(false);
  SetAccessibleName(colour_reset_, "Reset text colour");
  // Reset clears only the flag, so the picker keeps its last colour if the user sets it again.
  colour_reset_.signal_clicked().connect([this] {
    colour_set_ = false;
    ShowColour();
    Edited();
  });
  ShowColour();
  auto* colour_box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  colour_box->append(colour_value_);
  colour_box->append(colour_);
  colour_box->append(colour_reset_);
  auto& colour_row = Row("Text _colour", *colour_box);
  // Row's caption is its first child. Switching underline on here makes the c in "Text _colour"
  // focus the picker itself rather than the box around it.
  static_cast<Gtk::Label*>(colour_row.get_first_child())->set_use_underline(true);
  static_cast<Gtk::Label*>(colour_row.get_first_child())->set_mnemonic_widget(colour_);
  message_box_.append(colour_row);

  marks_.set_active(true);
  marks_.set_valign(Gtk::Align::CENTER);
  marks_.set_tooltip_text("The four rows of marks under the closing text");
  SetAccessibleName(marks_, "Marks");
  marks_.property_active().signal_changed().connect(sigc::mem_fun(*this, &MakerWindow::Edited));
  message_box_.append(Row("Marks under the text", marks_));

  // Whole seconds from 0 up to kMaxClosingSeconds. Draft reads the value as a double and truncates
  // it to int.
  closing_.set_range(0, kMaxClosingSeconds);
  closing_.set_increments(1, 10);
  closing_.set_digits(0);
  closing_.set_numeric(true);
  closing_.set_value(0);
  closing_.set_tooltip_text("How long the closing text stays (0 keeps the standard countdown)");
  SetAccessibleName(closing_, "Closing seconds");
  closing_.signal_value_changed().connect(sigc::mem_fun(*this, &MakerWindow::Edited));
  message_box_.append(Row("Closing seconds", closing_));
  // A single label shows the colour, marks and closing-seconds problems; ShowProblems joins their
  // texts for it.
  ErrorLabel(settings_problem_, "Settings problem");
  message_box_.append(settings_problem_);
  return message_box_;
}

Gtk::Widget& MakerWindow::BuildPictures() {
  pictures_box_.append(Heading("Pictures"));
  auto* hint = Gtk::make_managed<Gtk::Label>(
      "Four cards around a centrepiece. Choose a file or drop one on its slot.");
  hint->set_xalign(0);
  hint->add_css_class("dim-label");
  hint->set_wrap(true);
  pictures_box_.append(*hint);
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_column_homogeneous(true);
  grid->set_column_spacing(12);
  // The cards take grid columns 0 to kCardSlots−1 and standard thumbnails 0 onward. The
  // centrepiece takes the next column and thumbnail 4.
  for (int i = 0; i < kCardSlots; ++i) {
    // Each slot's change callback goes through Edited, so choosing, dropping or resetting a file
    // dirties the draft and schedules a check.
    cards_[i] = std::make_unique<PictureSlot>(*this, "Card " + std::to_string(i + 1),
                                              StandardThumbnail(i), [this] { Edited(); });
    grid->attach(cards_[i]->widget(), i, 0);
  }
  centrepiece_ = std::make_unique<PictureSlot>(*this, "Centrepiece", StandardThumbnail(4),
                                               [this] { Edited(); });
  grid->attach(centrepiece_->widget(), kCardSlots, 0);
  pictures_box_.append(*grid);
  ErrorLabel(cards_problem_, "Cards problem");
  pictures_box_.append(cards_problem_);
  return pictures_box_;
}

Gtk::Widget& MakerWindow::BuildSounds() {
  sounds_box_.append(Heading("Sounds"));
  // Like the picture slots, these sound slots report each file change through Edited.
  intro_ = std::make_unique<SoundSlot>(*this, "Intro tune", [this] { Edited(); });
  song_ = std::make_unique<SoundSlot>(*this, "Song", [this] { Edited(); });
  sounds_box_.append(intro_->widget());
  sounds_box_.append(song_->widget());
  return sounds_box_;
}

Gtk::Widget& MakerWindow::BuildProblems() {
  problems_box_.append(Heading("Problems"));
  problems_status_.set_xalign(0);
  SetAccessibleName(problems_status_, "Problems status");
  problems_box_.append(problems_status_);
  problems_.set_selection_mode(Gtk::SelectionMode::NONE);
  problems_.add_css_class("boxed-list");
  problems_.set_visible(false);
  SetAccessibleName(problems_, "Problems");
  // Row indexes match problem_fields_, which ShowProblems fills in the same order it appends rows.
  // The bound check ignores any index outside that list.
  problems_.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
    const int index = row->get_index();
    if (index >= 0 && index < static_cast<int>(problem_fields_.size()))
      FocusField(problem_fields_[index]);
  });
  problems_box_.append(problems_);
  return problems_box_;
}

Gtk::Widget& MakerWindow::BuildPreview() {
  preview_box_.append(Heading("Preview"));
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  preview_button_.set_label("Preview");
  preview_button_.set_tooltip_text("Make a short video of the show and play it here (Ctrl+P)");
  preview_button_.set_action_name("win.preview");
  SetAccessibleName(preview_button_, "Preview");
  full_screen_.set_label("Play full screen");
  full_screen_.set_tooltip_text("Play the real show on this screen (F11)");
  full_screen_.set_action_name("win.play");
  SetAccessibleName(full_screen_, "Play full screen");
  buttons->append(preview_button_);
  buttons->append(full_screen_);
  preview_box_.append(*buttons);
  preview_progress_.set_visible(false);
  preview_progress_.set_show_text(true);
  SetAccessibleName(preview_progress_, "Preview progress");
  preview_box_.append(preview_progress_);
  // The request matches the 480 × 270 size the preview is recorded at.
  video_.set_size_request(kPreviewWidth, kPreviewHeight);
  video_.set_autoplay(true);
  video_.set_halign(Gtk::Align::START);
  video_.set_visible(false);  // until there is a preview
  SetAccessibleName(video_, "Preview video");
  preview_box_.append(video_);
  preview_status_.set_xalign(0);
  preview_status_.set_wrap(true);
  preview_status_.set_text("No preview yet.");
  SetAccessibleName(preview_status_, "Preview status");
  preview_box_.append(preview_status_);
  return preview_box_;
}

Gtk::Widget& MakerWindow::BuildJobBar() {
  job_bar_.set_margin(6);
  job_label_.set_xalign(0);
  SetAccessibleName(job_label_, "Job");
  job_progress_.set_hexpand(true);
  job_progress_.set_valign(Gtk::Align::CENTER);
  job_progress_.set_show_text(true);
  SetAccessibleName(job_progress_, "Job progress");
  job_cancel_.set_label("Cancel");
  SetAccessibleName(job_cancel_, "Cancel job");
  // The flag is set before cancelling so that RunToFile's end callback can tell a cancel from a
  // failure.
  job_cancel_.signal_clicked().connect([this] {
    job_cancelled_ = true;
    job_.Cancel();
  });
  job_bar_.append(job_label_);
  job_bar_.append(job_progress_);
  job_bar_.append(job_cancel_);
  job_bar_.set_visible(false);
  return job_bar_;
}

void MakerWindow::AddActions() {
  // Clears the path and the opened-file problems before ShowDraft, so the title and problem list
  // no longer name the old file. ShowDraft leaves dirty_ alone, so it is reset afterwards.
  add_action("new", [this] {
    file_path_.clear();
    opened_problems_.clear();
    ShowDraft(GreetingDraft{});
    dirty_ = false;
    UpdateTitle();
  });
  add_action("open", sigc::mem_fun(*this, &MakerWindow::Open));
  add_action("save", [this] { Save(false); });
  add_action("save-as", [this] { Save(true); });
  add_action("preview", sigc::mem_fun(*this, &MakerWindow::Preview));
  add_action("play", sigc::mem_fun(*this, &MakerWindow::PlayFullScreen));
  add_action("pack", sigc::mem_fun(*this, &MakerWindow::Pack));
  add_action("record", sigc::mem_fun(*this, &MakerWindow::RecordVideo));
  add_action("arm", sigc::mem_fun(*this, &MakerWindow::PlayOnDate));
  add_action("shortcuts", sigc::mem_fun(*this, &MakerWindow::ShowShortcuts));
  // close() passes through AskBeforeClosing, just like the window's own close button.
  add_action("quit", [this] { close(); });
  auto shortcuts = Gtk::ShortcutController::create();
  // MANAGED scope lets the window handle these shortcuts wherever focus is inside it.
  shortcuts->set_scope(Gtk::ShortcutScope::MANAGED);
  // Two triggers may name one action, as F1 and Ctrl+? do. ShowShortcuts lists these keys by hand,
  // so the two lists change together.
  const std::pair<const char*, const char*> keys[] = {
      {"<Control>n", "win.new"},         {"<Control>o", "win.open"},
      {"<Control>s", "win.save"},        {"<Control><Shift>s", "win.save-as"},
      {"<Control>p", "win.preview"},     {"F11", "win.play"},
      {"<Control>e", "win.record"},      {"<Control><Shift>e", "win.pack"},
      {"<Control>d", "win.arm"},
      {"F1", "win.shortcuts"},           {"<Control>question", "win.shortcuts"},
      {"<Control>q", "win.quit"},        {"<Control>w", "win.quit"},
  };
  for (const auto& [trigger, action] : keys)
    shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string(trigger),
                                                  Gtk::NamedAction::create(action)));
  add_controller(shortcuts);
}

// ---- the draft and its checks -----------------------------------------------

namespace {

// Rounds each channel from 0–1 to the nearest byte; for example, 0.5 × 255 = 127.5 becomes 128.
// Alpha is dropped.
GreetingColour ColourOf(const Gdk::RGBA& c) {
  auto byte = [](double v) { return static_cast<uint8_t>(std::lround(v * 255)); };
  return GreetingColour{byte(c.get_red()), byte(c.get_green()), byte(c.get_blue())};
}

}  // namespace

// Keeps the reset button and the value label in step with colour_set_; it runs after every change
// of that flag.
void MakerWindow::ShowColour() {
  colour_reset_.set_sensitive(colour_set_);
  if (!colour_set_) {
    colour_value_.set_text("standard");
    return;
  }
  const GreetingColour c = ColourOf(colour_.get_rgba());
  // "#RRGGBB" plus the terminator fills exactly 8 characters; for example, 255, 215, 0 gives
  // "#FFD700".
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c.red, c.green, c.blue);
  colour_value_.set_text(text);
}

// Reads every widget into a fresh GreetingDraft. A slot's empty path stands for its standard file.
GreetingDraft MakerWindow::Draft() const {
  GreetingDraft d;
  // get_buffer is not const in gtkmm, hence the cast inside this const method.
  d.message = const_cast<Gtk::TextView&>(message_).get_buffer()->get_text();
  // Without a set colour, text_colour stays empty and the standard colour is used.
  if (colour_set_) d.text_colour = ColourOf(colour_.get_rgba());
  d.marks = marks_.get_active();
  d.closing_seconds = static_cast<int>(closing_.get_value());
  for (int i = 0; i < kCardSlots; ++i) d.cards[i] = cards_[i]->path();
  d.centrepiece = centrepiece_->path();
  d.intro_tune = intro_->path();
  d.song = song_->path();
  return d;
}

// Every setter below fires its change signal, so filling_ blocks Edited throughout. A single
// StartCheck at the end checks the shown draft. Callers set dirty_ themselves.
void MakerWindow::ShowDraft(const GreetingDraft& d) {
  filling_ = true;
  message_.get_buffer()->set_text(d.message);
  colour_set_ = d.text_colour.has_value();
  // Without a colour, the picker keeps whatever it showed; only colour_set_ records that none is
  // chosen.
  if (d.text_colour) {
    Gdk::RGBA c;
    // Bytes go back to the 0–1 range: 255 becomes 1.0, and ColourOf turns any byte v back into v.
    c.set_rgba(d.text_colour->red / 255.0, d.text_colour->green / 255.0,
               d.text_colour->blue / 255.0);
    colour_.set_rgba(c);
  }
  ShowColour();
  marks_.set_active(d.marks);
  closing_.set_value(d.closing_seconds);
  for (int i = 0; i < kCardSlots; ++i) cards_[i]->SetPath(d.cards[i]);
  centrepiece_->SetPath(d.centrepiece);
  intro_->SetPath(d.intro_tune);
  song_->SetPath(d.song);
  filling_ = false;
  StartCheck();
}

void MakerWindow::Edited() {
  if (filling_) return;
  // Only the first edit after a load or save retitles the window with the mark.
  if (!dirty_) {
    dirty_ = true;
    UpdateTitle();
  }
  // Checked once typing pauses.
  check_timer_.disconnect();
  // Returning false makes each timeout run once. Keys at 0, 100 and 200 ms leave only the timer
  // from 200 ms, which checks at 450 ms.
  check_timer_ = Glib::signal_timeout().connect(
      [this] {
        StartCheck();
        return false;
      },
      250);
}

// At most one check thread runs. A request during a check sets check_again_, and CheckFinished
// then starts one more with the draft as it is at that point.
void MakerWindow::StartCheck() {
  if (!folder_.ok()) return;
  if (check_running_) {
    check_again_ = true;
    return;
  }
  // A std::thread that is still joinable cannot be assigned over without terminating, so the
  // finished previous thread is joined first.
  if (check_thread_.joinable()) check_thread_.join();
  check_running_ = true;
  check_again_ = false;
  problems_status_.set_text("Checking…");
  // The draft is copied here on the main thread, so the worker reads no widgets.
  check_thread_ = std::thread([this, draft = Draft()] {
    DraftCheck result = CheckDraft(folder_, draft);
    {
      // The result is handed over under the lock; the emit that follows leads to CheckFinished, as
      // the constructor connected it.
      std::lock_guard<std::mutex> lock(check_mutex_);
      check_result_ = std::move(result);
    }
    check_done_.emit();
  });
}

// Moves the worker's result into last_check_. If edits came in meanwhile, it starts another check
// and leaves the shown problems as they are, so only the latest draft's check reaches the screen.
void MakerWindow::CheckFinished() {
  {
    std::lock_guard<std::mutex> lock(check_mutex_);
    if (check_result_) last_check_ = std::move(*check_result_);
    check_result_.reset();
  }
  check_running_ = false;
  if (check_again_) {
    StartCheck();
    return;
  }
  ShowProblems();
}

void MakerWindow::ShowProblems() {
  std::map<DraftField, std::string> by_field;
  while (auto* row = problems_.get_row_at_index(0)) problems_.remove(*row);
  problem_fields_.clear();
  auto add = [&](DraftField field, const std::string& text) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    const std::string line = std::string(DraftFieldName(field)) + ": " + text;
    label->set_text(line);
    label->set_xalign(0);
    label->set_wrap(true);
    label->set_margin(6);
    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    row->set_child(*label);
    row->set_activatable(true);
    SetAccessibleName(*row, line);
    problems_.append(*row);
    problem_fields_.push_back(field);
  };
  // Each problem adds a row and also joins its field's text; for example, two song problems "a"
  // and "b" give "a\nb".
  for (const DraftProblem& problem : last_check_.problems) {
    add(problem.field, problem.text);
    std::string& text = by_field[problem.field];
    text += (text.empty() ? "" : "\n") + problem.text;
  }
  // Opened-file problems go into the list under the whole greeting but not into by_field, so no
  // field label shows them.
  for (const std::string& problem : opened_problems_)
    add(DraftField::kWhole, "in the opened file: " + problem);
  problems_.set_visible(!problem_fields_.empty());
  // The count covers the check's problems only, so it can read "No problems" while rows from the
  // opened file remain listed.
  problems_status_.set_text(last_check_.problems.empty()
                                ? "No problems: the greeting plays as it is."
                                : std::to_string(last_check_.problems.size()) +
                                      (last_check_.problems.size() == 1 ? " problem" : " problems") +
                                      ". Select one to go to its field.");
  auto text_of = [&](DraftField field) {
    auto found = by_field.find(field);
    return found == by_field.end() ? std::string() : found->second;
  };
  ShowText(message_problem_, text_of(DraftField::kMessage));
  std::string settings = text_of(DraftField::kColour);
  // Colour first, then marks, then closing seconds, joined by newlines into one label.
  for (DraftField f : {DraftField::kMarks, DraftField::kClosingSeconds})
    if (!text_of(f).empty()) settings += (settings.empty() ? "" : "\n") + text_of(f);
  ShowText(settings_problem_, settings);
  ShowText(cards_problem_, text_of(DraftField::kCards));
  for (int i = 0; i < kCardSlots; ++i)
    cards_[i]->SetProblems(text_of(static_cast<DraftField>(static_cast<int>(DraftField::kCard1) + i)));
  centrepiece_->SetProblems(text_of(DraftField::kCentrepiece));
  intro_->SetProblems(text_of(DraftField::kIntroTune));
  song_->SetProblems(text_of(DraftField::kSong));
  // The lengths come from the same check; an empty optional is passed on to the slot as it is.
  intro_->SetLength(last_check_.intro_seconds);
  song_->SetLength(last_check_.song_seconds);
}

// A problem with the cards as a set goes to the first card. child_focus focuses the first
// focusable widget inside a slot. The whole greeting has no field to focus.
void MakerWindow::FocusField(DraftField field) {
  switch (field) {
    case DraftField::kMessage: message_.grab_focus(); break;
    case DraftField::kColour: colour_.grab_focus(); break;
    case DraftField::kMarks: marks_.grab_focus(); break;
    case DraftField::kClosingSeconds: closing_.grab_focus(); break;
    case DraftField::kCards:
    case DraftField::kCard1: cards_[0]->widget().child_focus(Gtk::DirectionType::TAB_FORWARD); break;
    case DraftField::kCard2: cards_[1]->widget().child_focus(Gtk::DirectionType::TAB_FORWARD); break;
    case DraftField::kCard3: cards_[2]->widget().child_focus(Gtk::DirectionType::TAB_FORWARD); break;
    case DraftField::kCard4: cards_[3]->widget().child_focus(Gtk::DirectionType::TAB_FORWARD); break;
    case DraftField::kCentrepiece:
      centrepiece_->widget().child_focus(Gtk::DirectionType::TAB_FORWARD);
      break;
    case DraftField::kIntroTune: intro_->widget().child_focus(Gtk::DirectionType::TAB_FORWARD); break;
    case DraftField::kSong: song_->widget().child_focus(Gtk::DirectionType::TAB_FORWARD); break;
    case DraftField::kWhole: break;
  }
}

// An edited ".../party.toml" is titled "• party.toml – Greeting Maker".
void MakerWindow::UpdateTitle() {
  const std::string name =
      file_path_.empty() ? "New greeting" : std::filesystem::path(file_path_).filename().string();
  set_title((dirty_ ? "• " : "") + name + " – Greeting Maker");
}

void MakerWindow::Say(const Glib::ustring& text) { status_.set_text(text); }

// ---- files --------------------------------------------------------------------

void MakerWindow::OpenFile(const std::string& path) {
  // The draft is shown even when the file has problems. Those are kept as opened_problems_, worded
  // with the path by ProblemText, and listed by ShowProblems.
  OpenedDraft opened = OpenDraft(path);
  // Stored as an absolute path, so later saves and the title do not depend on the working
  // directory.
  file_path_ = std::filesystem::absolute(path).string();
  opened_problems_.clear();
  for (const std::string& problem : opened.problems)
    opened_problems_.push_back(ProblemText(problem, path));
  ShowDraft(opened.draft);
  // Reset after ShowDraft: the shown draft now equals the file.
  dirty_ = false;
  UpdateTitle();
  Say(opened.problems.empty() ? "Opened " + path
                              : "Opened " + path + " – it has problems, listed under Problems.");
}

void MakerWindow::Open() {
  ChooseFile(*this, "Open a greeting", FileKind::kGreeting, false, {},
             [this](std::string path) { OpenFile(path); });
}

void MakerWindow::Save(bool choose_name) {
  // A new greeting, or Save As, asks for a name and saves in the chooser's callback; otherwise it
  // writes over file_path_ directly.
  if (file_path_.empty() || choose_name) {
    ChooseFile(*this, "Save the greeting", FileKind::kGreeting, true, "greeting.toml",
               [this](std::string path) { SaveTo(path); });
    return;
  }
  SaveTo(file_path_);
}

void MakerWindow::SaveTo(const std::string& path) {
  // On failure nothing changes: the path, dirty flag and shown draft stay as they were.
  if (const Result<void> saved = SaveDraft(Draft(), path); !saved) {
    Say("Not saved: " + saved.reason());
    return;
  }
  file_path_ = path;
  // The files now live beside the greeting: the slots name those copies.
  OpenedDraft saved = OpenDraft(path);
  opened_problems_.clear();
  // ShowDraft starts a new check; the status line below reads last_check_, which is the latest
  // finished check.
  ShowDraft(saved.draft);
  dirty_ = false;
  UpdateTitle();
  Say("Saved " + path + (last_check_.problems.empty() ? "" : " (it still has problems)"));
}

// ---- the recorder, packing and the show ---------------------------------------

bool MakerWindow::ShowProgramOrSay(std::string* program) {
  *program = ShowProgramPath();
  // An empty path means no program was found. The caller gets false, and the reason is already in
  // the status line.
  if (program->empty())
    Say("greeting-show is not installed beside the maker or on PATH: it makes previews, "
        "videos and packed greetings.");
  return !program->empty();
}

std::string MakerWindow::WriteShowGreeting() {
  DraftText text;
  return folder_.Write(Draft(), "show.toml", &text);
}

void MakerWindow::Preview() {
  std::string program;
  // One preview at a time.
  if (preview_job_.running() || !ShowProgramOrSay(&program)) return;
  // The preview already showing is paused before a new one is made.
  if (auto stream = video_.get_media_stream()) stream->pause();
  const std::string out_folder = folder_.path() + "/out";
  // The mkdir result is not checked; from the second preview on, the folder already exists.
  mkdir(out_folder.c_str(), 0700);
  // Each preview gets a fresh name (preview-1.mp4, then preview-2.mp4), so the file the player has
  // open is not overwritten.
  const std::string video = out_folder + "/preview-" + std::to_string(++preview_count_) + ".mp4";
  // "--" ends the options, so the greeting path that follows is read as a path.
  const std::vector<std::string> argv = {program, "--record", video, "--size",
                                         std::to_string(kPreviewWidth) + "x" +
                                             std::to_string(kPreviewHeight),
                                         "--", WriteShowGreeting()};
  // Marks the start for both the "made in" and the "after Preview" timings. It is reset to 0 once
  // playback starts, so the playing message shows once.
  preview_started_us_ = g_get_monotonic_time();
  preview_progress_.set_fraction(0);
  preview_progress_.set_text("Making the preview…");
  preview_progress_.set_visible(true);
  preview_button_.set_sensitive(false);
  preview_status_.set_text("Making the preview…");
  const Result<void> started = preview_job_.Start(
      argv,
      [this](double fraction) {
        // A negative fraction means the progress is unknown, so the bar pulses instead.
        if (fraction < 0) return preview_progress_.pulse();
        preview_progress_.set_fraction(fraction);
        // The cast truncates: 0.437 shows "43 %".
        preview_progress_.set_text(std::to_string(static_cast<int>(fraction * 100)) + " %");
      },
      [this, video](int status, const std::string& output) {
        preview_progress_.set_visible(false);
        preview_button_.set_sensitive(true);
        if (status != 0) {
          preview_status_.set_text("No preview: " + output);
          return;
        }
        // Microseconds to seconds: 2,340,000 µs reads "made in 2.3 s".
        const double made = (g_get_monotonic_time() - preview_started_us_) / 1e6;
        char text[96];
        std::snprintf(text, sizeof text, "Preview made in %.1f s; starting it…", made);
        preview_status_.set_text(text);
        video_.set_filename(video);
        video_.set_visible(true);
        auto stream = video_.get_media_stream();
        // Without a media stream there is nothing to watch or play.
        if (!stream) return;
        // Playing once its clock moves: the first frame is on the screen.
        stream->property_timestamp().signal_changed().connect([this, stream] {
          // A timestamp of 0 means playback has not started. A zero start time means the message
          // was already shown, because every timestamp change calls this.
          if (stream->get_timestamp() <= 0 || preview_started_us_ == 0) return;
          char playing[96];
          std::snprintf(playing, sizeof playing, "Playing the preview (%.1f s after Preview).",
                        (g_get_monotonic_time() - preview_started_us_) / 1e6);
          preview_started_us_ = 0;
          preview_status_.set_text(playing);
          // The video in view, now that the page has its height.
          auto scroll = scroller_.get_vadjustment();
          // Upper minus page size is the largest scroll value, so this scrolls to the bottom where
          // the video is.
          scroll->set_value(scroll->get_upper() - scroll->get_page_size());
        });
        stream->property_error().signal_changed().connect([this, stream] {
          if (const GError* e = gtk_media_stream_get_error(stream->gobj()))
            preview_status_.set_text(std::string("The preview does not play: ") + e->message);
        });
        stream->play();
      });
  // The setup done above is undone here, since the job never started.
  if (!started) {
    preview_progress_.set_visible(false);
    preview_button_.set_sensitive(true);
    preview_status_.set_text(started.reason());
  }
}

// Runs the real show with no progress callback; only a non-zero exit is reported.
void MakerWindow::PlayFullScreen() {
  std::string program;
  // show_job_ is separate from preview_job_ and job_, so the show can run alongside them.
  if (show_job_.running() || !ShowProgramOrSay(&program)) return;
  const Result<void> started = show_job_.Start({program, "--", WriteShowGreeting()}, nullptr,
                                               [this](int status, const std::string& output) {
                                                 if (status != 0)
                                                   Say("The show stopped: " + output);
                                               });
  if (!started) Say(started.reason());
}

// Runs a job that writes `made` inside the temporary folder and shows progress in the job bar. On
// success it hands the file to PlaceFinishedFile to land at `target`. Packing and recording share
// job_, so callers check job_.running() first.
void MakerWindow::RunToFile(const Glib::ustring& what, std::vector<std::string> argv,
                            const std::string& made, const std::string& target) {
  // Cleared for each run, because the cancel button sets it.
  job_cancelled_ = false;
  job_label_.set_text(what);
  job_progress_.set_fraction(0);
  job_progress_.set_text("");
  job_bar_.set_visible(true);
  const Result<void> started = job_.Start(
      argv,
      [this](double fraction) {
        if (fraction < 0) return job_progress_.pulse();
        job_progress_.set_fraction(fraction);
        job_progress_.set_text(std::to_string(static_cast<int>(fraction * 100)) + " %");
      },
      [this, what, made, target](int status, const std::string& output) {
        job_bar_.set_visible(false);
        if (job_cancelled_ || status != 0) {
          std::remove(made.c_str());  // nothing half-made stays
          Say(job_cancelled_ ? what + " cancelled; nothing was written."
                             : what + " failed: " + output);
          return;
        }
        const Result<void> placed = PlaceFinishedFile(made, target);
        // The target is named only when PlaceFinishedFile succeeds; otherwise its reason is shown.
        Say(placed ? Glib::ustring("Wrote " + target) : what + " failed: " + placed.reason());
      });
  if (!started) {
    job_bar_.set_visible(false);
    Say(started.reason());
  }
}

// Packing and arming take only a greeting that plays as it is.
bool MakerWindow::ReadyToHandOver(const ChildJob& job, const Glib::ustring& what,
                                  std::string* program) {
  // The problems come from last_check_, the latest finished check.
  if (job.running() || !ShowProgramOrSay(program)) return false;
  if (!last_check_.problems.empty()) {
    Say(what + " refuses a greeting with problems: see Problems.");
    return false;
  }
  return true;
}

void MakerWindow::Pack() {
  std::string program;
  if (!ReadyToHandOver(job_, "Pack", &program)) return;
  // The greeting's stem names the packed file: party.toml offers "for-party", and a new greeting
  // offers "for-greeting".
  const std::string stem = file_path_.empty()
                               ? std::string("greeting")
                               : std::filesystem::path(file_path_).stem().string();
  ChooseFile(*this, "Pack the greeting into one file", FileKind::kPacked, true, "for-" + stem,
             [this, program](std::string target) {
               // Packed into the temporary folder first; the show greeting is written at this
               // point, so it holds the draft as it is when the target is chosen.
               const std::string made = folder_.path() + "/out/packed";
               mkdir((folder_.path() + "/out").c_str(), 0700);
               RunToFile("Packing", {program, "--pack", WriteShowGreeting(), "-o", made}, made,
                         target);
             });
}

void MakerWindow::RecordVideo() {
  std::string program;
  if (job_.running() || !ShowProgramOrSay(&program)) return;
  // A modal dialog on the heap. Its response handler hides it and deletes it from an idle
  // callback.
  auto* dialog = new Gtk::Dialog("Record video", *this, true, true);
  dialog->set_hide_on_close(true);
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_row_spacing(8);
  grid->set_column_spacing(12);
  grid->set_margin(18);
  std::vector<Glib::ustring> sizes, formats;
  for (const VideoSize& size : kVideoSizes) sizes.push_back(size.label);
  for (const char* format : kVideoFormats) formats.push_back(std::string(".") + format);
  auto* size = Gtk::make_managed<Gtk::DropDown>(sizes);
  auto* format = Gtk::make_managed<Gtk::DropDown>(formats);
  // Index 1 preselects 1920 × 1080; the format stays at its first entry, .mp4.
  size->set_selected(1);
  SetAccessibleName(*size, "Video size");
  SetAccessibleName(*format, "Video format");
  grid->attach(*Gtk::make_managed<Gtk::Label>("Size"), 0, 0);
  grid->attach(*size, 1, 0);
  grid->attach(*Gtk::make_managed<Gtk::Label>("Format"), 0, 1);
  grid->attach(*format, 1, 1);
  dialog->get_content_area()->append(*grid);
  dialog->add_button("_Cancel", Gtk::ResponseType::CANCEL);
  dialog->add_button("_Record…", Gtk::ResponseType::ACCEPT)->add_css_class("suggested-action");
  dialog->signal_response().connect([this, dialog, size, format, program](int response) {
    // Both indexes are clamped to 2, the last index of these three-entry arrays.
    const VideoSize chosen = kVideoSizes[std::min<guint>(size->get_selected(), 2)];
    const std::string ending = kVideoFormats[std::min<guint>(format->get_selected(), 2)];
    dialog->hide();
    // The delete waits for idle, because the dialog is still emitting this signal.
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
    if (response != Gtk::ResponseType::ACCEPT) return;
    const std::string stem = file_path_.empty()
                                 ? std::string("greeting")
                                 : std::filesystem::path(file_path_).stem().string();
    // A greeting named party.toml with .webm offers "party.webm".
    ChooseFile(*this, "Record the greeting as a video", FileKind::kVideo, true,
               stem + "." + ending, [this, chosen, ending, program](std::string target) {
                 // The made file carries the chosen ending, e.g. out/video.webm, so it matches the
                 // target's format.
                 const std::string made = folder_.path() + "/out/video." + ending;
                 mkdir((folder_.path() + "/out").c_str(), 0700);
                 RunToFile("Recording",
                           {program, "--record", made, "--size",
                            std::to_string(chosen.width) + "x" + std::to_string(chosen.height),
                            "--", WriteShowGreeting()},
                           made, target);
               });
  });
  dialog->show();
}

// Arms the draft, as Save would write it, to play by itself on a date: the
// program copies what it needs, so the draft folder may go afterwards.
void MakerWindow::PlayOnDate() {
  std::string program;
  if (!ReadyToHandOver(arm_job_, "Play on a date", &program)) return;
  // AskForDate calls back with the chosen date; everything below runs only after that.
  AskForDate(*this, [this, program](ChosenDate date) {
    // Named as the greeting is and run in its folder, so the program's
    // answer and its list of armed greetings show that name, not a folder
    // that is gone once the maker closes.
    std::string name = (file_path_.empty() ? std::string("greeting")
                                           : std::filesystem::path(file_path_).stem().string()) +
                       ".toml";
    DraftText text;
    // Written into folder_ under the greeting's own name. folder_ is also the job's working
    // folder, so the bare name resolves there.
    folder_.Write(Draft(), name, &text);
    // For example, "-party.toml" becomes "./-party.toml".
    if (name[0] == '-') name = "./" + name;  // a name, not an option
    Say("Arming the greeting…");
    const Result<void> started = arm_job_.Start(
        {program, "--arm", name, "--on", date.on, "--within", std::to_string(date.within_days)},
        nullptr,
        [this](int status, const std::string& output) {
          // Its answer: when it plays, or why it does not.
          std::string answer;
          std::istringstream lines(output);
          for (std::string line; std::getline(lines, line);) {
            // Strips the 15-character "greeting-show: " prefix from each line and joins the
            // non-empty lines with spaces.
            if (line.rfind("greeting-show: ", 0) == 0) line.erase(0, 15);
            if (!line.empty()) answer += (answer.empty() ? "" : " ") + line;
          }
          if (answer.empty()) answer = "greeting-show ended with status " + std::to_string(status);
          if (status == 0 && answer.rfind("armed ", 0) == 0) answer[0] = 'A';  // "Armed 1, …"
          Say(status == 0 ? answer : "Not armed: " + answer);
          // The answer goes both to the status line and to a dialog.
          Tell(status == 0 ? "The greeting is armed" : "The greeting is not armed", answer,
               status == 0 ? Gtk::MessageType::INFO : Gtk::MessageType::ERROR);
        },
        folder_.path());
    if (!started) Say(started.reason());
  });
}

// Closing with unsaved changes asks first: save, close without saving, or stay.
bool MakerWindow::AskBeforeClosing() {
  // Returning false lets the close go ahead; returning true stops it while the dialog decides.
  // closing_confirmed_ lets the close() calls below through.
  if (!dirty_ || closing_confirmed_) return false;
  const std::string name =
      file_path_.empty() ? "the new greeting" : std::filesystem::path(file_path_).filename().string();
  auto* dialog = new Gtk::MessageDialog(*this, "Save the changes to " + name + "?", false,
                                        Gtk::MessageType::QUESTION, Gtk::ButtonsType::NONE, true);
  dialog->set_secondary_text("Without saving, the changes are lost.");
  dialog->add_button("Close _without Saving", Gtk::ResponseType::REJECT)
      ->add_css_class("destructive-action");
  dialog->add_button("_Cancel", Gtk::ResponseType::CANCEL);
  dialog->add_button("_Save", Gtk::ResponseType::ACCEPT)->add_css_class("suggested-action");
  dialog->set_default_response(Gtk::ResponseType::ACCEPT);
  dialog->signal_response().connect([this, dialog](int response) {
    dialog->hide();
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
    // Closes only if the save cleared dirty_. A failed save leaves the window open with its reason
    // in the status line.
    auto close_if_saved = [this] {
      if (dirty_) return;
      closing_confirmed_ = true;
      close();
    };
    if (response == Gtk::ResponseType::REJECT) {
      closing_confirmed_ = true;
      close();
    } else if (response == Gtk::ResponseType::ACCEPT && !file_path_.empty()) {
      SaveTo(file_path_);
      close_if_saved();
    } else if (response == Gtk::ResponseType::ACCEPT) {
      // With no file yet, a name is chosen first, and the window closes from the chooser's
      // callback once that save succeeds. Cancel only hides the dialog.
      ChooseFile(*this, "Save the greeting", FileKind::kGreeting, true, "greeting.toml",
                 [this, close_if_saved](std::string path) {
                   SaveTo(path);
                   close_if_saved();
                 });
    }
  });
  dialog->show();
  return true;
}

void MakerWindow::Tell(const Glib::ustring& title, const Glib::ustring& text,
                       Gtk::MessageType type) {
  // A modal message with a Close button. It frees itself after its response, so callers do not
  // wait for it.
  auto* dialog = new Gtk::MessageDialog(*this, title, false, type, Gtk::ButtonsType::CLOSE, true);
  dialog->set_secondary_text(text);
  dialog->signal_response().connect([dialog](int) {
    dialog->hide();
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
  });
  dialog->show();
}

void MakerWindow::ShowShortcuts() {
  // Ctrl+. is the text view's own emoji binding and F10 is the menu button's, not shortcuts from
  // AddActions.
  Tell("Keyboard shortcuts",
       "Ctrl+N  New greeting\nCtrl+O  Open…\nCtrl+S  Save\nCtrl+Shift+S  Save as…\n"
       "Ctrl+P  Preview\nF11  Play full screen\nCtrl+E  Record video…\nCtrl+Shift+E  Pack…\n"
       "Ctrl+D  Play on a date…\n"
       "Ctrl+.  Insert an emoji (in the message)\nF10  Main menu\nF1  This list\n"
       "Ctrl+Q, Ctrl+W  Quit",
       Gtk::MessageType::INFO);
}

}  // namespace gs
