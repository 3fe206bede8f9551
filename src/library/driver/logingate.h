#pragma once

#include <QtGlobal>

// One background sign-in at a time for answers that found the token refused. A request notes the
// generation before it is sent; a refusal starts a sign-in only when none runs and none finished
// since that request was prepared (its answer is already behind the new token). Everything runs
// on the UI event loop.
class LoginGate
{
public:
    // Marks a sign-in running until the guard goes out of scope (then the generation moves on).
    class Running
    {
    public:
        explicit Running(LoginGate &gate)
            : m_gate(&gate)
        {
            m_gate->m_running = true;
        }
        ~Running()
        {
            if (m_gate) {
                m_gate->m_running = false;
                ++m_gate->m_generation;
            }
        }
        Running(Running &&other) noexcept
            : m_gate(other.m_gate)
        {
            other.m_gate = nullptr;
        }
        Running(const Running &) = delete;
        Running &operator=(const Running &) = delete;
        Running &operator=(Running &&) = delete;

    private:
        LoginGate *m_gate;
    };

    quint64 generation() const { return m_generation; }
    bool isRunning() const { return m_running; }
    bool shouldStart(quint64 preparedAt) const { return !m_running && preparedAt == m_generation; }
    [[nodiscard]] Running enter() { return Running(*this); }

private:
    bool m_running = false;
    quint64 m_generation = 0;
};
