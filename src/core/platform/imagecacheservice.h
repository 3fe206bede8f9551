#pragma once

#include <QCoroTask>

// Makes sure the image cache directory exists; the settings page measures and clears it.
class ImageCacheService
{
public:
    QCoro::Task<> init();
};
