/*
 * Checks the list of video sources offered for choosing: its order, its titles, the source text
 * each entry stands for and which entry is current. ListSourceChoices gets the cameras, the
 * configured source and what that source resolved to, all built by hand here, so no real camera is
 * needed. A table of cases compares titles, sources and the current index; separate lists after it
 * check the kinds and formats of entries.
 */
#include "capture/SourceChoices.h"
#include "capture/GstService.h"

#include <gtest/gtest.h>

namespace {

// An empty path or id stands for a camera that has none, and empty caps for one whose formats are
// not known.
CameraDevice Camera(const char* name, const char* path, const char* id, const char* caps = "")
{
    CameraDevice c;
    c.Name = QString::fromUtf8(name);
    c.Path = QString::fromUtf8(path);
    c.Id = QString::fromUtf8(id);
    c.Caps = QString::fromUtf8(caps);
    return c;
}

// The camera and the description stay empty for kinds that have none, such as the demo or a
// missing source.
ResolvedSource Resolved(SourceKind kind, const CameraDevice& camera = {}, QString description = {})
{
    ResolvedSource r;
    r.Kind = kind;
    r.Camera = camera;
    r.Description = std::move(description);
    return r;
}

TEST(SourceChoices, CamerasThenTheConfiguredOneThenTheDemoThenADescriptionOrAMissingSource)
{
    ASSERT_TRUE(EnsureCaptureService(nullptr));
    // The three cameras differ in what can name them. The expected sources show the order of
    // preference: the id "046d_0825" when there is one, else the path "/dev/video2", else the bare
    // name "Virtual Camera".
    const CameraDevice webcam = Camera("HD Webcam C270", "/dev/video0", "046d_0825",
        "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, "
        "framerate=(fraction)30/1; image/jpeg, width=(int)1280, height=(int)720, "
        "framerate=(fraction)30/1");
    const CameraDevice laptop = Camera("Integrated Camera", "/dev/video2", "");
    const CameraDevice virtualCam = Camera("Virtual Camera", "", ""); // a provider without a node
    // Name and path are the same here, and the expected title gives the node once, without
    // repeating it in brackets.
    const CameraDevice unlisted = Camera("/dev/video5", "/dev/video5", "");
    const QString webcamTitle = QStringLiteral("HD Webcam C270 (/dev/video0)");
    const QString laptopTitle = QStringLiteral("Integrated Camera (/dev/video2)");
    const QString demo = QStringLiteral("Демо-камера");

    // titles and sources run in parallel: the entries at one position describe one choice, and
    // currentIndex counts in both.
    struct Case
    {
        QString source;
        ResolvedSource current;
        std::vector<CameraDevice> cameras;
        std::vector<QString> titles;
        std::vector<QString> sources;
        int currentIndex;
    } cases[] = {
        { "auto", Resolved(SourceKind::Camera, webcam), { webcam, laptop, virtualCam },
            { webcamTitle, laptopTitle, "Virtual Camera", demo },
            { "046d_0825", "/dev/video2", "Virtual Camera", "demo" }, 0 },
        { "auto", Resolved(SourceKind::Demo), {}, { demo }, { "demo" }, 0 },
        { "demo", Resolved(SourceKind::Demo), { webcam }, { webcamTitle, demo },
            { "046d_0825", "demo" }, 1 },
        { "046d_0825", Resolved(SourceKind::Camera, webcam), { laptop, webcam },
            { laptopTitle, webcamTitle, demo }, { "/dev/video2", "046d_0825", "demo" }, 1 },
        { "Virtual Camera", Resolved(SourceKind::Camera, virtualCam), { webcam, virtualCam },
            { webcamTitle, "Virtual Camera", demo }, { "046d_0825", "Virtual Camera", "demo" }, 1 },
        // A node the device monitor does not list is offered as camera.ini names it.
        { "/dev/video5", Resolved(SourceKind::Camera, unlisted), { webcam },
            { webcamTitle, "/dev/video5", demo }, { "046d_0825", "/dev/video5", "demo" }, 1 },
        { "pipeline:videotestsrc", Resolved(SourceKind::Pipeline, {}, "videotestsrc"), { webcam },
            { webcamTitle, demo, "Описание GStreamer: videotestsrc" },
            { "046d_0825", "demo", "pipeline:videotestsrc" }, 2 },
        { "046d_0999", Resolved(SourceKind::Missing), { webcam },
            { webcamTitle, demo, "046d_0999 (не найден)" }, { "046d_0825", "demo", "046d_0999" },
            2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        const SourceChoiceList list = ListSourceChoices(c.cameras, c.source, c.current);
        // Whole lists are compared, so a missing, extra or misplaced entry fails as well as a
        // wrong text.
        std::vector<QString> titles, sources;
        for (const SourceChoice& choice : list.Choices) {
            titles.push_back(choice.Title);
            sources.push_back(choice.Source);
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(sources, c.sources);
        // The index follows what the source resolved to, not only its text: in the first case no
        // choice has the source "auto", yet the webcam it resolved to is current, at 0. A
        // configured source that is not among the cameras gets an entry added, and that entry is
        // current: the pipeline comes after the webcam and the demo, so its index is 2.
        EXPECT_EQ(list.Current, c.currentIndex);
    }

    // Kinds and formats: a listed camera brings its formats, the added entries none.
    const SourceChoiceList pipeline = ListSourceChoices(
        { webcam }, "pipeline:videotestsrc", Resolved(SourceKind::Pipeline, {}, "videotestsrc"));
    // An ASSERT, because the lines below index up to Choices[2] and would read past the end of a
    // shorter list.
    ASSERT_EQ(pipeline.Choices.size(), 3u);
    EXPECT_EQ(pipeline.Choices[0].Kind, SourceKind::Camera);
    // Each structure of the webcam's caps, parted by ";", becomes one format in the same order.
    // The image/jpeg structure carries no format field and is listed as "MJPG".
    EXPECT_EQ(pipeline.Choices[0].Formats,
        (std::vector<VideoFormat> { { "video/x-raw", "YUY2", 640, 480, 30, 1 },
            { "image/jpeg", "MJPG", 1280, 720, 30, 1 } }));
    EXPECT_EQ(pipeline.Choices[1].Kind, SourceKind::Demo);
    EXPECT_EQ(pipeline.Choices[2].Kind, SourceKind::Pipeline);
    EXPECT_TRUE(pipeline.Choices[2].Formats.empty());
    const SourceChoiceList missing
        = ListSourceChoices({}, "046d_0999", Resolved(SourceKind::Missing));
    // The entry for a source that was not found is the last one and has the kind Camera, not
    // Missing.
    EXPECT_EQ(missing.Choices.back().Kind, SourceKind::Camera) << "chosen again, it is looked for";
    const SourceChoiceList unlistedNode
        = ListSourceChoices({}, "/dev/video5", Resolved(SourceKind::Camera, unlisted));
    // With no cameras listed, the configured node still comes before the demo, hence index 0.
    EXPECT_EQ(unlistedNode.Choices[0].Kind, SourceKind::Camera);
    EXPECT_TRUE(unlistedNode.Choices[0].Formats.empty());
}

} // namespace
