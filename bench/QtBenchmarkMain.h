#pragma once

#include "capture/GstService.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>

// main() of a benchmark that drives widgets: an application on the offscreen platform unless
// another is asked for, and GStreamer ready when the benchmark captures.
inline int RunQtBenchmarks(int argc, char** argv, bool captures)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString why;
    if (captures && !EnsureCaptureService(&why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
