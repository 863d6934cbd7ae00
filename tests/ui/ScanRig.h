#pragma once

#include "measure/FrameSource.h"
#include "ui/Unit1.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdio>

// A scan with nothing but the window: a frame in memory for the camera, every record on.

// The log's last line: lines share paragraphs, joined by line separators.
inline QString LastLogLine(const QPlainTextEdit* log)
{
    const QString paragraph = log->document()->lastBlock().text();
    return paragraph.mid(paragraph.lastIndexOf(QChar::LineSeparator) + 1);
}

// The camera's frame in memory, handed out without a copy.
class MemorySource : public FrameSource
{
public:
    QImage Frame { 640, 480, QImage::Format_BGR888 };
    void GrabFrame() override { }
    bool FetchFrame(HeldFrame& target) override
    {
        target = Frame;
        return true;
    }
};

// camera.ini naming a camera that is not there: the capture window exists, unconnected.
inline bool WriteAbsentCameraIni(const QString& appDir)
{
    QFile ini(appDir + QStringLiteral("camera.ini"));
    return ini.open(QIODevice::WriteOnly)
        && ini.write("[Camera]\nSource=/dev/photocolorimeter-no-such-camera\n") > 0;
}

// A child's application folder, its only argument, with camera.ini naming an absent camera;
// empty, said on standard error, when the argument is missing or the file cannot be made.
inline QString ChildAppDir(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <application folder>\n", argv[0]);
        return {};
    }
    const QString appDir = QString::fromLocal8Bit(argv[1]) + u'/';
    return WriteAbsentCameraIni(appDir) ? appDir : QString();
}

// Every record on, photos included, a reading every second, no time limit; the camera
// switched on and the scan started. False when the scan did not start.
inline bool StartFullScan(TMainForm& form, MemorySource& source)
{
    form.FrameSourceOverride = &source;
    for (QCheckBox* box : { form.IsSaveR, form.IsSaveG, form.IsSaveB, form.IsSaveH255,
             form.IsSaveH360, form.IsSaveRG, form.IsSaveColor, form.IsSaveFoto })
        box->setChecked(true);
    form.IsStopOnTime->setChecked(false);
    form.UpDown1->SetPosition(1);
    form.btnCamClick();
    form.btnStartClick();
    return form.btnStart->Tag == 1;
}
