#pragma once

#include <QDebug>
#include <QString>

// Two values of any types; its text form is "Pair(first: <first>, second: <second>)".
template<typename A, typename B>
struct Pair
{
    A first{};
    B second{};

    bool operator==(const Pair &) const = default;

    // Either type needs a QDebug stream operator; texts appear without quotes.
    QString toString() const
    {
        QString text;
        QDebug(&text).noquote().nospace() << "Pair(first: " << first << ", second: " << second << ")";
        return text;
    }
};
