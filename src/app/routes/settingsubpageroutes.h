#pragma once

class Router;

// The pages and controller bindings of "/homeSetting", "/danMuApi", "/epgApi" and "/cmsParseApi".
void registerSettingSubpageRoutes(Router &router);
