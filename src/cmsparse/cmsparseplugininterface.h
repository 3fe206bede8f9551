#pragma once

#include "library/play/playaddress.h"

#include <QObject>
#include <QUrl>
#include <QtPlugin>

#include <functional>
#include <memory>

class ServiceRegistry;

// What the CMS-parse plugin (tavolen_cmsparse, which holds Qt WebEngine) offers the program that
// loads it. Header only: the program includes it without linking the parse.
class CmsParsePluginInterface
{
public:
    virtual ~CmsParsePluginInterface() = default;

    // A parser over the registry's settings and HTTP clients. Each parse hands its view state (a
    // CmsParseViewState) to `showDialog`, which opens the parse dialog; the dialog's close
    // disposes the parse (state.dispose()).
    virtual std::unique_ptr<CmsPlayParser> createParser(ServiceRegistry &registry,
                                                        std::function<void(QObject *state)> showDialog) = 0;
    // The QML face of that dialog, a resource of the plugin.
    virtual QUrl viewUrl() const = 0;
};

#define CmsParsePluginInterface_iid "org.tavolen.CmsParsePlugin/1"
Q_DECLARE_INTERFACE(CmsParsePluginInterface, CmsParsePluginInterface_iid)
