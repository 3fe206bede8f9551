#pragma once

#include <QObject>
#include <QUrl>

#include <functional>

class Router;
class ServiceRegistry;
struct RouteOpeners;

// The assistant's floating button for the home page.
QUrl assistantButtonUrl();

// Makes the state of a new assistant chat sheet (owned by the given parent): its tools over the
// library store, and the cards' roads to videos, music, audiobooks and the library edit page.
std::function<QObject *(QObject *parent)> assistantSheetFactory(Router &router, ServiceRegistry &registry,
                                                                const RouteOpeners &openers);
