#pragma once

class Router;

// "/agree" and "/sponsor": the agreement page with its controller, and the sponsor page.
void registerAboutRoutes(Router &router);
