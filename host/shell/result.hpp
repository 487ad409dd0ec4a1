#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tolvanex::shell {

// A failure carried as a value, with the text that is shown to the user.
struct Error {
  std::string message;
};

// Success of an operation that yields nothing: empty means it worked.
using Status = std::optional<Error>;

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Error error) : value_(std::move(error)) {}

  bool ok() const { return std::holds_alternative<T>(value_); }
  T& value() { return std::get<T>(value_); }
  const T& value() const { return std::get<T>(value_); }
  const Error& error() const { return std::get<Error>(value_); }

 private:
  std::variant<T, Error> value_;
};

}  // namespace tolvanex::shell
