// Packing checks the greeting exactly as playing it would, so a packed copy
// never carries a greeting its receiver cannot play.
#include "greeting/pack.h"

#include <functional>

#include "greeting/payload_archive.h"
#include "greeting/load.h"

namespace gs {

namespace {

// Loads the greeting and, without problems, hands what it carries to `write`.
std::vector<std::string> Pack(
    const std::string& greeting_path,
    const std::function<std::string(const std::vector<PayloadEntry>&)>& write) {
  GreetingLoad load = LoadGreetingFile(greeting_path, true);
  if (!load.problems.empty()) return std::move(load.problems);
  const std::string problem = write(load.carried);
  if (problem.empty()) return {};
  return {problem};
}

}  // namespace

std::vector<std::string> PackGreeting(const std::string& greeting_path,
                                      const std::string& executable, const std::string& target) {
  return Pack(greeting_path, [&](const std::vector<PayloadEntry>& carried) {
    return WritePackedExecutable(executable, carried, target);
  });
}

std::vector<std::string> PackGreeting(const std::string& greeting_path, const uint8_t* player,
                                      size_t player_length, const std::string& target) {
  return Pack(greeting_path, [&](const std::vector<PayloadEntry>& carried) {
    return WritePackedBytes(player, player_length, carried, target);
  });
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
  GreetingLoad load = LoadGreetingFromPayload(reading.payload, name + " (packed greeting)");
  out.greeting = std::move(load.greeting);
  out.problems = std::move(load.problems);
  return out;
}

}  // namespace gs
