#pragma once

#include "pages/search/searchctr.h"

#include <QEventLoop>

// Runs the search controller's onInit and waits in an event loop until its libraries are read.
inline void initSearchCtr(SearchCtr &ctr)
{
    // The library read may end inside onInit.
    bool loaded = false;
    QEventLoop wait;
    QObject::connect(&ctr, &SearchCtr::librariesLoaded, &wait, [&] {
        loaded = true;
        wait.quit();
    });
    ctr.onInit();
    if (!loaded)
        wait.exec();
}
