#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// The answer of every driver and facade operation: failures are values, never exceptions.
// `code` is 0 on success, else the HTTP status, a code of the source's own answer, or -1.
template<typename T>
struct DriverResult
{
    bool success = false;
    int code = -1;
    std::optional<QString> message;
    std::optional<T> data;

    static DriverResult ok(T value)
    {
        DriverResult r;
        r.success = true;
        r.code = 0;
        r.data = std::move(value);
        return r;
    }

    // Without a message: the translated "query_library_fail", in the language of the moment.
    static DriverResult fail(std::optional<QString> message = std::nullopt, int code = -1)
    {
        DriverResult r;
        r.code = code;
        r.message = message ? std::move(message) : defaultFailMessage();
        return r;
    }

    // A failed HTTP answer: its status (or -1) and its status text (or the default message).
    static DriverResult fromResponse(std::optional<int> status, const QString &statusText)
    {
        DriverResult r;
        r.code = status.value_or(-1);
        r.message = statusText.isEmpty() ? defaultFailMessage() : statusText;
        return r;
    }

    // The same failure with another payload type.
    template<typename U>
    static DriverResult failedAs(const DriverResult<U> &other)
    {
        DriverResult r;
        r.code = other.code;
        r.message = other.message;
        return r;
    }

private:
    static QString defaultFailMessage();
};

QString driverFailMessage();

template<typename T>
QString DriverResult<T>::defaultFailMessage()
{
    return driverFailMessage();
}

// Operations that answer nothing but success or failure.
struct NoData
{
    bool operator==(const NoData &) const = default;
};
