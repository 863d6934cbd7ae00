#pragma once

// What the benchmarks of the real window share: the UI thread's own CPU time, and the camera
// switched on until its first frame is in.

#include "camera/CaptureWindow.h"
#include "camera/FrameTransfer.h"
#include "ui/Unit1.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <ctime>
#include <memory>

// The calling thread's own CPU, so that the camera's threads are not counted.
inline double ThreadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Presses "Включить web-камеру" and waits up to 20 s for the first frame; false without one.
inline bool SwitchCameraOn(TMainForm& form)
{
    form.btnCamClick();
    QElapsedTimer waited;
    waited.start();
    while (!(form.CaptureWnd && form.CaptureWnd->Driver().HasFrame()) && waited.elapsed() < 20000) {
        GrabFrame(form.CaptureWnd.get());
        QCoreApplication::processEvents();
    }
    return form.CaptureWnd && form.CaptureWnd->Driver().HasFrame();
}

// camera.ini of appDir naming a live test-pattern camera of w × h in YUY2 at 30 frames a second.
inline bool WriteLiveCameraIni(const QString& appDir, int w, int h)
{
    QFile ini(appDir + QStringLiteral("camera.ini"));
    return ini.open(QIODevice::WriteOnly)
        && ini.write(QStringLiteral("[Camera]\nSource=pipeline:videotestsrc is-live=true ! "
                                    "video/x-raw,format=YUY2,width=%1,height=%2,framerate=30/1\n")
                         .arg(w)
                         .arg(h)
                         .toUtf8())
        > 0;
}

// The window of appDir shown with every record choice off and no time limit, its camera on and
// its first frame in: a scan started there writes nothing to disk. Null without a frame.
inline std::unique_ptr<TMainForm> WindowWithoutRecords(const QString& appDir)
{
    auto form = std::make_unique<TMainForm>(appDir);
    form->show();
    QCoreApplication::processEvents();
    for (QCheckBox* box : { form->IsSaveR, form->IsSaveG, form->IsSaveB, form->IsSaveH255,
             form->IsSaveH360, form->IsSaveRG, form->IsSaveColor, form->IsSaveFoto })
        box->setChecked(false);
    form->IsStopOnTime->setChecked(false);
    if (!SwitchCameraOn(*form))
        return nullptr;
    return form;
}
