/*
 * Binds every FluidSynth call the program uses from a library opened at run time. Synth() hands
 * out the one table that BoundOnce binds with kSynthLibrary; its declaration says that table is
 * null when the library cannot be opened.
 */
#include "media/synth_library.h"

namespace gs {

// Each Bind fills one field from the symbol of that name, and every Bind runs even after an
// earlier one misses. ok() then reports whether the library and all the calls were found.
bool BindSynth(const char* soname, SynthCalls* calls) {
  LibraryBinder library(soname);
  library.Bind(calls->set_log_function, "fluid_set_log_function");
  library.Bind(calls->new_settings, "new_fluid_settings");
  library.Bind(calls->delete_settings, "delete_fluid_settings");
  library.Bind(calls->settings_setnum, "fluid_settings_setnum");
  library.Bind(calls->settings_setint, "fluid_settings_setint");
  library.Bind(calls->settings_setstr, "fluid_settings_setstr");
  library.Bind(calls->new_synth, "new_fluid_synth");
  library.Bind(calls->delete_synth, "delete_fluid_synth");
  library.Bind(calls->synth_sfload, "fluid_synth_sfload");
  library.Bind(calls->synth_write_s16, "fluid_synth_write_s16");
  library.Bind(calls->new_player, "new_fluid_player");
  library.Bind(calls->delete_player, "delete_fluid_player");
  library.Bind(calls->player_add_mem, "fluid_player_add_mem");
  library.Bind(calls->player_set_loop, "fluid_player_set_loop");
  library.Bind(calls->player_play, "fluid_player_play");
  library.Bind(calls->player_stop, "fluid_player_stop");
  library.Bind(calls->player_get_status, "fluid_player_get_status");
  return library.ok();
}

const SynthCalls* Synth() {
  return BoundOnce(BindSynth, kSynthLibrary);
}

}  // namespace gs
