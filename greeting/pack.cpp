// Packing checks the greeting exactly as playing it would, so a packed copy
// never carries a greeting its receiver cannot play.
#include "greeting/pack.h"

#include "core/quoted.h"
#include "greeting/payload_archive.h"
#include "greeting/load.h"

namespace gs {

PackOutcome PackGreeting(const std::string& greeting_path, const std::string& executable,
                         const std::string& target) {
  GreetingLoad load = LoadGreetingFile(greeting_path, true);
  if (!load.problems.empty()) return {std::move(load.problems), true};
  const Result<void> written = WritePackedExecutable(executable, load.carried, target);
  if (!written) return {{written.reason()}, false};
  return {};
}

CarriedGreeting ReadCarriedGreeting(const std::string& executable, const std::string& shown_as) {
  CarriedGreeting out;
  const std::string name = shown_as.empty() ? executable : shown_as;
  const PayloadReading reading = ReadPayloadFromFile(executable);
  if (reading.status == PayloadStatus::kNone) return out;
  if (reading.status == PayloadStatus::kDamaged) {
    out.problems.push_back(Quoted(name) + ": the packed greeting is damaged (" + reading.problem +
                           "); pack it again");
    return out;
  }
  GreetingLoad load = LoadGreetingFromPayload(reading.payload, name + " (packed greeting)");
  out.greeting = std::move(load.greeting);
  out.problems = std::move(load.problems);
  return out;
}

}  // namespace gs
