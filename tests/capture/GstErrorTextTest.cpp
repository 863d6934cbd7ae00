// GStreamer's errors reach the operator with a Russian cause first, the library's words after.

#include "capture/FeedFactory.h"
#include "capture/GstService.h"
#include "gst/GstSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(GstErrorText, TheCauseComesInRussianAndTheLibrarysWordsInParentheses)
{
    ASSERT_TRUE(EnsureCaptureService(nullptr));
    // The first two rows share domain and code and differ only in the message, so the code alone
    // cannot choose the Russian text. The library's closing full stop is dropped inside the
    // parentheses, an empty message leaves the parentheses out, and the URI error, from another
    // domain, gets the general wording.
    const struct
    {
        GQuark Domain;
        int Code;
        const char* Message;
        QString Text;
    } cases[] = {
        { GST_STREAM_ERROR, GST_STREAM_ERROR_TYPE_NOT_FOUND, "Could not determine type of stream.",
            QStringLiteral(
                "не удаётся определить тип потока (Could not determine type of stream)") },
        { GST_STREAM_ERROR, GST_STREAM_ERROR_TYPE_NOT_FOUND, "Stream contains no data.",
            QStringLiteral("поток не содержит данных (Stream contains no data)") },
        { GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, "Internal data stream error.",
            QStringLiteral("внутренняя ошибка потока данных (Internal data stream error)") },
        { GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, "Resource not found.",
            QStringLiteral("ресурс не найден (Resource not found)") },
        { GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NO_SPACE_LEFT, "No space left on the resource.",
            QStringLiteral("на носителе нет места (No space left on the resource)") },
        { GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN, "",
            QStringLiteral("в GStreamer нет нужного модуля") },
        { G_URI_ERROR, G_URI_ERROR_FAILED, "Something else",
            QStringLiteral("ошибка GStreamer (Something else)") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        // The holder frees each error at the end of its round.
        GErrorPtr error(g_error_new_literal(c.Domain, c.Code, c.Message));
        EXPECT_EQ(GstErrorText(error.get()), c.Text);
    }
    // No error at all still has to give a text, so callers have something to show.
    EXPECT_EQ(GstErrorText(nullptr), QStringLiteral("неизвестная ошибка"));
}

// Takes two real failures through OpenFeed, to see that the cause gets into the whole sentence
// given to the caller.
TEST(GstErrorText, ASourcesFaultIsSaidSo)
{
    ASSERT_TRUE(EnsureCaptureService(nullptr));
    QTemporaryDir dir;
    HeldFrame first;
    QString problem;
    // A name inside the new, empty folder is sure not to exist.
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const auto feed
        = OpenFeed(ResolveSource(QStringLiteral("pipeline:filesrc location=") + missing, {}),
            CameraSettings(), first, &problem);
    EXPECT_FALSE(feed);
    EXPECT_EQ(problem,
        QStringLiteral("Не удалось открыть источник: ресурс не найден (Resource not found)"));
    // This one fails while the description is parsed, so the sentence begins differently. The same
    // problem string is used again: the new text must replace the old one, not follow it.
    EXPECT_FALSE(OpenFeed(ResolveSource(QStringLiteral("pipeline:notanelement"), {}),
        CameraSettings(), first, &problem));
    EXPECT_EQ(problem,
        QStringLiteral("Не удалось разобрать описание источника: нет такого элемента (no element "
                       "\"notanelement\")"));
}

} // namespace
