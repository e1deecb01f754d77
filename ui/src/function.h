/*
 * Type erasure through one heap object: the constructor wraps the callable in an Impl held by a
 * Base pointer, and a call reaches it through Base's virtual function.
 */
#pragma once
// A move-only callable, so callbacks can own move-only values (results,
// secrets, handles) that std::function would refuse.

#include <memory>
#include <type_traits>
#include <utility>

namespace norvex::ui {

template <class Signature>
class UniqueFunction;

template <class R, class... Args>
class UniqueFunction<R(Args...)> {
public:
    UniqueFunction() = default;
    // The first condition keeps this template from competing with the move constructor when the
    // argument is itself a UniqueFunction.
    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, UniqueFunction> && std::is_invocable_r_v<R, F&, Args...>)
        UniqueFunction(F&& f)
        : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

    UniqueFunction(UniqueFunction&&) noexcept = default;
    UniqueFunction& operator=(UniqueFunction&&) noexcept = default;

    // Must not be called while empty: a default-constructed or moved-from object has a null impl_,
    // which operator bool reports.
    R operator()(Args... args) { return impl_->call(std::forward<Args>(args)...); }
    explicit operator bool() const { return impl_ != nullptr; }

private:
    struct Base {
        virtual ~Base() = default;
        virtual R call(Args... args) = 0;
    };
    template <class F>
    struct Impl final : Base {
        explicit Impl(F&& fn) : f(std::move(fn)) {}
        explicit Impl(const F& fn) : f(fn) {}
        R call(Args... args) override { return f(std::forward<Args>(args)...); }
        F f;
    };
    std::unique_ptr<Base> impl_;
};

}  // namespace norvex::ui
