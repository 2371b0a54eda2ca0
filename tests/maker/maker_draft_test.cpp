// The maker's code below its window: a draft written as greeting text and read
// back, problems pointed at their fields by the greeting loader's own lines,
// saving a folder that is complete, the child process's progress and end, and
// greeting-show --make.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <glibmm.h>

#include "greeting/toml.h"
#include "maker/child_job.h"
#include "maker/draft.h"
#include "maker/draft_check.h"
#include "maker/draft_folder.h"
#include "maker/save.h"
#include "maker/thumbnail.h"
#include "show/command_line.h"

namespace gs {
namespace {

namespace fs = std::filesystem;

// Folder of example files that the tests read from. GS_EXAMPLES_DIR comes from the build, and
// FullDraft and the save tests expect card-1.png to card-4.png, centrepiece.jpg, intro.ogg and
// song.mp3 to be in it.
const std::string kExamples = GS_EXAMPLES_DIR;

// Reads the whole file as raw bytes. A file that can't be opened gives an empty string, because
// the stream then yields nothing.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary mode keeps the test's bytes and line breaks unchanged. The temporary stream closes, and
// so flushes, at the end of the statement.
void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh folder for one test. It is removed with everything in it when the object goes out of
// scope, so every test starts from an empty folder of its own.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the trailing XXXXXX in place, which is why the name sits in a modifiable
    // string passed through data().
    std::string name = (fs::temp_directory_path() / "gs-maker-test-XXXXXX").string();
    path_ = mkdtemp(name.data());
  }
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  // Names are sorted so tests can compare them with a fixed list whatever order the directory
  // gives.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

// A draft with every field set, pointing into the examples folder. Tests change one field of it so
// that exactly one problem, or none, is expected.
GreetingDraft FullDraft() {
  GreetingDraft d;
  d.message = "Happy birthday!\nFrom all of us";
  d.text_colour = GreetingColour{0xFF, 0x78, 0x00};
  d.marks = false;
  d.closing_seconds = 30;
  // Slot i gets card-(i+1).png, so slot 0 is card-1.png and slot 3 is card-4.png.
  for (int i = 0; i < kCardSlots; ++i) d.cards[i] = kExamples + "/card-" + std::to_string(i + 1) + ".png";
  d.centrepiece = kExamples + "/centrepiece.jpg";
  d.intro_tune = kExamples + "/intro.ogg";
  d.song = kExamples + "/song.mp3";
  return d;
}

// ---- greeting text ------------------------------------------------------------

TEST(DraftTextTest, MessagesComeBackAsTyped) {
  // Messages a writer could garble: quotes and backslashes, control characters, multibyte UTF-8, a
  // trailing line break, and lines shaped like TOML comments, tables and keys that must stay
  // inside the string.
  const std::string messages[] = {
      "plain",
      "two\nlines",
      "quote \" and backslash \\ and \\n written out",
      "tab\there, bell \a, delete \x7f, escape \x1b[31m",
      "emoji \xF0\x9F\x8E\x82 and \xE7\x94\x9F\xE6\x97\xA5",
      "ends with a line break\n",
      "# not a comment\n[not a table]\nkey = \"not a key\"",
  };
  for (const std::string& message : messages) {
    GreetingDraft draft;
    draft.message = message;
    // The path mapper returns each path unchanged; only the message matters here.
    const DraftText text = WriteDraftText(draft, [](const std::string& p) { return p; });
    const GreetingText read = ReadGreetingText(text.text);
    // The text after an ASSERT is evaluated only when it fails, so problems[0] is read only when a
    // problem exists.
    ASSERT_TRUE(read.problems.empty()) << message << "\n" << text.text << read.problems[0].text;
    // The reader gives the message as a list of lines, and joining them with "\n" must rebuild the
    // typed text. So "ends with a line break\n" has to come back with a last empty line.
    std::string joined;
    for (size_t i = 0; i < read.settings.message->size(); ++i)
      joined += (i ? "\n" : "") + (*read.settings.message)[i];
    EXPECT_EQ(joined, message);
  }
}

TEST(DraftTextTest, EverySettingAndFileNameComesBack) {
  const GreetingDraft draft = FullDraft();
  // The mapper's result is what gets written. Giving names with quotes and a space checks that
  // file names are escaped as carefully as messages.
  const DraftText text = WriteDraftText(draft, [](const std::string& p) {
    return "pictures \"and\" sounds/" + fs::path(p).filename().string();
  });
  const GreetingText read = ReadGreetingText(text.text);
  ASSERT_TRUE(read.problems.empty()) << text.text;
  const GreetingSettings& s = read.settings;
  EXPECT_FALSE(s.marks);
  EXPECT_EQ(s.closing_seconds, 30);
  ASSERT_TRUE(s.text_colour);
  EXPECT_EQ(s.text_colour->green, 0x78);
  ASSERT_EQ(s.cards.size(), 4u);
  EXPECT_EQ(s.cards[2].path, "pictures \"and\" sounds/card-3.png");
  // Each card on its own line, so that a problem's line names the card.
  for (int i = 0; i < kCardSlots; ++i)
    EXPECT_EQ(text.line_fields.at(s.cards[i].place.line),
              static_cast<DraftField>(static_cast<int>(DraftField::kCard1) + i));
  EXPECT_EQ(s.song->path, "pictures \"and\" sounds/song.mp3");
  EXPECT_EQ(text.line_fields.at(s.song->place.line), DraftField::kSong);
}

// An all-default draft must read back with no message, marks on, no cards and no song.
TEST(DraftTextTest, AnEmptyDraftIsTheStandardShow) {
  const GreetingText read =
      ReadGreetingText(WriteDraftText(GreetingDraft{}, [](const std::string& p) { return p; }).text);
  EXPECT_TRUE(read.problems.empty());
  EXPECT_FALSE(read.settings.message);
  EXPECT_TRUE(read.settings.marks);
  EXPECT_TRUE(read.settings.cards.empty());
  EXPECT_FALSE(read.settings.song);
}

TEST(DraftTextTest, ProblemLinesFindTheirField) {
  const std::map<unsigned, DraftField> lines = {{3, DraftField::kCard2}, {7, DraftField::kSong}};
  struct Case {
    std::string line;
    DraftField field;
  } cases[] = {
      {"/tmp/x/draft.toml:3:5: cards[2] \"a.png\" is damaged", DraftField::kCard2},
      {"/tmp/x/draft.toml:7:1: song is bad", DraftField::kSong},
      {"/tmp/x/draft.toml:9:1: unknown key", DraftField::kWhole},
      {"/tmp/x/draft.toml: too large", DraftField::kWhole},
      {"/tmp/x/other.toml:3:5: elsewhere", DraftField::kWhole},
      {"/tmp/x/draft.toml:3x:5: no number", DraftField::kWhole},
  };
  // Only a line that starts with this draft's own path, then a line number in the map and a
  // column, finds a field. An unmapped line (9), a position-less line, another file, or a
  // malformed number like "3x" all fall to kWhole.
  for (const Case& c : cases)
    EXPECT_EQ(FieldOfProblem(c.line, "/tmp/x/draft.toml", lines), c.field) << c.line;
  // ProblemText strips the path and any position, leaving only the message. Without a position,
  // only the path and ": " go.
  EXPECT_EQ(ProblemText("/tmp/x/draft.toml:3:5: cards[2] is damaged", "/tmp/x/draft.toml"),
            "cards[2] is damaged");
  EXPECT_EQ(ProblemText("/tmp/x/draft.toml: too large", "/tmp/x/draft.toml"), "too large");
}

// ---- checks ----------------------------------------------------------------------

TEST(DraftCheckTest, ProblemsPointAtTheirFields) {
  // These files exist but their contents don't decode, so the check must fail on decoding and not
  // on a missing file.
  TempFolder files;
  Write(files.path() / "broken.png", "\x89PNG\r\n\x1a\n not a picture at all");
  Write(files.path() / "silence.mp3", "ID3 but nothing else");
  // Each case breaks one field of a full draft and names the field its single problem must point
  // at. A partly filled card set points at kCards, not at the empty slot.
  struct Case {
    const char* what;
    std::function<void(GreetingDraft&)> change;
    DraftField field;
  } cases[] = {
      {"a picture that does not decode",
       [&](GreetingDraft& d) { d.cards[1] = (files.path() / "broken.png").string(); },
       DraftField::kCard2},
      {"a missing centrepiece",
       [&](GreetingDraft& d) { d.centrepiece = (files.path() / "gone.jpg").string(); },
       DraftField::kCentrepiece},
      {"three cards of four", [](GreetingDraft& d) { d.cards[3].clear(); }, DraftField::kCards},
      {"a sound that does not decode",
       [&](GreetingDraft& d) { d.song = (files.path() / "silence.mp3").string(); },
       DraftField::kSong},
      {"a message too long",
       [](GreetingDraft& d) { d.message = std::string(kMaxMessageCharacters + 1, 'x'); },
       DraftField::kMessage},
      {"closing seconds out of range",
       [](GreetingDraft& d) { d.closing_seconds = kMaxClosingSeconds + 1; },
       DraftField::kClosingSeconds},
  };
  // The check works in this private folder. Its path must never appear in a problem's text.
  DraftFolder folder;
  ASSERT_TRUE(folder.ok());
  for (const Case& c : cases) {
    GreetingDraft draft = FullDraft();
    c.change(draft);
    const DraftCheck check = CheckDraft(folder, draft);
    ASSERT_EQ(check.problems.size(), 1u) << c.what;
    EXPECT_EQ(check.problems[0].field, c.field) << c.what << ": " << check.problems[0].text;
    EXPECT_EQ(check.problems[0].text.find(folder.path()), std::string::npos)
        << "the private folder's name stays out of the text: " << check.problems[0].text;
    // A draft with a problem gets no summary.
    EXPECT_TRUE(check.summary.empty());
  }
}

TEST(DraftCheckTest, AGoodDraftSaysWhatItChangesAndHowLongItsSoundsAre) {
  DraftFolder folder;
  const DraftCheck check = CheckDraft(folder, FullDraft());
  EXPECT_TRUE(check.problems.empty()) << check.problems[0].text;
  // The summary names each setting the draft changes, here closing seconds set to 30.
  EXPECT_NE(check.summary.find("closing_seconds: countdown starts at 30"), std::string::npos)
      << check.summary;
  ASSERT_TRUE(check.intro_seconds && check.song_seconds);
  // The lengths of the example sounds are expected to be within one second of these values.
  EXPECT_NEAR(*check.song_seconds, 34, 1);
  EXPECT_NEAR(*check.intro_seconds, 21, 1);

  // The song's length is known even while another field has a problem.
  GreetingDraft draft = FullDraft();
  // A missing first card gives one problem, yet the song is still measured, so a check doesn't
  // stop at the first bad field.
  draft.cards[0] = "/nonexistent/card.png";
  const DraftCheck with_problem = CheckDraft(folder, draft);
  EXPECT_EQ(with_problem.problems.size(), 1u);
  ASSERT_TRUE(with_problem.song_seconds);
  EXPECT_NEAR(*with_problem.song_seconds, 34, 1);
}

// Two files both named card.png come from different folders. The good one in a and the broken one
// in b must not be mixed up, so the one problem lands on the second card. Its text carries
// card-2.png, not the source file's name.
TEST(DraftCheckTest, FilesOfTheSameNameFromTwoFoldersStayApart) {
  TempFolder a, b;
  fs::copy_file(kExamples + "/card-1.png", a.path() / "card.png");
  Write(b.path() / "card.png", "not a picture");
  GreetingDraft draft = FullDraft();
  draft.cards[0] = (a.path() / "card.png").string();
  draft.cards[1] = (b.path() / "card.png").string();
  DraftFolder folder;
  const DraftCheck check = CheckDraft(folder, draft);
  ASSERT_EQ(check.problems.size(), 1u);
  EXPECT_EQ(check.problems[0].field, DraftField::kCard2) << check.problems[0].text;
  EXPECT_NE(check.problems[0].text.find("card-2.png"), std::string::npos)
      << check.problems[0].text;
}

// ---- saving --------------------------------------------------------------------

TEST(SaveDraftTest, TheFolderHoldsTheGreetingAndEveryFile) {
  // Saving copies every file beside greeting.toml under the names listed below.
  TempFolder target;
  const std::string path = (target.path() / "greeting.toml").string();
  ASSERT_TRUE(SaveDraft(FullDraft(), path));
  EXPECT_EQ(target.Names(),
            (std::vector<std::string>{"card-1.png", "card-2.png", "card-3.png", "card-4.png",
                                      "centrepiece.jpg", "greeting.toml", "intro.ogg", "song.mp3"}));
  // The copy is byte for byte the same as the source.
  EXPECT_EQ(Read(target.path() / "song.mp3"), Read(kExamples + "/song.mp3"));
  const OpenedDraft opened = OpenDraft(path);
  EXPECT_TRUE(opened.problems.empty()) << opened.problems[0];
  // Opening the saved greeting gives absolute paths inside the target folder, so it now refers to
  // its copies.
  EXPECT_EQ(opened.draft.cards[3], (target.path() / "card-4.png").string());
  EXPECT_EQ(opened.draft.message, FullDraft().message);
  EXPECT_EQ(opened.draft.closing_seconds, 30);
  // Saving again in place copies nothing more.
  ASSERT_TRUE(SaveDraft(opened.draft, path));
  EXPECT_EQ(target.Names().size(), 8u);
}

// Names already in the target decide each copy's name. card-1.png holds other bytes, so the copy
// becomes card-1-2.png. card-2.png holds the same bytes and is reused. The file from other goes in
// as card-3.png, and slot 3 shares slot 0's copy.
TEST(SaveDraftTest, ClashesGetANumberAndSameFilesAreShared) {
  TempFolder target, other;
  Write(target.path() / "card-1.png", "somebody else's picture");        // a different file
  fs::copy_file(kExamples + "/card-2.png", target.path() / "card-2.png");  // the same file
  fs::copy_file(kExamples + "/card-1.png", other.path() / "card-3.png");   // same name, other bytes
  GreetingDraft draft = FullDraft();
  draft.cards[2] = (other.path() / "card-3.png").string();
  draft.cards[3] = draft.cards[0];  // one file in two slots
  const std::string path = (target.path() / "greeting.toml").string();
  ASSERT_TRUE(SaveDraft(draft, path));
  EXPECT_EQ(Read(target.path() / "card-1.png"), "somebody else's picture");
  EXPECT_EQ(Read(target.path() / "card-1-2.png"), Read(kExamples + "/card-1.png"));
  // Identical bytes mean no numbered second copy of card-2.png is made.
  EXPECT_FALSE(fs::exists(target.path() / "card-2-2.png"));
  const OpenedDraft opened = OpenDraft(path);
  EXPECT_EQ(fs::path(opened.draft.cards[0]).filename(), "card-1-2.png");
  EXPECT_EQ(fs::path(opened.draft.cards[1]).filename(), "card-2.png");
  EXPECT_EQ(fs::path(opened.draft.cards[2]).filename(), "card-3.png");
  EXPECT_EQ(fs::path(opened.draft.cards[3]).filename(), "card-1-2.png");
  // No name starting with a dot is left behind in the target.
  for (const std::string& name : target.Names()) EXPECT_NE(name[0], '.') << name;
}

// A missing centrepiece doesn't stop the save. Opening the result reports one problem naming
// cake.jpg.
TEST(SaveDraftTest, AMissingFileIsNamedAndTheGreetingStillSaved) {
  TempFolder target;
  GreetingDraft draft = FullDraft();
  draft.centrepiece = "/nonexistent/cake.jpg";
  const std::string path = (target.path() / "greeting.toml").string();
  ASSERT_TRUE(SaveDraft(draft, path));
  const OpenedDraft opened = OpenDraft(path);
  ASSERT_EQ(opened.problems.size(), 1u);
  EXPECT_NE(opened.problems[0].find("cake.jpg"), std::string::npos);
}

// A greeting's folder may hold named pipes; opening it must not wait on them
// (the window would hang).
TEST(OpenDraftTest, NamedPipesAreNotWaitedOn) {
  TempFolder folder;
  const fs::path greeting = folder.path() / "greeting.toml";
  Write(greeting, "cards = [\"a.png\", \"a.png\", \"a.png\", \"a.png\"]\n");
  // Opening a FIFO for reading blocks until a writer opens it, and none ever does here. So if the
  // card or the greeting file were opened that way, the test would hang.
  ASSERT_EQ(mkfifo((folder.path() / "a.png").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((folder.path() / "pipe.toml").c_str(), 0600), 0);
  const OpenedDraft opened = OpenDraft(greeting.string());
  ASSERT_FALSE(opened.problems.empty());
  EXPECT_NE(opened.problems[0].find("a.png"), std::string::npos) << opened.problems[0];
  // The card's path is kept and resolved against the greeting's folder even though the card is
  // unusable.
  EXPECT_EQ(opened.draft.cards[0], (folder.path() / "a.png").string());
  // No thumbnail is made for a pipe.
  EXPECT_FALSE(PictureThumbnail(opened.draft.cards[0]));
  const OpenedDraft pipe = OpenDraft((folder.path() / "pipe.toml").string());
  EXPECT_FALSE(pipe.problems.empty());
}

TEST(SaveDraftTest, AFolderThatTakesNoFilesGetsNone) {
  // Root ignores permission bits, so the read-only folder would take files and the test would not
  // hold.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempFolder locked;
  // 0555 takes away write permission, so nothing can be created in the folder.
  chmod(locked.path().c_str(), 0555);
  EXPECT_FALSE(SaveDraft(FullDraft(), (locked.path() / "greeting.toml").string()));
  // Write permission is given back so the folder can be listed as empty and removed afterwards.
  chmod(locked.path().c_str(), 0755);
  EXPECT_TRUE(locked.Names().empty());
}

TEST(SaveDraftTest, AFailedCopyTakesBackWhatThisSaveCopied) {
  TempFolder target;
  GreetingDraft draft = FullDraft();
  // A folder where a file should be: the copy of it fails after the cards went in.
  TempFolder odd;
  // A directory stands where the song file should be, so copying it fails after the cards have
  // already gone in.
  fs::create_directory(odd.path() / "song.mp3");
  draft.song = (odd.path() / "song.mp3").string();
  EXPECT_FALSE(SaveDraft(draft, (target.path() / "greeting.toml").string()));
  // The target must be empty again, so SaveDraft removes the files this save copied. Names()[0] is
  // read only when the check fails.
  EXPECT_TRUE(target.Names().empty()) << target.Names()[0];
}

// ---- the child process -------------------------------------------------------------

TEST(ChildJobTest, ProgressComesFromTheTerminalAndCancelEndsIt) {
  // LastPercent gives the last percentage in the text as a fraction, for example 42% becomes 0.42
  // and 50.5% becomes 0.505. It returns -1 when there is none, and terminal codes before the
  // number don't matter.
  struct Case {
    std::string text;
    double fraction;
  } cases[] = {{"\r\033[Krecording:  42%, 10 s elapsed", 0.42},
               {"recording: 100%", 1.0},
               {"no progress here", -1},
               {"50.5% done", 0.505}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ChildJob::LastPercent(c.text), c.fraction) << c.text;

  auto loop = Glib::MainLoop::create();
  ChildJob job;
  double last = -2;
  int status = 99;
  std::string output;
  // The script writes 37% only if its standard error is a terminal (-t 2), then sleeps 30 seconds,
  // so only Cancel can end it in time. The first callback gets progress; the second gets the end
  // status and output.
  const Result<void> started = job.Start(
      {"/bin/sh", "-c", "if [ -t 2 ]; then printf 'recording:  37%%' >&2; fi; echo said; sleep 30"},
      [&](double f) {
        last = f;
        // The job is cancelled from inside the progress callback as soon as a positive fraction
        // arrives.
        if (f > 0) job.Cancel();
      },
      [&](int s, const std::string& o) {
        status = s;
        output = o;
        loop->quit();
      });
  ASSERT_TRUE(started) << started.reason();
  // If the end callback never comes, this 20-second timeout stops the loop so the test fails
  // instead of hanging. Returning false makes it fire once.
  auto guard = Glib::signal_timeout().connect_seconds([&] { loop->quit(); return false; }, 20);
  loop->run();
  guard.disconnect();
  EXPECT_DOUBLE_EQ(last, 0.37) << "the child's standard error is a terminal";
  // A status of -1 is what the job reports when a signal ended the child.
  EXPECT_EQ(status, -1) << "ended by the signal";
  EXPECT_FALSE(job.running());

  // A program that is not there says so.
  const Result<void> missing = job.Start({"/nonexistent/greeting-show"}, nullptr, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.reason().find("/nonexistent/greeting-show"), std::string::npos);
}

// ---- greeting-show --make --------------------------------------------------------

TEST(MakeOptionTest, CommandLine) {
  // --make takes at most one greeting, either as the next argument or after "=", and "--" lets a
  // name start with a dash. Combining it with another action or option, or naming two greetings,
  // fails.
  struct Case {
    std::vector<std::string> arguments;
    bool ok;
    std::string greeting;
  } cases[] = {{{"--make"}, true, ""},
               {{"--make", "sam.toml"}, true, "sam.toml"},
               {{"--make=sam.toml"}, true, "sam.toml"},
               {{"--make", "--", "-odd.toml"}, true, "-odd.toml"},
               {{"--make", "--check", "x.toml"}, false, ""},
               {{"--make", "a.toml", "b.toml"}, false, ""},
               {{"--make", "--size", "640x480"}, false, ""}};
  for (const Case& c : cases) {
    const Result<CommandLine> line = ParseCommandLine(c.arguments);
    ASSERT_EQ(line.ok(), c.ok) << c.arguments[0] << " " << (line ? "" : line.reason());
    if (!line) continue;
    EXPECT_EQ(line->action, Action::kMake);
    EXPECT_EQ(line->greeting, c.greeting);
  }
}

// Runs a copy of greeting-show from `folder` and gives its exit status and output.
int RunCopy(const fs::path& folder, const std::vector<std::string>& arguments, std::string* output) {
  // The shipped binary is copied into the folder so that it looks for the maker beside itself. The
  // copy is overwritten on each call because a test runs it several times.
  fs::copy_file(GS_SHIPPED_PATH, folder / "greeting-show", fs::copy_options::overwrite_existing);
  std::string command = "cd '" + folder.string() + "' && ./greeting-show";
  // Each argument is wrapped in single quotes so that spaces and leading dashes reach the program
  // as one word.
  for (const std::string& a : arguments) command += " '" + a + "'";
  // Standard error is merged into the output so that messages can be checked.
  command += " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  output->clear();
  while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) output->append(buffer, got);
  // WEXITSTATUS takes the program's exit code out of the status pclose returns.
  return WEXITSTATUS(pclose(pipe));
}

TEST(MakeOptionTest, StartsTheMakerBesideItOrSaysItIsNotInstalled) {
  TempFolder folder;
  std::string output;
  // With no maker beside it, the show exits with 1 and says the maker is not installed.
  EXPECT_EQ(RunCopy(folder.path(), {"--make"}, &output), 1);
  EXPECT_NE(output.find("greeting maker is not installed"), std::string::npos) << output;

  // A stand-in maker that writes down how it was started.
  Write(folder.path() / "greeting-show-maker",
        "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$(dirname \"$0\")/started\"\n");
  chmod((folder.path() / "greeting-show-maker").c_str(), 0755);
  EXPECT_EQ(RunCopy(folder.path(), {"--make", "--", "-odd name.toml"}, &output), 0) << output;
  // The show passes "--" before the odd name, so the maker never takes it for an option.
  EXPECT_EQ(Read(folder.path() / "started"), "[--]\n[-odd name.toml]\n");
  EXPECT_EQ(RunCopy(folder.path(), {"--make"}, &output), 0) << output;
  // With no greeting, the maker gets no arguments at all, so "started" is empty.
  EXPECT_EQ(Read(folder.path() / "started"), "");
}

TEST(MakeOptionTest, TheShowItselfNeedsNoToolkit) {
  // The maker is a program of its own: greeting-show loads no GTK library.
  FILE* pipe = popen(("ldd '" + std::string(GS_SHIPPED_PATH) + "'").c_str(), "r");
  std::string libraries;
  char buffer[4096];
  while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) libraries.append(buffer, got);
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_NE(libraries.find("libX11"), std::string::npos) << libraries;
  for (const char* toolkit : {"libgtk", "libgtkmm", "libgstreamer"})
    EXPECT_EQ(libraries.find(toolkit), std::string::npos) << toolkit << " in\n" << libraries;
}

}  // namespace
}  // namespace gs
