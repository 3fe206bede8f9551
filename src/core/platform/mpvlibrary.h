#pragma once

#include <QCoroTask>
#include <QString>

#include <mpv/client.h>
#include <mpv/render.h>

// The libmpv entry points, loaded at run time once per process. The program does not link
// libmpv: "libmpv.so.2" is loaded, or the file named by LIBMPV_LIBRARY_PATH when that is set.
struct MpvApi
{
    decltype(&mpv_client_api_version) client_api_version = nullptr;
    decltype(&mpv_error_string) error_string = nullptr;
    decltype(&mpv_free) free = nullptr;
    decltype(&mpv_create) create = nullptr;
    decltype(&mpv_initialize) initialize = nullptr;
    decltype(&mpv_terminate_destroy) terminate_destroy = nullptr;
    decltype(&mpv_set_option) set_option = nullptr;
    decltype(&mpv_set_option_string) set_option_string = nullptr;
    decltype(&mpv_command) command = nullptr;
    decltype(&mpv_command_node) command_node = nullptr;
    decltype(&mpv_command_async) command_async = nullptr;
    decltype(&mpv_command_node_async) command_node_async = nullptr;
    decltype(&mpv_set_property) set_property = nullptr;
    decltype(&mpv_set_property_string) set_property_string = nullptr;
    decltype(&mpv_set_property_async) set_property_async = nullptr;
    decltype(&mpv_get_property) get_property = nullptr;
    decltype(&mpv_get_property_string) get_property_string = nullptr;
    decltype(&mpv_observe_property) observe_property = nullptr;
    decltype(&mpv_request_log_messages) request_log_messages = nullptr;
    decltype(&mpv_wait_event) wait_event = nullptr;
    decltype(&mpv_wakeup) wakeup = nullptr;
    decltype(&mpv_set_wakeup_callback) set_wakeup_callback = nullptr;
    decltype(&mpv_free_node_contents) free_node_contents = nullptr;
    decltype(&mpv_event_name) event_name = nullptr;
    decltype(&mpv_render_context_create) render_context_create = nullptr;
    decltype(&mpv_render_context_set_update_callback) render_context_set_update_callback = nullptr;
    decltype(&mpv_render_context_update) render_context_update = nullptr;
    decltype(&mpv_render_context_render) render_context_render = nullptr;
    decltype(&mpv_render_context_report_swap) render_context_report_swap = nullptr;
    decltype(&mpv_render_context_free) render_context_free = nullptr;
};

class MpvLibrary
{
public:
    // Starts loading the library on a worker thread of its own and returns at once; idempotent.
    // The start-up calls it early so that the load overlaps the services and the QML.
    static void startLoading();
    // Waits for the load (starting it when nobody has) and answers whether every entry point was
    // resolved. On failure `errorString()` explains (the loader's message, or the missing symbol).
    static bool ensureLoaded();
    // The same without blocking the event loop meanwhile.
    static QCoro::Task<bool> whenLoaded();
    // True once a load has finished successfully; never waits.
    static bool isLoaded();
    // Valid once a load has finished.
    static QString errorString();
    // The path that was (or would be) loaded.
    static QString libraryPath();
    // Valid only after ensureLoaded() returned true.
    static const MpvApi &api();
};
