#pragma once

#include <QMetaType>
#include <QString>

// A choice offered in a list or filter: the value sent or stored, and the label shown.
struct OptionBean
{
    Q_GADGET
    Q_PROPERTY(QString value MEMBER value)
    Q_PROPERTY(QString label MEMBER label)
public:
    QString value;
    QString label;

    bool operator==(const OptionBean &) const = default;
};
