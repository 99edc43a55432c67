/*
 * Plays a media file or a generated PCM stream with GStreamer while keeping playback to local
 * files. On first use, elements that reach a network, a device or what a playlist names drop to
 * rank none, and decodebin's autoplug-select skips such kinds again. A file builds filesrc →
 * decodebin and links an audio chain, plus a video chain if asked, as decoded pads appear; a
 * PcmSource feeds appsrc → audio chain on demand. GStreamer threads reach the object only through
 * a Relay that queues calls onto its thread as signals; play() starts playback, and stop() or
 * destruction cuts the Relay first.
 */
#include "media_pipeline.h"

#include <QDir>
#include <QMetaObject>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video-info.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace quizrun {

namespace {

// Demuxers that open what a playlist names, and sources that reach a network or a device.
constexpr std::string_view kRefused[] = {
    "hlsdemux",  "hlsdemux2", "dashdemux",   "dashdemux2", "mssdemux", "mssdemux2", "sdpdemux",
    "rtspsrc",   "rtmpsrc",   "rtmp2src",    "souphttpsrc", "curlhttpsrc", "giosrc", "gnomevfssrc",
    "neonhttpsrc", "dvbsrc",  "udpsrc",      "tcpclientsrc", "ristsrc", "srtsrc", "srtclientsrc",
    "srtserversrc", "webrtcbin", "avdemux_hls", "avdemux_applehttp", "avdemux_dash", "avdemux_rtsp",
    "avdemux_sdp", "avdemux_rtp", "avdemux_concat", "splitmuxsrc", "multifilesrc", "imagesequencesrc",
    "uridecodebin", "uridecodebin3", "urisourcebin", "playbin", "playbin3"};

bool contains(std::string_view haystack, std::string_view needle)
{
    return haystack.find(needle) != std::string_view::npos;
}

bool hasAlsaPlaybackDevice()
{
    const QDir snd(QStringLiteral("/dev/snd"));
    // ALSA names playback PCM nodes pcmC<card>D<device>p. The System filter is needed because
    // device nodes are not regular files.
    return !snd.entryList({QStringLiteral("pcmC*D*p")}, QDir::System | QDir::Files).isEmpty();
}

// A URI source for anything but plain files.
bool reachesBeyondFiles(GstElementFactory *factory)
{
    // Only URI sources matter. A source whose protocols are all "file" is kept; one with any other
    // protocol is refused.
    if (gst_element_factory_get_uri_type(factory) != GST_URI_SRC)
        return false;
    const gchar *const *protocols = gst_element_factory_get_uri_protocols(factory);
    if (!protocols)
        return false;
    for (; *protocols; ++protocols)
        if (std::strcmp(*protocols, "file") != 0)
            return true;
    return false;
}

// Messages and frames go from GStreamer's threads to the pipeline object on the GUI thread.
struct Relay
{
    // Guards target. post reads and queues under this lock, and stop() clears target under it, so
    // nothing is queued for an object that has begun stopping.
    std::mutex mutex;
    MediaPipeline *target = nullptr;

    void post(std::function<void(MediaPipeline *)> call)
    {
        std::lock_guard lock(mutex);
        if (!target)
            return;
        MediaPipeline *to = target;
        // The queued call runs on the target's thread, and Qt discards it if the target is
        // destroyed first.
        QMetaObject::invokeMethod(
            to, [to, call = std::move(call)] { call(to); }, Qt::QueuedConnection);
    }
};

PipelineFailure failureOf(GError *error)
{
    // Resource errors meaning the file could not be reached become CannotOpen; stream and core
    // errors mean a format that cannot be handled.
    if (error->domain == GST_RESOURCE_ERROR) {
        switch (error->code) {
        case GST_RESOURCE_ERROR_NOT_FOUND:
        case GST_RESOURCE_ERROR_OPEN_READ:
        case GST_RESOURCE_ERROR_READ:
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
            return PipelineFailure::CannotOpen;
        default:
            return PipelineFailure::Playback;
        }
    }
    if (error->domain == GST_STREAM_ERROR || error->domain == GST_CORE_ERROR)
        return PipelineFailure::Unsupported;
    return PipelineFailure::Playback;
}

GstElement *make(const char *factory)
{
    // Creates an unnamed element; returns null when the factory is not available.
    return gst_element_factory_make(factory, nullptr);
}

} // namespace

bool mediaElementAllowed(std::string_view factoryName, std::string_view klass)
{
    for (std::string_view refused : kRefused)
        if (factoryName == refused)
            return false;
    // klass is GStreamer's slash-separated category list, so "Source/File" is refused as well;
    // inside decodebin no element may be a source.
    return !contains(klass, "Adaptive") && !contains(klass, "Network") && !contains(klass, "Source");
}

void prepareMediaEnvironment()
{
    static std::once_flag once;
    // Runs once, and only when the user has not set the variable. initMediaFramework calls this
    // before gst_init.
    std::call_once(once, [] {
        // Without a sound card the ALSA and OpenAL sinks only print complaints.
        if (!qEnvironmentVariableIsSet("GST_PLUGIN_FEATURE_RANK") && !hasAlsaPlaybackDevice())
            qputenv("GST_PLUGIN_FEATURE_RANK", QByteArrayLiteral("alsasink:NONE,openalsink:NONE"));
    });
}

void initMediaFramework()
{
    static std::once_flag once;
    std::call_once(once, [] {
        prepareMediaEnvironment();
        gst_init(nullptr, nullptr);
        GstRegistry *registry = gst_registry_get();
        GList *features = gst_registry_get_feature_list(registry, GST_TYPE_ELEMENT_FACTORY);
        for (GList *l = features; l; l = l->next) {
            auto *factory = GST_ELEMENT_FACTORY(l->data);
            const char *name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
            const char *klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
            const std::string_view k = klass ? klass : "";
            // An element is refused if it is a non-file URI source, is adaptive or network by
            // category, or is named in kRefused. Unlike in mediaElementAllowed, "Source" alone is
            // not a reason here.
            bool refused = reachesBeyondFiles(factory) || contains(k, "Adaptive") || contains(k, "Network");
            for (std::string_view r : kRefused)
                refused = refused || r == name;
            // Rank none stops autoplugging from choosing an element, while creating it by name
            // still works. filesrc keeps its rank because the file pipeline is built on it.
            if (refused && std::string_view(name) != "filesrc")
                gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_NONE);
        }
        gst_plugin_feature_list_free(features);
    });
}

struct MediaPipeline::Impl
{
    std::shared_ptr<Relay> relay = std::make_shared<Relay>();
    GstElement *pipeline = nullptr;
    // Whether decoded video is shown; if false, video pads go to a fakesink.
    bool video = false;
    // Set once a chain is linked, so only the first audio stream and the first video stream get
    // one.
    bool audioLinked = false;
    bool videoLinked = false;
    std::unique_ptr<PcmSource> source;
    // Count of sample frames handed to appsrc; the timestamps are derived from it.
    std::uint64_t framesPushed = 0;
    // Set on a streaming thread when a frame is sent and cleared on the GUI thread once it is
    // emitted, so at most one frame is in flight.
    std::atomic<bool> framePending{false};
    // Reused buffer holding one block of interleaved samples.
    std::vector<std::int16_t> block;

    // audioconvert ! audioresample ! the sound server's sink (else ALSA, else a sink that only
    // keeps time, so the medium still ends when it should).
    GstElement *audioChain(GstElement **head)
    {
        GstElement *convert = make("audioconvert");
        GstElement *resample = make("audioresample");
        GstElement *sink = nullptr;
        // Going to READY fails when no sound server answers; such a sink is set back to NULL and
        // released.
        if (GstElement *pulse = make("pulsesink")) {
            if (gst_element_set_state(pulse, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
                sink = pulse;
            } else {
                gst_element_set_state(pulse, GST_STATE_NULL);
                gst_object_unref(pulse);
            }
        }
        // ALSA is tried only when a playback device node exists.
        if (!sink && hasAlsaPlaybackDevice()) {
            if (GstElement *alsa = make("alsasink")) {
                if (gst_element_set_state(alsa, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
                    sink = alsa;
                } else {
                    gst_element_set_state(alsa, GST_STATE_NULL);
                    gst_object_unref(alsa);
                }
            }
        }
        if (!sink) {
            // sync makes the fakesink consume at clock pace, so end of stream arrives after the
            // medium's duration rather than at once.
            sink = make("fakesink");
            if (sink)
                g_object_set(sink, "sync", TRUE, nullptr);
        }
        // All three elements or none: anything already made is released, and null tells the caller
        // no chain exists.
        if (!convert || !resample || !sink) {
            for (GstElement *e : {convert, resample, sink})
                if (e)
                    gst_object_unref(e);
            return nullptr;
        }
        gst_bin_add_many(GST_BIN(pipeline), convert, resample, sink, nullptr);
        gst_element_link_many(convert, resample, sink, nullptr);
        for (GstElement *e : {convert, resample, sink})
            gst_element_sync_state_with_parent(e);
        *head = convert;
        return sink;
    }

    // videoconvert ! BGRx frames ! appsink: one frame at a time is handed to the GUI thread,
    // later ones are dropped while it is still busy with the last.
    GstElement *videoChain()
    {
        GstElement *convert = make("videoconvert");
        GstElement *sink = make("appsink");
        if (!convert || !sink) {
            for (GstElement *e : {convert, sink})
                if (e)
                    gst_object_unref(e);
            return nullptr;
        }
        GstCaps *caps = gst_caps_from_string("video/x-raw,format=BGRx");
        // max-buffers 2 with drop makes appsink hold at most two samples and discard older ones;
        // sync delivers each sample at its presentation time.
        g_object_set(sink, "caps", caps, "max-buffers", 2, "drop", TRUE, "sync", TRUE, nullptr);
        gst_caps_unref(caps);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = [](GstAppSink *appsink, gpointer data) -> GstFlowReturn {
            static_cast<Impl *>(data)->newSample(appsink);
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_bin_add_many(GST_BIN(pipeline), convert, sink, nullptr);
        gst_element_link(convert, sink);
        gst_element_sync_state_with_parent(convert);
        gst_element_sync_state_with_parent(sink);
        return convert;
    }

    void newSample(GstAppSink *appsink)
    {
        // Every sample is pulled and released, even one that is dropped, so it leaves appsink's
        // queue.
        GstSample *sample = gst_app_sink_pull_sample(appsink);
        if (!sample)
            return;
        // Only the call that flips framePending from false goes on; the others drop their frame.
        if (!framePending.exchange(true)) {
            GstVideoInfo info;
            GstBuffer *buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
                gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const int w = GST_VIDEO_INFO_WIDTH(&info);
                const int h = GST_VIDEO_INFO_HEIGHT(&info);
                const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
                QImage image;
                // The last row needs only w·4 bytes, not a full stride: 640×480 with stride 2560
                // needs 2560·479 + 2560 = 1228800 bytes.
                if (w > 0 && h > 0 && stride >= w * 4 && map.size >= std::size_t(stride) * std::size_t(h - 1) + std::size_t(w) * 4)
                    image = QImage(map.data, w, h, stride, QImage::Format_RGB32).copy();
                gst_buffer_unmap(buffer, &map);
                if (!image.isNull()) {
                    relay->post([image](MediaPipeline *p) {
                        p->d->framePending = false;
                        emit p->frame(image);
                    });
                } else {
                    // Every path that sends nothing clears the flag; otherwise no later frame
                    // would ever pass.
                    framePending = false;
                }
            } else {
                framePending = false;
            }
        }
        gst_sample_unref(sample);
    }

    void padAdded(GstPad *pad)
    {
        GstCaps *caps = gst_pad_get_current_caps(pad);
        // A pad may not have negotiated caps yet; the query gives what it can produce.
        if (!caps)
            caps = gst_pad_query_caps(pad, nullptr);
        const char *media = caps && !gst_caps_is_empty(caps) ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
        const std::string kind = media ? media : "";
        if (caps)
            gst_caps_unref(caps);
        GstElement *head = nullptr;
        if (kind == "audio/x-raw" && !audioLinked) {
            if (audioChain(&head))
                audioLinked = true;
        } else if (kind == "video/x-raw" && video && !videoLinked) {
            head = videoChain();
            if (head)
                videoLinked = true;
        }
        if (!head) {
            // Streams not shown still run with the clock, so the medium ends on time.
            head = make("fakesink");
            if (!head)
                return;
            // Unshown video is synced and takes part in preroll like shown video, while other
            // leftover streams are consumed as fast as they come.
            const bool timed = kind == "video/x-raw";
            g_object_set(head, "sync", timed ? TRUE : FALSE, "async", timed ? TRUE : FALSE, nullptr);
            gst_bin_add(GST_BIN(pipeline), head);
            gst_element_sync_state_with_parent(head);
        }
        GstPad *sinkPad = gst_element_get_static_pad(head, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
    }

    void noMorePads()
    {
        // decodebin calls this once all its pads are out; if nothing is linked, there is nothing
        // to play.
        if (audioLinked || videoLinked)
            return;
        relay->post([](MediaPipeline *p) {
            emit p->failed(PipelineFailure::Unsupported, QStringLiteral("no sound or picture in the file"));
        });
    }

    void needData(GstAppSrc *src)
    {
        const int channels = source->channels();
        // About 50 ms per block, and at least 256 frames: 44100 Hz gives 2205 frames, 4000 Hz
        // gives 256.
        const auto frames = static_cast<std::size_t>(std::max(source->sampleRate() / 20, 256));
        block.resize(frames * static_cast<std::size_t>(channels));
        const std::size_t got = source->read(block.data(), frames);
        // Zero samples means the source is done. Any error text is reported before end of stream
        // is signalled.
        if (got == 0) {
            const std::string error = source->error();
            if (!error.empty()) {
                relay->post([detail = QString::fromStdString(error)](MediaPipeline *p) {
                    emit p->failed(PipelineFailure::Unsupported, detail);
                });
            }
            gst_app_src_end_of_stream(src);
            return;
        }
        const std::size_t bytes = got * static_cast<std::size_t>(channels) * sizeof(std::int16_t);
        GstBuffer *buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        gst_buffer_fill(buffer, 0, block.data(), bytes);
        const auto rate = static_cast<std::uint64_t>(source->sampleRate());
        // Times come from the running frame count, so rounding does not accumulate. At 44100 Hz,
        // after 2205 frames the next PTS is exactly 50 ms, and each duration is the gap to the
        // next PTS.
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(framesPushed, GST_SECOND, rate);
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(framesPushed + got, GST_SECOND, rate) - GST_BUFFER_PTS(buffer);
        framesPushed += got;
        // appsrc takes ownership of the buffer.
        gst_app_src_push_buffer(src, buffer);
    }

    // A sync handler runs on whichever thread posts the message. Dropping every message means
    // nothing piles up unread on the bus.
    static GstBusSyncReply busMessage(GstBus *, GstMessage *message, gpointer data)
    {
        auto *self = static_cast<Impl *>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            self->relay->post([](MediaPipeline *p) { emit p->finished(); });
            break;
        case GST_MESSAGE_ERROR: {
            GError *error = nullptr;
            gchar *debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            const PipelineFailure failure = error ? failureOf(error) : PipelineFailure::Playback;
            QString detail = QString::fromUtf8(error ? error->message : "error");
            if (debug)
                detail += QStringLiteral(" (") + QString::fromUtf8(debug) + QLatin1Char(')');
            if (error)
                g_error_free(error);
            g_free(debug);
            self->relay->post([failure, detail](MediaPipeline *p) { emit p->failed(failure, detail); });
            break;
        }
        case GST_MESSAGE_STATE_CHANGED:
            // Every element posts state changes; only the pipeline's own change to PLAYING counts.
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(self->pipeline)) {
                GstState old, now, pending;
                gst_message_parse_state_changed(message, &old, &now, &pending);
                if (now == GST_STATE_PLAYING)
                    self->relay->post([](MediaPipeline *p) { emit p->playing(); });
            }
            break;
        default:
            break;
        }
        return GST_BUS_DROP;
    }

    void attachBus()
    {
        GstBus *bus = gst_element_get_bus(pipeline);
        // Installed before any element is added, so errors raised during setup are caught too.
        gst_bus_set_sync_handler(bus, &Impl::busMessage, this, nullptr);
        gst_object_unref(bus);
    }
};

MediaPipeline::MediaPipeline(const QString &file, bool video, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
    initMediaFramework();
    d->relay->target = this;
    d->video = video;
    d->pipeline = gst_pipeline_new(nullptr);
    d->attachBus();
    GstElement *src = make("filesrc");
    GstElement *decode = make("decodebin");
    if (!src || !decode) {
        for (GstElement *e : {src, decode})
            if (e)
                gst_object_unref(e);
        // Reported through the queue, so a caller that connects to failed right after construction
        // still receives it.
        d->relay->post([](MediaPipeline *p) {
            emit p->failed(PipelineFailure::Unsupported, QStringLiteral("GStreamer's filesrc or decodebin is missing"));
        });
        return;
    }
    g_object_set(src, "location", file.toUtf8().constData(), nullptr);
    gst_bin_add_many(GST_BIN(d->pipeline), src, decode, nullptr);
    // decodebin's source pads appear only once it has found the streams, which is why the
    // pad-added handler below does the linking.
    gst_element_link(src, decode);
    g_signal_connect(decode, "autoplug-select",
                     G_CALLBACK(+[](GstElement *, GstPad *, GstCaps *, GstElementFactory *factory, gpointer) -> gint {
                         const char *klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
                         const bool allowed = mediaElementAllowed(
                             gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), klass ? klass : "");
                         return allowed ? 0 /* try */ : 2 /* skip */;
                     }),
                     nullptr);
    g_signal_connect(decode, "pad-added", G_CALLBACK(+[](GstElement *, GstPad *pad, gpointer data) {
                         static_cast<Impl *>(data)->padAdded(pad);
                     }),
                     d.get());
    g_signal_connect(decode, "no-more-pads", G_CALLBACK(+[](GstElement *, gpointer data) {
                         static_cast<Impl *>(data)->noMorePads();
                     }),
                     d.get());
}

MediaPipeline::MediaPipeline(std::unique_ptr<PcmSource> source, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
    initMediaFramework();
    d->relay->target = this;
    d->source = std::move(source);
    d->pipeline = gst_pipeline_new(nullptr);
    d->attachBus();
    GstElement *src = make("appsrc");
    GstElement *head = nullptr;
    if (!src || !d->audioChain(&head)) {
        if (src)
            gst_object_unref(src);
        d->relay->post([](MediaPipeline *p) {
            emit p->failed(PipelineFailure::Playback, QStringLiteral("no audio output could be set up"));
        });
        return;
    }
    // S16LE interleaved matches the int16 blocks that needData writes; the rate and channel count
    // come from the source.
    GstCaps *caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                        "interleaved", "rate", G_TYPE_INT, d->source->sampleRate(), "channels",
                                        G_TYPE_INT, d->source->channels(), nullptr);
    if (d->source->channels() > 2)
        gst_caps_set_simple(caps, "channel-mask", GST_TYPE_BITMASK, guint64(0), nullptr);
    // The TIME format matches the nanosecond timestamps that needData sets.
    g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, "stream-type", 0 /* stream */, nullptr);
    gst_caps_unref(caps);
    GstAppSrcCallbacks callbacks{};
    // Called on a streaming thread whenever appsrc wants more data.
    callbacks.need_data = [](GstAppSrc *appsrc, guint, gpointer data) { static_cast<Impl *>(data)->needData(appsrc); };
    gst_app_src_set_callbacks(GST_APP_SRC(src), &callbacks, d.get(), nullptr);
    gst_bin_add(GST_BIN(d->pipeline), src);
    gst_element_link(src, head);
    d->audioLinked = true;
}

MediaPipeline::~MediaPipeline()
{
    stop();
}

void MediaPipeline::stop()
{
    {
        // The relay is cut first, so calls from threads still running are not queued for this
        // object while it stops.
        std::lock_guard lock(d->relay->mutex);
        d->relay->target = nullptr;
    }
    if (d->pipeline) {
        // Going to NULL stops the streaming threads before the handler and the source they use are
        // removed.
        gst_element_set_state(d->pipeline, GST_STATE_NULL);
        GstBus *bus = gst_element_get_bus(d->pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(d->pipeline);
        d->pipeline = nullptr;
    }
    // Released only after the pipeline is gone, because needData reads it on a streaming thread.
    d->source.reset();
}

void MediaPipeline::play()
{
    // After stop() there is no pipeline, so play() does nothing.
    if (d->pipeline && gst_element_set_state(d->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The error message that says why is on its way; this covers a failure without one.
        d->relay->post([](MediaPipeline *p) {
            emit p->failed(PipelineFailure::Playback, QStringLiteral("the pipeline refused to start"));
        });
    }
}

} // namespace quizrun
