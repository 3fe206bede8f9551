#pragma once

class DatabaseService;
class DriverManager;
class LibraryStore;
class SettingService;

// What the assistant's tools reach: the library table, teen mode, the drivers and the store that
// tells every list about a change. `store` may be null (the cached drivers are then dropped
// directly).
struct AiToolDeps
{
    DatabaseService *database = nullptr;
    SettingService *settings = nullptr;
    DriverManager *drivers = nullptr;
    LibraryStore *store = nullptr;
};
