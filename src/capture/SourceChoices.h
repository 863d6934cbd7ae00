#pragma once

#include "capture/CameraIni.h"
#include "capture/CameraSources.h"

#include <QString>

#include <vector>

// One entry of the format dialog's source list.
struct SourceChoice
{
    QString Title;
    QString Source; // the Source= value that selects it
    SourceKind Kind = SourceKind::Demo;
    std::vector<VideoFormat> Formats;
};

struct SourceChoiceList
{
    std::vector<SourceChoice> Choices;
    int Current = -1; // the entry camera.ini names now
};

// The sources the format dialog offers, in its order: each camera listed, with the formats
// its caps offer; the configured camera where the list lacks it; the demo camera; then
// the configured video file, launch description, or source that was not found.
// source is Source= as camera.ini holds it, current what it resolves to among cameras.
// Needs nothing but GStreamer initialised (to read the cameras' caps).
SourceChoiceList ListSourceChoices(
    const std::vector<CameraDevice>& cameras, const QString& source, const ResolvedSource& current);
