// A command ends GStreamer before it exits: the threads its pipelines ran on end with it, so
// none is left (with a decoder's thread-local data) while the process exits.

#include "common/Waits.h"
#include "gst/GstSupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

qsizetype ThreadCount()
{
    return QDir(QStringLiteral("/proc/self/task"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

TEST(GstEnd, EndingGstreamerEndsItsPoolsThreadsAndRefusesAnotherStart)
{
    ASSERT_TRUE(EnsureGstreamer(nullptr));
    const qsizetype before = ThreadCount();
    {
        GstPipelinePtr pipeline(
            gst_parse_launch("videotestsrc num-buffers=3 ! queue ! fakesink", nullptr));
        ASSERT_TRUE(pipeline);
        ASSERT_NE(
            gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        GstBusPtr bus(gst_element_get_bus(pipeline.get()));
        GstMessagePtr end(gst_bus_timed_pop_filtered(
            bus.get(), 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        ASSERT_TRUE(end);
        ASSERT_EQ(GST_MESSAGE_TYPE(end.get()), GST_MESSAGE_EOS);
    }
    // The pipeline is gone; its streaming threads wait in the task pool for the next one.
    ASSERT_GT(ThreadCount(), before);

    EndGstreamer();
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == before; }, std::chrono::seconds(10)))
        << ThreadCount() << " threads, " << before << " before the pipeline";
    QString why;
    EXPECT_FALSE(EnsureGstreamer(&why));
    EXPECT_EQ(why, QStringLiteral("GStreamer уже остановлен"));
    EndGstreamer(); // once is enough; a second call does nothing
}

} // namespace
