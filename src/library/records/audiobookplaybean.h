#pragma once

#include "core/util/optionbean.h"

#include <QList>
#include <QString>

// The filter and sort options of an audiobook server library.
struct AudiobookFilterBean
{
    QList<OptionBean> filterKinds;
    QList<OptionBean> sortOptions;
    QList<OptionBean> orderOptions;
};

// A book opened for playing: its play session, tracks and chapters.
struct AudiobookDetailBean
{
    QString id;
    QString title;
    QString sessionId;
};
