#pragma once
// What an operation of the layer gives back: done or a value, or the errno of
// the system call that failed, read right after that call. There is no "last
// error" kept anywhere else.

#include <optional>
#include <utility>

namespace namoru {

// A failure and its errno (never 0).
struct Failure {
  int error;
};

// The outcome of an operation that gives nothing back but success.
class Status {
 public:
  Status() = default;  // done
  Status(Failure failure) : error_(failure.error) {}  // NOLINT: a failure is a status

  explicit operator bool() const { return error_ == 0; }
  bool ok() const { return error_ == 0; }
  // errno of the failed call; 0 when done.
  int Error() const { return error_; }

 private:
  int error_ = 0;
};

// A value, or the errno of the failure that kept it from being made. Reads
// like std::optional and converts to one, for callers that only ask whether
// there is a value.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}          // NOLINT: a value is a result
  Result(Failure failure) : error_(failure.error) {}      // NOLINT: so is a failure

  explicit operator bool() const { return value_.has_value(); }
  bool has_value() const { return value_.has_value(); }
  // errno of the failed call; 0 when there is a value.
  int Error() const { return error_; }

  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& value() & { return value_.value(); }
  const T& value() const& { return value_.value(); }
  T&& value() && { return std::move(value_).value(); }
  template <class U>
  T value_or(U&& fallback) const& {
    return value_.value_or(std::forward<U>(fallback));
  }

  operator std::optional<T>() const& { return value_; }           // NOLINT: reads as an optional
  operator std::optional<T>() && { return std::move(value_); }    // NOLINT

  friend bool operator==(const Result& a, const std::optional<T>& b) { return a.value_ == b; }

 private:
  std::optional<T> value_;
  int error_ = 0;
};

}  // namespace namoru
