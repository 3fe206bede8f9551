#pragma once

#include <QScopeGuard>
#include <QtGlobal>

// One sign-in at a time for a driver that signs in again when its server rejects a token.
// A rejection starts a sign-in only when none runs (it joins the running one) and its request was
// prepared after the last sign-in finished (an older request's rejection is already answered by
// the newer token).
class LoginFlight
{
public:
    // The number of sign-ins finished; a request remembers it when it is prepared.
    quint64 generation() const { return m_generation; }
    bool running() const { return m_running; }
    bool shouldStart(quint64 preparedAt) const { return !m_running && preparedAt == m_generation; }
    // Marks a sign-in as running until the returned guard goes.
    [[nodiscard]] auto begin()
    {
        m_running = true;
        return qScopeGuard([this] {
            m_running = false;
            ++m_generation;
        });
    }

private:
    bool m_running = false;
    quint64 m_generation = 0;
};
