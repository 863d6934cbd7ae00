#pragma once

// An IP camera on the loopback: GStreamer's RTSP server serving one launch description at
// rtsp://127.0.0.1:<port>/test, on a port the system chooses, its main loop on a thread of
// its own.

#include "gst/GstHolders.h"

#include <QString>

#include <gst/rtsp-server/rtsp-server.h>

#include <thread>

class RtspServer
{
public:
    // description is the media's inside, its payloader named pay0. Url() is empty when the
    // server could not start.
    explicit RtspServer(const QString& description)
        : context_(g_main_context_new())
        , loop_(g_main_loop_new(context_.get(), FALSE))
        , server_(gst_rtsp_server_new())
    {
        gst_rtsp_server_set_address(server_.get(), "127.0.0.1");
        gst_rtsp_server_set_service(server_.get(), "0");
        GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
        gst_rtsp_media_factory_set_launch(
            factory, QStringLiteral("( %1 )").arg(description).toUtf8().constData());
        gst_rtsp_media_factory_set_shared(factory, TRUE);
        std::unique_ptr<GstRTSPMountPoints, GstReleaser<g_object_unref>> mounts(
            gst_rtsp_server_get_mount_points(server_.get()));
        gst_rtsp_mount_points_add_factory(mounts.get(), "/test", factory); // takes the factory
        sourceId_ = gst_rtsp_server_attach(server_.get(), context_.get());
        if (sourceId_ != 0)
            port_ = gst_rtsp_server_get_bound_port(server_.get());
        thread_ = std::thread([this] { g_main_loop_run(loop_.get()); });
    }

    ~RtspServer()
    {
        // Its clients dropped and the loop quit from inside the loop, so that a loop not yet
        // running still ends and no client outlives the server.
        g_main_context_invoke(
            context_.get(),
            [](gpointer self) {
                auto* server = static_cast<RtspServer*>(self);
                gst_rtsp_server_client_filter(
                    server->server_.get(),
                    [](GstRTSPServer*, GstRTSPClient*, gpointer) { return GST_RTSP_FILTER_REMOVE; },
                    nullptr);
                g_main_loop_quit(server->loop_.get());
                return G_SOURCE_REMOVE;
            },
            this);
        thread_.join();
        if (GSource* source = g_main_context_find_source_by_id(context_.get(), sourceId_))
            g_source_destroy(source);
    }

    RtspServer(const RtspServer&) = delete;
    RtspServer& operator=(const RtspServer&) = delete;

    QString Url() const
    {
        return port_ > 0 ? QStringLiteral("rtsp://127.0.0.1:%1/test").arg(port_) : QString();
    }

private:
    std::unique_ptr<GMainContext, GstReleaser<g_main_context_unref>> context_;
    std::unique_ptr<GMainLoop, GstReleaser<g_main_loop_unref>> loop_;
    std::unique_ptr<GstRTSPServer, GstReleaser<g_object_unref>> server_;
    guint sourceId_ = 0;
    int port_ = 0;
    std::thread thread_;
};
