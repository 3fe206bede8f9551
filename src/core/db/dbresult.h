#pragma once

#include <QString>

#include <utility>

// The outcome of a database call: a value, or the error text of the statement that failed.
template<typename T>
class DbResult
{
public:
    DbResult() = default;
    DbResult(T value) // NOLINT(google-explicit-constructor): results are returned by value
        : m_value(std::move(value))
        , m_ok(true)
    {
    }

    static DbResult failure(QString error)
    {
        DbResult r;
        r.m_error = std::move(error);
        return r;
    }

    bool ok() const { return m_ok; }
    const QString &error() const { return m_error; }
    const T &value() const { return m_value; }
    T &value() { return m_value; }
    T valueOr(T fallback) const { return m_ok ? m_value : std::move(fallback); }

private:
    T m_value{};
    QString m_error;
    bool m_ok = false;
};
