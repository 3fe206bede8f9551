#pragma once

#include <QString>

class ImageCacheService;

// The cover address that the desktop's media controls may be given for `cover`: an http(s)
// address without user information and without a query value that the log redactor masks
// (api_key, token, t, s ...), as it is; else the image cache's stored copy of that picture as a
// file:// address; else nothing (also for a data or base64 cover).
QString mediaControlsArtUrl(const QString &cover, ImageCacheService *images);

// Whether `address` carries a credential: user information, or a query value that the log
// redactor masks (api_key, token, t, s ...).
bool addressCarriesCredential(const QString &address);
