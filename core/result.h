// Result<T>: what a service that can fail gives back, either its value or
// the reason it failed. A reason is written to be read in a message, after
// whatever names the thing (a file name, a key), without a capital letter or
// a full stop: "cannot be read: Permission denied".
//
//   Result<std::vector<uint8_t>> bytes = ReadWholeFile(path, limit);
//   if (!bytes) return Fail(path + ": " + bytes.reason());
//   Use(*bytes);
//
// Result<void> is for services with nothing to give back but success.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace gs {

// The failure side, made by Fail(reason) and taken by any Result<T>.
struct Failure {
  std::string reason;
};

inline Failure Fail(std::string reason) {
  return Failure{std::move(reason)};
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  T& operator*() { return std::get<0>(state_); }
  const T& operator*() const { return std::get<0>(state_); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }

  // Only when !ok().
  const std::string& reason() const { return std::get<1>(state_).reason; }
  // The failure as it is, to pass on from a Result of another type.
  Failure failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failed_(true), reason_(std::move(failure.reason)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& reason() const { return reason_; }
  Failure failure() const { return Failure{reason_}; }

 private:
  bool failed_ = false;
  std::string reason_;
};

}  // namespace gs
