#pragma once

// moc cannot read the standard library's concepts, which <coroutine> pulls in.
#ifndef Q_MOC_RUN
#include <coroutine>
#include <utility>
#include <vector>
#endif

// Coroutines waiting for one outcome. Every waiter is resumed exactly once: by resolve(), or with
// the fallback value when the list goes away, so no caller stays suspended after its owner ended.
// A resumed coroutine may run on inside resolve() (or the owner's destructor): it must check that
// its owner still works before touching it.
template<typename T>
class KWaiters
{
public:
    explicit KWaiters(T fallback = T{})
        : m_fallback(std::move(fallback))
    {
    }
    ~KWaiters() { resolve(m_fallback); }
    KWaiters(const KWaiters &) = delete;
    KWaiters &operator=(const KWaiters &) = delete;

    class Awaiter
    {
    public:
        explicit Awaiter(KWaiters *list)
            : m_list(list)
        {
        }
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            m_handle = handle;
            m_list->m_waiting.push_back(this);
        }
        T await_resume() { return std::move(m_result); }

    private:
        friend class KWaiters;
        KWaiters *m_list;
        std::coroutine_handle<> m_handle;
        T m_result{};
    };

    Awaiter wait() { return Awaiter(this); }
    bool isEmpty() const { return m_waiting.empty(); }

    // Resumes everyone waiting now; waiters added meanwhile wait for the next outcome. The list
    // itself may be gone when a resumed coroutine returns, so nothing of it is used afterwards.
    void resolve(const T &value)
    {
        const T outcome = value;
        std::vector<Awaiter *> waiting = std::exchange(m_waiting, {});
        for (Awaiter *w : waiting) {
            w->m_result = outcome;
            w->m_handle.resume();
        }
    }

private:
    T m_fallback;
    std::vector<Awaiter *> m_waiting;
};
