/*
 * Plays MIDI tunes through the FluidSynth library, opened at run time, with a soundfont found on
 * disk. MidiSource is a tune source: Prepare must run first, building settings, a synthesiser and
 * a player from the tune's bytes, after which Render fills interleaved 16-bit stereo frames until
 * the player stops. RenderMidi drives the same source to the end and packs the result into one
 * WAV. One process-wide lock serialises creating and deleting synthesiser objects, and the
 * library's logging is silenced once.
 */
#include "media/midi_synth.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>

#include "media/synth_library.h"

namespace gs {
namespace {

constexpr unsigned kRate = 44100;
constexpr unsigned kChannels = 2;
constexpr const char* kSoundfontDir = "/usr/share/sounds/sf2";
constexpr const char* kDefaultSoundfont = "/usr/share/sounds/sf2/default-GM.sf2";

void IgnoreLog(int, const char*, void*) {}

// The synthesiser logs to the terminal by default; the program never prints.
void SilenceSynth(const SynthCalls& fluid) {
  static std::once_flag once;
  std::call_once(once, [&fluid] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
      fluid.set_log_function(level, IgnoreLog, nullptr);
    }
  });
}

// Creating and deleting synthesisers touches the library's shared state;
// one at a time (an old tune may still be loading while a new one starts).
std::mutex& SynthLifecycleLock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: threads outlive exit
  return *lock;
}

}  // namespace

// The default file wins if present; otherwise the .sf2 files in the folder, matched in any letter
// case, are sorted and the first by name is taken. The error_code forms make a missing folder give
// an empty result instead of throwing.
std::string FindSoundfont() {
  std::error_code error;
  if (std::filesystem::is_regular_file(kDefaultSoundfont, error)) return kDefaultSoundfont;
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(kSoundfontDir, error)) {
    const auto& path = entry.path();
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".sf2" && entry.is_regular_file(error)) found.push_back(path.string());
  }
  if (found.empty()) return {};
  std::sort(found.begin(), found.end());
  return found.front();
}

std::string MidiPlaybackProblem() {
  if (!Synth()) return MissingLibraryText("playing MIDI", kSynthLibrary);
  if (FindSoundfont().empty()) {
    return "playing MIDI needs a General MIDI sound font, and none is installed in " +
           std::string(kSoundfontDir) + " (Debian: apt install timgm6mb-soundfont)";
  }
  return {};
}

MidiSource::MidiSource(std::shared_ptr<const std::vector<uint8_t>> bytes, bool loop)
    : bytes_(std::move(bytes)), loop_(loop) {}

// Only a source whose Prepare reached the library owns anything. Under the lifecycle lock the
// player is stopped and freed before the synthesiser it plays on, and the settings go last, the
// reverse of their creation.
MidiSource::~MidiSource() {
  if (!fluid_) return;
  std::lock_guard<std::mutex> lock(SynthLifecycleLock());
  if (player_) {
    fluid_->player_stop(player_);
    fluid_->delete_player(player_);
  }
  if (synth_) fluid_->delete_synth(synth_);
  if (settings_) fluid_->delete_settings(settings_);
}

bool MidiSource::Prepare() {
  // Opening the synthesiser library is slow too; without it the tune is not heard.
  fluid_ = Synth();
  if (!fluid_) return false;
  const SynthCalls& fluid = *fluid_;
  SilenceSynth(fluid);
  if (!bytes_ || bytes_->empty()) return false;
  const std::string soundfont = FindSoundfont();
  if (soundfont.empty()) return false;
  // The lock is taken only after the slow library and soundfont lookups, and covers every object
  // created below.
  std::lock_guard<std::mutex> lock(SynthLifecycleLock());

  settings_ = fluid.new_settings();
  if (!settings_) return false;
  fluid.settings_setnum(settings_, "synth.sample-rate", kRate);
  // One stereo pair of outputs, matching the two interleaved channels that format() reports.
  fluid.settings_setint(settings_, "synth.audio-channels", 1);
  // Events follow the rendered samples, not the wall clock, so the tune
  // keeps its pace whatever the output does.
  fluid.settings_setstr(settings_, "player.timing-source", "sample");
  fluid.settings_setint(settings_, "synth.lock-memory", 0);
  synth_ = fluid.new_synth(settings_);
  if (!synth_) return false;
  if (fluid.synth_sfload(synth_, soundfont.c_str(), 1) == FLUID_FAILED) return false;
  player_ = fluid.new_player(synth_);
  if (!player_) return false;
  if (fluid.player_add_mem(player_, bytes_->data(), bytes_->size()) != FLUID_OK) return false;
  // -1 repeats the tune without end; 1 plays it once, after which the player stops and Render
  // returns 0.
  fluid.player_set_loop(player_, loop_ ? -1 : 1);
  return fluid.player_play(player_) == FLUID_OK;
}

audio::PcmFormat MidiSource::format() const {
  return {audio::SampleEncoding::kS16, kChannels, kRate};
}

size_t MidiSource::Render(uint8_t* out, size_t max_frames) {
  if (!synth_ || !player_ || fluid_->player_get_status(player_) != FLUID_PLAYER_PLAYING) return 0;
  // Left samples go to 16-bit slots 0, 2, 4 and so on, right samples to 1, 3, 5, giving
  // interleaved frames; a full max_frames is reported whenever the write succeeds.
  if (fluid_->synth_write_s16(synth_, static_cast<int>(max_frames), out, 0, 2, out, 1, 2) !=
      FLUID_OK) {
    return 0;
  }
  return max_frames;
}

Result<DecodedSound> RenderMidi(const uint8_t* data, size_t length) {
  if (const std::string problem = MidiPlaybackProblem(); !problem.empty()) return Fail(problem);
  MidiSource source(std::make_shared<const std::vector<uint8_t>>(data, data + length), false);
  if (!source.Prepare()) return Fail("is a MIDI file the synthesiser cannot play");
  constexpr size_t kChunkFrames = 4096;
  std::vector<int16_t> samples;
  for (;;) {
    const size_t at = samples.size();
    // Stops before growing past the byte limit: each sample takes 2 bytes, so one chunk adds 4096
    // × 2 × 2 = 16384 bytes.
    if ((at + kChunkFrames * kChannels) * 2 > kMaxDecodedPcmBytes) {
      return Fail("plays for longer than " + std::to_string(kMaxDecodedPcmBytes >> 20) +
                  " MiB of samples hold; shorten it");
    }
    samples.resize(at + kChunkFrames * kChannels);
    const size_t frames = source.Render(reinterpret_cast<uint8_t*>(samples.data() + at),
                                        kChunkFrames);
    // Keeps only what was rendered; a zero-frame render, which comes once the player has stopped,
    // ends the loop.
    samples.resize(at + frames * kChannels);
    if (frames == 0) break;
  }
  if (samples.empty()) return Fail("is a MIDI file without sound");
  DecodedSound sound;
  sound.sample_rate = kRate;
  sound.channels = kChannels;
  sound.frames = samples.size() / kChannels;
  sound.bytes = MakePcm16Wave(samples, kRate, kChannels);
  return sound;
}

}  // namespace gs
