#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// Why an operation failed, as far as the driver can tell; what the user is shown follows it
// (userFailureText).
enum class FailureCause {
    Unknown,
    Rejected,    // the server refused the account or token (401, 403)
    Unreachable, // no answer: the connection was refused, the host is unknown, it timed out
    BadAnswer,   // an answer that is not the server's kind: a web page, nothing, another shape
    ServerError, // the server answered with an error of its own (5xx)
    Setup,       // a setting of this program is missing; the message says which (translated)
    Missing,     // the folder or file asked for is not there or cannot be read; the message names it
                 // (translated)
};

// The answer of every driver and facade operation: failures are values, never exceptions.
// `code` is 0 on success, else the HTTP status, a code of the source's own answer, or -1.
template<typename T>
struct DriverResult
{
    bool success = false;
    int code = -1;
    std::optional<QString> message;
    std::optional<T> data;
    FailureCause cause = FailureCause::Unknown;

    // The same result with `why` as its cause.
    DriverResult because(FailureCause why) &&
    {
        cause = why;
        return std::move(*this);
    }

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
        r.cause = causeOfStatus(status);
        return r;
    }

    // The same failure with another payload type.
    template<typename U>
    static DriverResult failedAs(const DriverResult<U> &other)
    {
        DriverResult r;
        r.code = other.code;
        r.message = other.message;
        r.cause = other.cause;
        return r;
    }

    static FailureCause causeOfStatus(std::optional<int> status)
    {
        if (!status)
            return FailureCause::Unreachable;
        if (*status == 401 || *status == 403)
            return FailureCause::Rejected;
        if (*status >= 500)
            return FailureCause::ServerError;
        return FailureCause::BadAnswer;
    }

private:
    static QString defaultFailMessage();
};

QString driverFailMessage();

// What failed: a step of adding a library (the availability test or the sign-in), or reading a
// library's content (a folder listing, a category page).
enum class FailureStage { Availability, Login, Browse };

// The translated text shown for a failure of `stage` against `host` ("nas.local:8096"), by its
// cause: never a server's body, a transport's English text or a status code. A cause left unknown
// is taken from a 401 or 403 code, else the stage's own text stands ("login_fail",
// "service_not_available", "query_library_fail"). Setup and Missing causes show the driver's
// (translated) message.
QString userFailureText(FailureCause cause, int code, const std::optional<QString> &message, FailureStage stage,
                        const QString &host);
// The host (and port) of a library address as those texts name it: no scheme, account or path.
QString failureHost(const QString &address);
template<typename T>
QString userFailureText(const DriverResult<T> &result, FailureStage stage, const QString &host)
{
    return userFailureText(result.cause, result.code, result.message, stage, host);
}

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
