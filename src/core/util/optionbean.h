#pragma once

#include <QMetaType>
#include <QString>

// One choice of a list or filter: the value sent to a source or stored ("movie", "0") and the
// label shown, usually already translated.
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

Q_DECLARE_METATYPE(OptionBean)
