// The maker's one window: a greeting's parts from top to bottom (message,
// pictures, sounds), the problems the program's own checks find in it, a
// preview made by the recorder, and saving, packing and recording.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <gtkmm.h>

#include "maker/child_job.h"
#include "maker/draft.h"
#include "maker/draft_check.h"
#include "maker/draft_folder.h"
#include "maker/file_slots.h"

namespace gs {

class MakerWindow : public Gtk::ApplicationWindow {
 public:
  MakerWindow();
  ~MakerWindow() override;

  // Opens a greeting file; one with problems opens all the same.
  void OpenFile(const std::string& path);

 private:
  void BuildHeader();
  Gtk::Widget& BuildMessage();
  Gtk::Widget& BuildPictures();
  Gtk::Widget& BuildSounds();
  Gtk::Widget& BuildProblems();
  Gtk::Widget& BuildPreview();
  Gtk::Widget& BuildJobBar();
  void AddActions();

  GreetingDraft Draft() const;
  void ShowDraft(const GreetingDraft& draft);
  void Edited();
  void StartCheck();
  void CheckFinished();
  void ShowProblems();
  void FocusField(DraftField field);
  void UpdateTitle();
  void Say(const Glib::ustring& text);

  void Open();
  void Save(bool choose_name);
  void SaveTo(const std::string& path);
  void Preview();
  void PlayFullScreen();
  void Pack();
  void RecordVideo();
  void PlayOnDate();
  void RunToFile(const Glib::ustring& what, std::vector<std::string> arguments,
                 const std::string& made, const std::string& target);
  void ShowShortcuts();
  // A message over the window, with a Close button.
  void Tell(const Glib::ustring& title, const Glib::ustring& text, Gtk::MessageType type);
  bool ReadyToHandOver(const ChildJob& job, const Glib::ustring& what, std::string* program);
  bool AskBeforeClosing();
  bool closing_confirmed_ = false;
  bool ShowProgramOrSay(std::string* program);
  std::string WriteShowGreeting();

  DraftFolder folder_;
  std::string file_path_;  // the greeting file, once opened or saved
  bool dirty_ = false;
  bool filling_ = false;  // the widgets are being set from a draft
  std::vector<std::string> opened_problems_;  // the opened file's own, until it is saved

  // Checks run on a worker: the result comes back through the dispatcher.
  std::thread check_thread_;
  bool check_running_ = false, check_again_ = false;
  std::mutex check_mutex_;
  std::optional<DraftCheck> check_result_;
  DraftCheck last_check_;
  Glib::Dispatcher check_done_;
  sigc::connection check_timer_;

  Gtk::HeaderBar header_;
  Gtk::Button open_, save_;
  Gtk::MenuButton menu_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box page_{Gtk::Orientation::VERTICAL, 18};

  Gtk::Box message_box_{Gtk::Orientation::VERTICAL, 8};
  Gtk::TextView message_;
  Gtk::ScrolledWindow message_scroller_;
  Gtk::Label message_problem_;
  Gtk::ColorButton colour_;
  Gtk::Button colour_reset_;
  Gtk::Label colour_value_;
  void ShowColour();
  Gtk::Switch marks_;
  Gtk::SpinButton closing_;
  Gtk::Label settings_problem_;
  bool colour_set_ = false;

  Gtk::Box pictures_box_{Gtk::Orientation::VERTICAL, 8};
  Gtk::Label cards_problem_;
  std::array<std::unique_ptr<PictureSlot>, kCardSlots> cards_;
  std::unique_ptr<PictureSlot> centrepiece_;

  Gtk::Box sounds_box_{Gtk::Orientation::VERTICAL, 8};
  std::unique_ptr<SoundSlot> intro_, song_;

  Gtk::Box problems_box_{Gtk::Orientation::VERTICAL, 8};
  Gtk::ListBox problems_;
  Gtk::Label problems_status_;
  std::vector<DraftField> problem_fields_;

  Gtk::Box preview_box_{Gtk::Orientation::VERTICAL, 8};
  Gtk::Button preview_button_, full_screen_;
  Gtk::ProgressBar preview_progress_;
  Gtk::Video video_;
  Gtk::Label preview_status_;
  ChildJob preview_job_, show_job_, arm_job_;
  int preview_count_ = 0;
  gint64 preview_started_us_ = 0;

  Gtk::Box job_bar_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Label job_label_;
  Gtk::ProgressBar job_progress_;
  Gtk::Button job_cancel_;
  ChildJob job_;
  bool job_cancelled_ = false;

  Gtk::Label status_;
  Gtk::Box outer_{Gtk::Orientation::VERTICAL, 0};
};

}  // namespace gs
