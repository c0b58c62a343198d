// A copyable callable of one signature, as the tuning tree keeps its callbacks and its keyboard query.
// TuningControl.h is included far and wide; holding callables through this small type keeps <functional>
// out of all those files.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

template <class Signature>
class TTuningCallback;

template <class Result, class... Args>
class TTuningCallback<Result(Args...)> {
    // Any callable of the signature converts; another callback is copied or moved instead.
    template <class Function>
    static constexpr bool kAccepts = !std::is_same_v<std::remove_cvref_t<Function>, TTuningCallback> &&
                                     std::is_invocable_r_v<Result, std::remove_cvref_t<Function>&, Args...>;

public:
    TTuningCallback() = default;

    template <class Function, std::enable_if_t<kAccepts<Function>, int> = 0>
    TTuningCallback(Function&& function)
        : m_pTarget(std::make_unique<TTarget<std::remove_cvref_t<Function>>>(std::forward<Function>(function)))
    {}

    // A copy holds a copy of the callable, so a callable with state of its own keeps it apart.
    TTuningCallback(const TTuningCallback& other) : m_pTarget(other.m_pTarget ? other.m_pTarget->Clone() : nullptr) {}
    TTuningCallback(TTuningCallback&&) noexcept = default;
    TTuningCallback& operator=(const TTuningCallback& other)
    {
        if (this != &other)
            *this = TTuningCallback(other);
        return *this;
    }
    TTuningCallback& operator=(TTuningCallback&&) noexcept = default;
    ~TTuningCallback() = default;

    explicit operator bool() const { return m_pTarget != nullptr; }
    // Calls the callable; it must be set.
    Result operator()(Args... args) const { return m_pTarget->Call(std::forward<Args>(args)...); }

private:
    class ITarget {
    public:
        virtual ~ITarget() = default;
        virtual Result Call(Args... args) = 0;
        virtual std::unique_ptr<ITarget> Clone() const = 0;
    };

    template <class Function>
    class TTarget final : public ITarget {
    public:
        template <class From>
        explicit TTarget(From&& function) : m_Function(std::forward<From>(function))
        {}
        Result Call(Args... args) override
        {
            if constexpr (std::is_void_v<Result>)
                m_Function(std::forward<Args>(args)...);
            else
                return m_Function(std::forward<Args>(args)...);
        }
        std::unique_ptr<ITarget> Clone() const override { return std::make_unique<TTarget>(m_Function); }

    private:
        Function m_Function;
    };

    std::unique_ptr<ITarget> m_pTarget;
};
