// A small RTSP server for the live player tests: serves the H.264 video of an MP4 file at
// rtsp://127.0.0.1:<port>/<mount>, each client from the start of the file.
//
//   test_rtsp_server FILE PORT MOUNT
//
// Prints "ready" on its own line once it listens; runs until it is terminated.
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <cstdio>

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    if (argc != 4) {
        fprintf(stderr, "usage: test_rtsp_server FILE PORT MOUNT\n");
        return 2;
    }
    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    GstRTSPServer *server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, "127.0.0.1");
    gst_rtsp_server_set_service(server, argv[2]);
    GstRTSPMountPoints *mounts = gst_rtsp_server_get_mount_points(server);
    GstRTSPMediaFactory *factory = gst_rtsp_media_factory_new();
    gchar *location = g_strescape(argv[1], nullptr);
    gchar *launch = g_strdup_printf("( filesrc location=\"%s\" ! qtdemux ! h264parse config-interval=-1 ! "
                                    "rtph264pay name=pay0 pt=96 )",
                                    location);
    gst_rtsp_media_factory_set_launch(factory, launch);
    gst_rtsp_media_factory_set_shared(factory, FALSE);
    gchar *path = g_strdup_printf("/%s", argv[3]);
    gst_rtsp_mount_points_add_factory(mounts, path, factory);
    g_object_unref(mounts);
    if (gst_rtsp_server_attach(server, nullptr) == 0) {
        fprintf(stderr, "could not listen on port %s\n", argv[2]);
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    g_main_loop_run(loop);
    g_free(path);
    g_free(launch);
    g_free(location);
    return 0;
}
