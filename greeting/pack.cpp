// Packing checks the greeting exactly as playing it would, so a packed copy
// never carries a greeting its receiver cannot play.
#include "greeting/pack.h"

#include <functional>

#include "core/quoted.h"
#include "greeting/load.h"
#include "greeting/pack_fonts.h"
#include "greeting/payload_archive.h"

namespace gs {

namespace {

// Loads the greeting and, without problems, hands what it carries to `write`.
PackOutcome Pack(const std::string& greeting_path,
                 const std::function<Result<void>(const std::vector<PayloadEntry>&)>& write) {
  // Loading with carry set also gathers the payload entries: the text and each file's bytes.
  GreetingLoad load = LoadGreetingFile(greeting_path, true);
  // Problems with the greeting itself are flagged true, giving the program's status 2.
  if (!load.problems.empty()) return {std::move(load.problems), true};
  Result<std::vector<PayloadEntry>> fonts = CarriedFonts(*load.greeting);
  // A missing subsetter is not a fault of the greeting, so the flag stays false.
  if (!fonts) return {{Quoted(greeting_path) + ": " + fonts.reason()}, false};
  // Fonts go after the text and files in the payload.
  for (PayloadEntry& font : *fonts) load.carried.push_back(std::move(font));
  const Result<void> written = write(load.carried);
  if (!written) return {{written.reason()}, false};
  // An outcome with no problems means the copy was written.
  return {};
}

}  // namespace

PackOutcome PackGreeting(const std::string& greeting_path, const std::string& executable,
                         const std::string& target) {
  return Pack(greeting_path, [&](const std::vector<PayloadEntry>& carried) {
    return WritePackedExecutable(executable, carried, target);
  });
}

PackOutcome PackGreeting(const std::string& greeting_path, const uint8_t* player,
                         size_t player_length, const std::string& target) {
  return Pack(greeting_path, [&](const std::vector<PayloadEntry>& carried) {
    return WritePackedBytes(player, player_length, carried, target);
  });
}

CarriedGreeting ReadCarriedGreeting(const std::string& executable, const std::string& shown_as) {
  CarriedGreeting out;
  // Problem lines name the path the user knows when it is given.
  const std::string name = shown_as.empty() ? executable : shown_as;
  const PayloadReading reading = ReadPayloadFromFile(executable);
  // No payload gives an empty result: neither a greeting nor problems.
  if (reading.status == PayloadStatus::kNone) return out;
  if (reading.status == PayloadStatus::kDamaged) {
    out.problems.push_back(Quoted(name) + ": the packed greeting is damaged (" + reading.problem +
                           "); pack it again");
    return out;
  }
  // Carried fonts are registered before the greeting loads; any font problem line returns here, so
  // the greeting is then not loaded.
  for (const std::string& problem : UseCarriedFonts(reading.payload))
    out.problems.push_back(name + ": the packed greeting's fonts: " + problem + "; pack it again");
  if (!out.problems.empty()) return out;
  // The suffix tells problem lines apart from those of a greeting file on disk.
  GreetingLoad load = LoadGreetingFromPayload(reading.payload, name + " (packed greeting)");
  out.greeting = std::move(load.greeting);
  out.problems = std::move(load.problems);
  return out;
}

}  // namespace gs
