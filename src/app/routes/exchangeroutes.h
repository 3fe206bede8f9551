#pragma once

class Router;

// "/dataCenter", "/dataShare" and "/dataReceive": the data centre, the way to receiving and
// sending, and the receive page over the LAN receiving service.
void registerExchangeRoutes(Router &router);
