#pragma once

#include "core/startup/serviceinit.h"

#include <QByteArray>
#include <QList>

#include <utility>

class ServiceRegistry;

struct ServiceTable
{
    std::vector<ServiceInit> phase1; // one after another
    std::vector<ServiceInit> phase2; // started in order, awaited together
};

// The program's global services in start order. Each initialiser registers its service before
// running the service's start, so a service can be looked up even when its start failed.
// `hostTvMode` is the host's answer to the TV check, given to the settings before they start;
// `audioMpvOptions` are extra options of the shared audio player's libmpv (tests pass ao=null).
ServiceTable buildServiceTable(ServiceRegistry &registry, bool hostTvMode = false, QString tmdbApiKeyDefault = {},
                               QList<std::pair<QByteArray, QByteArray>> audioMpvOptions = {});

#include "core/update/updateservice.h"

// What the update check of this run is given: the file host, the version, the toast.
UpdateService::Deps updateServiceDeps(ServiceRegistry &registry);
