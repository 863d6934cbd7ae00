#include "capture/CaptureDriver.h"
#include "capture/GstService.h"
#include "capture/TransferSlot.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class CaptureDriverTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(EnsureCaptureService(nullptr)); }

    void WriteIni(const QString& text)
    {
        QFile file(dir_.filePath(QStringLiteral("camera.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    QTemporaryDir dir_;
};

TEST_F(CaptureDriverTest, TakesFramesIntoTheSlotWithoutAWindow)
{
    const QString description = QStringLiteral(
        "videotestsrc is-live=true pattern=ball ! video/x-raw,format=BGR,width=160,height=120,"
        "framerate=30/1");
    WriteIni(QStringLiteral("[Camera]\nSource=pipeline:") + description + u'\n');
    CaptureDriver driver(dir_.path());
    EXPECT_EQ(driver.IniPath(), dir_.filePath(QStringLiteral("camera.ini")));
    EXPECT_FALSE(driver.Connected());
    EXPECT_EQ(driver.Problem(), QStringLiteral("Камера не подключена"));

    driver.Connect(0);
    ASSERT_TRUE(driver.Connected()) << driver.Problem().toStdString();
    EXPECT_EQ(driver.Source().Kind, SourceKind::Pipeline);
    EXPECT_EQ(driver.Source().Description, description);
    const uint64_t first = driver.Sequence();
    EXPECT_EQ(first, 1u);
    driver.EditCopy();
    const QImage taken = TransferSlotImage().copy();
    EXPECT_EQ(taken.size(), QSize(160, 120));
    driver.EditCopy();
    EXPECT_EQ(TransferSlotImage(), taken) << "without a grab the buffer stays";
    EXPECT_EQ(driver.Sequence(), first);

    driver.Grab();
    EXPECT_EQ(driver.Sequence(), first + 1);
    driver.EditCopy();
    EXPECT_NE(TransferSlotImage(), taken);

    driver.Disconnect();
    EXPECT_EQ(driver.Source().Kind, SourceKind::Missing);
    EXPECT_EQ(driver.Sequence(), 0u);
    driver.EditCopy();
    EXPECT_TRUE(TransferSlotImage().isNull());
}

TEST_F(CaptureDriverTest, TheDemoSceneIsReachedOnlyWhileTheDemoRuns)
{
    WriteIni(QStringLiteral("[Camera]\nSource=demo\n[Demo]\nLangeSeconds=2\n"));
    CaptureDriver driver(dir_.filePath(QStringLiteral("camera.ini")));
    EXPECT_FALSE(driver.DemoSceneParams());
    driver.Connect(0);
    ASSERT_TRUE(driver.Connected());
    EXPECT_EQ(driver.Source().Kind, SourceKind::Demo);
    ASSERT_TRUE(driver.DemoSceneParams());
    EXPECT_EQ(driver.DemoSceneParams()->LangeSeconds, 2.0);

    const DemoParams changed { 30.0, 0.0, 0.0 };
    driver.SetDemoSceneParams(changed);
    EXPECT_EQ(driver.DemoSceneParams(), changed);
    driver.Connect(0);
    EXPECT_EQ(driver.DemoSceneParams()->LangeSeconds, 2.0) << "camera.ini was not written";

    driver.Disconnect();
    EXPECT_FALSE(driver.DemoSceneParams());
    driver.SetDemoSceneParams(changed);
    WriteIni(QStringLiteral("[Camera]\nSource=pipeline:videotestsrc is-live=true\n"));
    driver.Connect(0);
    ASSERT_TRUE(driver.Connected()) << driver.Problem().toStdString();
    EXPECT_FALSE(driver.DemoSceneParams());
}

} // namespace
