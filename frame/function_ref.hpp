// A non-owning reference to something callable: a plain function or a lambda
// that captures the exam's state. It allocates nothing and must not outlive
// what it refers to, so it is passed down the call chain and never stored.
#pragma once

#include <type_traits>
#include <utility>

namespace kv {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  // A plain function.
  FunctionRef(R (*f)(Args...)) noexcept  // NOLINT: implicit by design
      : obj_(reinterpret_cast<void*>(f)), call_([](void* o, Args... args) -> R {
          return reinterpret_cast<R (*)(Args...)>(o)(std::forward<Args>(args)...);
        }) {}

  // Anything else callable with these arguments (a lambda, a function object).
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef> &&
                                              !std::is_pointer_v<std::decay_t<F>> &&
                                              std::is_invocable_r_v<R, F&, Args...>>>
  FunctionRef(F&& f) noexcept  // NOLINT: implicit by design
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(obj_, std::forward<Args>(args)...); }

 private:
  void* obj_;
  R (*call_)(void*, Args...);
};

}  // namespace kv
