// A non-owning reference to something callable, for callbacks that only live through the call they are
// passed to: unlike std::function it never allocates, whatever the callable captures.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace vq {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef> &&
                                              std::is_invocable_r_v<R, F&, Args...>>>
  FunctionRef(F&& f) noexcept  // NOLINT: converts like std::function does
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(args)...);
        }) {}

  // Refers to nothing; calling it is a fault, so callers that accept it test it first.
  FunctionRef(std::nullptr_t) noexcept : object_(nullptr), call_(nullptr) {}  // NOLINT

  explicit operator bool() const { return call_ != nullptr; }
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

}  // namespace vq
