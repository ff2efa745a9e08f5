// Callback handle: a nullable, owning holder of one callable, typed by a result
// and an argument type list (DArgList<A, DArgList<B, DNullArg>>).
#pragma once

#include <type_traits>
#include <utility>

struct DNullArg {};
template <class A, class Rest> struct DArgList {};

template <class R, class... Args> class DFuncCallable {
public:
    virtual ~DFuncCallable() {}
    virtual DFuncCallable *Clone() const = 0;
    virtual R Invoke(Args... args) = 0;
};

// A free or static function.
template <class R, class... Args> class DFuncFree : public DFuncCallable<R, Args...> {
public:
    explicit DFuncFree(R (*f)(Args...)) : func(f) {}
    DFuncCallable<R, Args...> *Clone() const override { return new DFuncFree(func); }
    R Invoke(Args... args) override { return func(args...); }

private:
    R (*func)(Args...);
};

// A member function bound to one object.
template <class O, class R, class... Args> class DFuncMember : public DFuncCallable<R, Args...> {
public:
    DFuncMember(O *o, R (O::*m)(Args...)) : object(o), member(m) {}
    DFuncCallable<R, Args...> *Clone() const override { return new DFuncMember(object, member); }
    R Invoke(Args... args) override { return (object->*member)(args...); }

private:
    O *object;
    R (O::*member)(Args...);
};

// Any copyable function object (a lambda, for instance).
template <class F, class R, class... Args> class DFuncObject : public DFuncCallable<R, Args...> {
public:
    explicit DFuncObject(F f) : fn(std::move(f)) {}
    DFuncCallable<R, Args...> *Clone() const override { return new DFuncObject(fn); }
    R Invoke(Args... args) override { return static_cast<R>(fn(args...)); }

private:
    F fn;
};

template <class R, class... Args> class DFuncImpl {
public:
    using Callable = DFuncCallable<R, Args...>;

    DFuncImpl() : callable(nullptr) {}
    explicit DFuncImpl(Callable *c) : callable(c) {}
    DFuncImpl(R (*f)(Args...)) : callable(f ? new DFuncFree<R, Args...>(f) : nullptr) {}
    template <class O>
    DFuncImpl(O *o, R (O::*m)(Args...)) : callable(new DFuncMember<O, R, Args...>(o, m)) {}
    template <class F, class = std::enable_if_t<std::is_invocable_r_v<R, F &, Args...> &&
                                                !std::is_pointer_v<std::decay_t<F>> &&
                                                !std::is_base_of_v<DFuncImpl, std::decay_t<F>>>>
    DFuncImpl(F f) : callable(new DFuncObject<F, R, Args...>(std::move(f))) {}

    DFuncImpl(DFuncImpl const &o) : callable(o.callable ? o.callable->Clone() : nullptr) {}
    DFuncImpl &operator=(DFuncImpl const &o) {
        Callable *c = o.callable ? o.callable->Clone() : nullptr;
        delete callable;
        callable = c;
        return *this;
    }
    ~DFuncImpl() { delete callable; }

    R operator()(Args... args) const {
        if (!callable) {
            if constexpr (std::is_void_v<R>)
                return;
            else
                return R();
        }
        return callable->Invoke(args...);
    }
    bool IsNull() const { return callable == nullptr; }

private:
    Callable *callable;
};

namespace dg_detail {
template <class R, class L, class... Acc> struct FuncOf;
template <class R, class... Acc> struct FuncOf<R, DNullArg, Acc...> {
    using type = DFuncImpl<R, Acc...>;
};
template <class R, class A, class Rest, class... Acc>
struct FuncOf<R, DArgList<A, Rest>, Acc...> : FuncOf<R, Rest, Acc..., A> {};
} // namespace dg_detail

// A copyable callback returning R with the arguments listed by L: a free
// function, a member function bound to an object or any function object.
template <class R, class L> class DFunc : public dg_detail::FuncOf<R, L>::type {
    using Base = typename dg_detail::FuncOf<R, L>::type;

public:
    using Base::Base;
    DFunc() = default;
    DFunc(DFunc const &) = default;
    DFunc &operator=(DFunc const &) = default;
};
