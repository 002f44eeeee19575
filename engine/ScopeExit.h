#pragma once
// The one scope guard: a step that must run when a scope is left, however it
// is left (return or exception), unless the scope dismissed it because what
// it guards has come out right.
//
//   ScopeExit putBack([&] { Undo(); });
//   ... every early return and throw runs Undo() ...
//   putBack.Dismiss();  // done: nothing to put back

#include <utility>

namespace namoru {

template <class Step>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Step step) : step_(std::move(step)) {}
  ~ScopeExit() {
    if (armed_) step_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  void Dismiss() { armed_ = false; }

 private:
  Step step_;
  bool armed_ = true;
};

}  // namespace namoru
