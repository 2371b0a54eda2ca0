// FluidSynth, opened on first use: only greetings with a MIDI tune or song
// need it.
#pragma once

#include <fluidsynth.h>

#include "media/optional_library.h"

namespace gs {

inline constexpr OptionalLibrary kSynthLibrary = {"libfluidsynth.so.3", "FluidSynth",
                                                  "libfluidsynth3"};

struct SynthCalls {
  decltype(&fluid_set_log_function) set_log_function;
  decltype(&new_fluid_settings) new_settings;
  decltype(&delete_fluid_settings) delete_settings;
  decltype(&fluid_settings_setnum) settings_setnum;
  decltype(&fluid_settings_setint) settings_setint;
  decltype(&fluid_settings_setstr) settings_setstr;
  decltype(&new_fluid_synth) new_synth;
  decltype(&delete_fluid_synth) delete_synth;
  decltype(&fluid_synth_sfload) synth_sfload;
  decltype(&fluid_synth_write_s16) synth_write_s16;
  decltype(&new_fluid_player) new_player;
  decltype(&delete_fluid_player) delete_player;
  decltype(&fluid_player_add_mem) player_add_mem;
  decltype(&fluid_player_set_loop) player_set_loop;
  decltype(&fluid_player_play) player_play;
  decltype(&fluid_player_stop) player_stop;
  decltype(&fluid_player_get_status) player_get_status;
};

// The library's calls, or null when it cannot be opened. Opened once, the
// first time this is called.
const SynthCalls* Synth();

// Binds the calls from the library `soname`; false when it or a call is missing.
bool BindSynth(const char* soname, SynthCalls* calls);

}  // namespace gs
