// Packing checks the greeting exactly as playing it would, so a packed copy
// never carries a greeting its receiver cannot play.
#include "greeting/pack.h"

#include "greeting/load.h"
#include "greeting/pack_fonts.h"
#include "greeting/payload_archive.h"

namespace gs {

std::vector<std::string> PackGreeting(const std::string& greeting_path,
                                      const std::string& executable, const std::string& target) {
  GreetingLoad load = LoadGreetingFile(greeting_path, true);
  if (!load.problems.empty()) return std::move(load.problems);
  std::string font_problem;
  std::vector<PayloadEntry> fonts = CarriedFonts(*load.greeting, &font_problem);
  if (!font_problem.empty()) return {greeting_path + ": " + font_problem};
  for (PayloadEntry& font : fonts) load.carried.push_back(std::move(font));
  const std::string problem = WritePackedExecutable(executable, load.carried, target);
  if (problem.empty()) return {};
  return {problem};
}

CarriedGreeting ReadCarriedGreeting(const std::string& executable, const std::string& shown_as) {
  CarriedGreeting out;
  const std::string name = shown_as.empty() ? executable : shown_as;
  const PayloadReading reading = ReadPayloadFromFile(executable);
  if (reading.status == PayloadStatus::kNone) return out;
  if (reading.status == PayloadStatus::kDamaged) {
    out.problems.push_back(name + ": the packed greeting is damaged (" + reading.problem +
                           "); pack it again");
    return out;
  }
  for (const std::string& problem : UseCarriedFonts(reading.payload))
    out.problems.push_back(name + ": the packed greeting's fonts: " + problem + "; pack it again");
  if (!out.problems.empty()) return out;
  GreetingLoad load = LoadGreetingFromPayload(reading.payload, name + " (packed greeting)");
  out.greeting = std::move(load.greeting);
  out.problems = std::move(load.problems);
  return out;
}

}  // namespace gs
