/*
 * Starts and ends GStreamer for the process, turns its errors into Russian text for the operator
 * and into log lines, and gives bounded ways to read a bus or an appsink. EnsureGstreamer must
 * succeed before the rest is used, and after EndGstreamer it refuses for good. An error message
 * goes through ParseBusNote into a GstBusNote, which owns the GError; GstErrorText words an error
 * by its message, or else by domain and code. DrainBus and PullSample hand each item to a callback
 * that decides whether to go on, and release it afterwards.
 */
#include "gst/GstSupport.h"

#include <gst/app/gstappsink.h>

#include <atomic>
#include <cstring>

namespace {

struct InitResult
{
    bool Ok = false;
    QString Why;
};

// Uses gst_init_check because gst_init would end the process on failure. Why may stay empty if the
// library gives no message.
InitResult Init()
{
    InitResult r;
    GError* raw = nullptr;
    r.Ok = gst_init_check(nullptr, nullptr, &raw);
    GErrorPtr err(raw);
    if (!r.Ok && err && err->message)
        r.Why = QString::fromUtf8(err->message);
    return r;
}

// Negative times become 0. Cast to the unsigned GstClockTime, -1 would be GST_CLOCK_TIME_NONE, a
// wait without end.
GstClockTime ClockTime(std::chrono::nanoseconds t)
{
    return t.count() > 0 ? GstClockTime(t.count()) : 0;
}

// Set once and never cleared, since GStreamer cannot be initialised again after gst_deinit.
std::atomic<bool> gEnded { false };

} // namespace

bool EnsureGstreamer(QString* why)
{
    // GStreamer itself is one per process: so is the answer whether it started.
    if (gEnded) {
        if (why)
            *why = QStringLiteral("GStreamer уже остановлен");
        return false;
    }
    // The static runs Init once, even with several threads calling at the same time. A failure is
    // remembered too: later calls return the same answer without trying again.
    static const InitResult result = Init();
    if (!result.Ok && why)
        *why = result.Why;
    return result.Ok;
}

void EndGstreamer()
{
    // The exchange lets just one caller through, so gst_deinit runs once.
    if (gEnded.exchange(true))
        return;
    // A thread leaving a pool ends instead of waiting idle for the next pool.
    g_thread_pool_set_max_unused_threads(0);
    // Frees the task pools, waiting for their tasks; a no-op where GStreamer never started.
    gst_deinit();
    // Ends the threads that were already idle in GLib's shared pool; the limit of 0 set above
    // covers those that finish later.
    g_thread_pool_stop_unused_threads();
}

namespace {

// One row of the tables below. A code means something only within its error domain, so each domain
// has its own table.
struct Cause
{
    int Code;
    const char* Text;
};

// What the library's errors mean, by their domain and code, for the operator.
constexpr Cause kCoreCauses[] = {
    { GST_CORE_ERROR_FAILED, "сбой GStreamer" },
    { GST_CORE_ERROR_TOO_LAZY, "эта возможность в GStreamer не реализована" },
    { GST_CORE_ERROR_NOT_IMPLEMENTED, "эта возможность в GStreamer не реализована" },
    { GST_CORE_ERROR_STATE_CHANGE, "конвейер GStreamer не удалось запустить или остановить" },
    { GST_CORE_ERROR_PAD, "элементы GStreamer не соединяются" },
    { GST_CORE_ERROR_THREAD, "не удалось запустить поток GStreamer" },
    { GST_CORE_ERROR_NEGOTIATION, "элементы GStreamer не согласовали формат" },
    { GST_CORE_ERROR_EVENT, "элемент GStreamer не обработал событие" },
    { GST_CORE_ERROR_SEEK, "не удалось перейти к нужному месту потока" },
    { GST_CORE_ERROR_CAPS, "неверное описание формата" },
    { GST_CORE_ERROR_TAG, "неверные метаданные потока" },
    { GST_CORE_ERROR_MISSING_PLUGIN, "в GStreamer нет нужного модуля" },
    { GST_CORE_ERROR_CLOCK, "сбой часов конвейера GStreamer" },
    { GST_CORE_ERROR_DISABLED, "эта возможность в GStreamer отключена" },
};
constexpr Cause kLibraryCauses[] = {
    { GST_LIBRARY_ERROR_FAILED, "сбой библиотеки" },
    { GST_LIBRARY_ERROR_TOO_LAZY, "эта возможность в GStreamer не реализована" },
    { GST_LIBRARY_ERROR_INIT, "не удалось запустить библиотеку" },
    { GST_LIBRARY_ERROR_SHUTDOWN, "не удалось остановить библиотеку" },
    { GST_LIBRARY_ERROR_SETTINGS, "неверные настройки библиотеки" },
    { GST_LIBRARY_ERROR_ENCODE, "библиотека не смогла закодировать данные" },
};
constexpr Cause kResourceCauses[] = {
    { GST_RESOURCE_ERROR_FAILED, "ресурс недоступен" },
    { GST_RESOURCE_ERROR_TOO_LAZY, "эта возможность в GStreamer не реализована" },
    { GST_RESOURCE_ERROR_NOT_FOUND, "ресурс не найден" },
    { GST_RESOURCE_ERROR_BUSY, "ресурс занят" },
    { GST_RESOURCE_ERROR_OPEN_READ, "не удаётся открыть для чтения" },
    { GST_RESOURCE_ERROR_OPEN_WRITE, "не удаётся открыть для записи" },
    { GST_RESOURCE_ERROR_OPEN_READ_WRITE, "не удаётся открыть для чтения и записи" },
    { GST_RESOURCE_ERROR_CLOSE, "не удаётся закрыть" },
    { GST_RESOURCE_ERROR_READ, "ошибка чтения" },
    { GST_RESOURCE_ERROR_WRITE, "ошибка записи" },
    { GST_RESOURCE_ERROR_SEEK, "не удаётся перейти к нужному месту" },
    { GST_RESOURCE_ERROR_SYNC, "не удаётся сохранить данные на носитель" },
    { GST_RESOURCE_ERROR_SETTINGS, "устройство не принимает настройки" },
    { GST_RESOURCE_ERROR_NO_SPACE_LEFT, "на носителе нет места" },
    { GST_RESOURCE_ERROR_NOT_AUTHORIZED, "нет прав доступа" },
};
constexpr Cause kStreamCauses[] = {
    { GST_STREAM_ERROR_FAILED, "внутренняя ошибка потока данных" },
    { GST_STREAM_ERROR_TOO_LAZY, "эта возможность в GStreamer не реализована" },
    { GST_STREAM_ERROR_NOT_IMPLEMENTED, "эта возможность в GStreamer не реализована" },
    { GST_STREAM_ERROR_TYPE_NOT_FOUND, "не удаётся определить тип потока" },
    { GST_STREAM_ERROR_WRONG_TYPE, "поток не того типа" },
    { GST_STREAM_ERROR_CODEC_NOT_FOUND, "в GStreamer нет декодера для потока" },
    { GST_STREAM_ERROR_DECODE, "поток не декодируется" },
    { GST_STREAM_ERROR_ENCODE, "поток не кодируется" },
    { GST_STREAM_ERROR_DEMUX, "контейнер потока не разбирается" },
    { GST_STREAM_ERROR_MUX, "контейнер потока не собирается" },
    { GST_STREAM_ERROR_FORMAT, "неверный формат потока" },
    { GST_STREAM_ERROR_DECRYPT, "поток не расшифровывается" },
    { GST_STREAM_ERROR_DECRYPT_NOKEY, "нет ключа для расшифровки потока" },
};
constexpr Cause kParseCauses[] = {
    { GST_PARSE_ERROR_SYNTAX, "ошибка в записи описания" },
    { GST_PARSE_ERROR_NO_SUCH_ELEMENT, "нет такого элемента" },
    { GST_PARSE_ERROR_NO_SUCH_PROPERTY, "у элемента нет такого свойства" },
    { GST_PARSE_ERROR_LINK, "элементы не соединяются" },
    { GST_PARSE_ERROR_COULD_NOT_SET_PROPERTY, "свойству нельзя задать это значение" },
    { GST_PARSE_ERROR_EMPTY_BIN, "пустая группа элементов" },
    { GST_PARSE_ERROR_EMPTY, "пустое описание" },
    { GST_PARSE_ERROR_DELAYED_LINK, "элементы не соединяются" },
};

// A few messages say more than their code: "Stream contains no data." is filed as a stream
// of unknown type.
constexpr struct
{
    // Compared in full with the library's untranslated wording, final dot included. A translated
    // or reworded message falls back to its code.
    const char* Message;
    const char* Text;
} kMessageCauses[] = {
    { "Stream contains no data.", "поток не содержит данных" },
    { "Stream doesn't contain enough data.", "в потоке недостаточно данных" },
    { "No space left on the resource.", "на носителе нет места" },
};

// Null for a code not in the table, such as one added by a newer GStreamer; GstErrorText then uses
// its general wording.
template <size_t N> const char* Find(const Cause (&causes)[N], int code)
{
    for (const Cause& c : causes)
        if (c.Code == code)
            return c.Text;
    return nullptr;
}

// The message is tried before the code because it is the more exact of the two. Error must not be
// null; GstErrorText checks that first.
const char* CauseOf(const GError* error)
{
    for (const auto& m : kMessageCauses)
        if (error->message && std::strcmp(error->message, m.Message) == 0)
            return m.Text;
    if (error->domain == GST_CORE_ERROR)
        return Find(kCoreCauses, error->code);
    if (error->domain == GST_LIBRARY_ERROR)
        return Find(kLibraryCauses, error->code);
    if (error->domain == GST_RESOURCE_ERROR)
        return Find(kResourceCauses, error->code);
    if (error->domain == GST_STREAM_ERROR)
        return Find(kStreamCauses, error->code);
    if (error->domain == GST_PARSE_ERROR)
        return Find(kParseCauses, error->code);
    return nullptr;
}

} // namespace

// Puts the Russian cause first and the library's own words in brackets: "Stream contains no data."
// gives "поток не содержит данных (Stream contains no data)".
QString GstErrorText(const GError* error)
{
    if (!error)
        return QStringLiteral("неизвестная ошибка");
    QString library = QString::fromUtf8(error->message ? error->message : "").trimmed();
    // A single final dot is cut so that it does not stand before the closing bracket; an ellipsis
    // is kept. CauseOf reads the untouched message, so the cut cannot spoil its comparison.
    if (library.endsWith(u'.') && !library.endsWith(QLatin1String("..")))
        library.chop(1);
    const char* cause = CauseOf(error);
    const QString russian = cause ? QString::fromUtf8(cause) : QStringLiteral("ошибка GStreamer");
    // Both values go in with one arg call, so a "%1" inside the library's text is not taken for a
    // placeholder.
    return library.isEmpty() ? russian : QStringLiteral("%1 (%2)").arg(russian, library);
}

QString GstObjectPath(GstObject* object)
{
    if (!object)
        return QStringLiteral("(unknown)");
    // The path string is allocated for the caller, so the holder frees it.
    GCharPtr path(gst_object_get_path_string(object));
    return QString::fromUtf8(path.get());
}

QString GstBusNote::LogLine() const
{
    // The log keeps the library's own words.
    const QString text = Detail && Detail->message ? QString::fromUtf8(Detail->message)
                                                   : QStringLiteral("неизвестная ошибка");
    // A single arg call again: messages and debug text may contain percent signs of their own.
    return QStringLiteral("%1 from %2: %3 (%4)")
        .arg(Error ? QStringLiteral("ERROR") : QStringLiteral("WARNING"), From, text, Debug);
}

// Takes error and warning messages only, as anything that is not an error goes to the warning
// parser. The message stays the caller's; the note holds its own copies and may outlive it.
GstBusNote ParseBusNote(GstMessage* msg)
{
    GstBusNote note;
    GError* raw = nullptr;
    gchar* debug = nullptr;
    note.Error = GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR;
    if (note.Error)
        gst_message_parse_error(msg, &raw, &debug);
    else
        gst_message_parse_warning(msg, &raw, &debug);
    // The parse functions hand over both the error and the debug string. Detail keeps the first,
    // and held frees the second after it is copied.
    note.Detail.reset(raw);
    GCharPtr held(debug);
    note.Debug = QString::fromUtf8(debug ? debug : "");
    note.From = GstObjectPath(GST_MESSAGE_SRC(msg));
    return note;
}

// Errors are told every time and are not remembered. A warning is told when its whole log line is
// new, so the same text from another element is told again.
bool GstWarningsOnce::ToTell(const GstBusNote& note)
{
    return note.Error || told_.insert(note.LogLine()).second;
}

// Handles messages until the bus has none left or handle returns false. The pop throws away
// messages of types not asked for, so a caller must include each type it will need later.
void DrainBus(GstBus* bus, GstMessageType types, std::chrono::nanoseconds firstWait,
    const std::function<bool(GstMessage*)>& handle)
{
    // Just the first pop may wait; the rest take what is already there. A null bus ends the loop
    // at once.
    for (GstClockTime timeout = ClockTime(firstWait); bus; timeout = 0) {
        GstMessagePtr msg(gst_bus_timed_pop_filtered(bus, timeout, types));
        if (!msg || !handle(msg.get()))
            return;
    }
}

// Keeps one sample and lets a new one replace it, so a slow reader gets the latest frame and does
// not hold up the pipeline. Signals are off because PullSample pulls. The last sample is not kept,
// since that extra reference would hold its buffer after the reader is done.
void SetUpNewestSampleSink(GstElement* sink, GstCaps* caps)
{
    GstAppSink* appsink = GST_APP_SINK(sink);
    gst_app_sink_set_caps(appsink, caps);
    gst_app_sink_set_max_buffers(appsink, 1);
    gst_app_sink_set_drop(appsink, TRUE);
    gst_app_sink_set_emit_signals(appsink, FALSE);
    gst_app_sink_set_wait_on_eos(appsink, FALSE);
    g_object_set(sink, "enable-last-sample", FALSE, nullptr);
}

// Pulls samples until take accepts one, within one bound for all attempts. A bound of zero or less
// returns false without pulling.
bool PullSample(GstElement* sink, std::chrono::nanoseconds bound,
    const std::function<bool(GstSample*)>& take,
    const std::function<bool(std::chrono::nanoseconds)>& atEnd)
{
    using Clock = std::chrono::steady_clock;
    GstAppSink* appsink = GST_APP_SINK(sink);
    const auto deadline = Clock::now() + bound;
    for (;;) {
        // Worked out anew each round, so refused samples and the time spent in the callbacks count
        // against the same bound.
        const auto left
            = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        // True only when no queued sample is left, so the last ones still reach take. atEnd gets
        // the time left; true means try again, so it should have restarted the stream, or this
        // loops until the deadline.
        if (atEnd && gst_app_sink_is_eos(appsink)) {
            if (!atEnd(left))
                return false;
            continue;
        }
        GstSamplePtr sample(gst_app_sink_try_pull_sample(appsink, ClockTime(left)));
        if (!sample) {
            // Null means time ran out or the stream ended. With atEnd set, the next round tells
            // which: the deadline test or the end test above catches it.
            if (atEnd)
                continue;
            return false;
        }
        if (take(sample.get()))
            return true;
    }
}
