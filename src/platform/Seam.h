#pragma once

#include <functional>
#include <utility>

namespace platform {

// A call that tests may replace for a while. It holds the program's own behaviour; Replace
// puts another in for as long as the returned object lives and then puts back whatever was
// there before, as the message-box recorder does with the box handler.
template <class Signature> class Seam;

template <class R, class... Args> class Seam<R(Args...)>
{
public:
    using Function = std::function<R(Args...)>;

    explicit Seam(Function real) : m_current(std::move(real)) {}
    Seam(const Seam&) = delete;
    Seam& operator=(const Seam&) = delete;

    R operator()(Args... args) const { return m_current(std::forward<Args>(args)...); }

    class Replacement
    {
    public:
        Replacement(Seam& seam, Function with)
            : m_seam(seam), m_previous(std::exchange(seam.m_current, std::move(with)))
        {
        }
        ~Replacement() { m_seam.m_current = std::move(m_previous); }
        Replacement(const Replacement&) = delete;
        Replacement& operator=(const Replacement&) = delete;

    private:
        Seam& m_seam;
        Function m_previous;
    };

    [[nodiscard]] Replacement Replace(Function with) { return Replacement(*this, std::move(with)); }

private:
    Function m_current;
};

} // namespace platform
