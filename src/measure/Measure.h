#pragma once

#include <QImage>
#include <QString>
#include <cstdint>

struct ColorTriple
{
    uint8_t R = 0;
    uint8_t G = 0;
    uint8_t B = 0;
    friend bool operator==(const ColorTriple&, const ColorTriple&) = default;
};

// In frame pixels; left and top inside, right and bottom just outside.
struct SourceRect
{
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    friend bool operator==(const SourceRect&, const SourceRect&) = default;
};

// The 16 x 16 block of frame pixels under a marker at (markerLeft, markerTop) of a
// previewW x previewH preview, for a frameW x frameH frame.
SourceRect MarkerSourceRect(
    int frameW, int frameH, int previewW, int previewH, int markerLeft, int markerTop);

// A new 16 x 16 Image24 patch, every byte 255.
QImage NewPatch();

// Copies the rectangle of frame onto the whole of patch; pixels outside the frame
// (or all of them, for an empty frame) leave the patch as it was.
void CutPatch(const QImage& frame, const SourceRect& rect, QImage& patch);

// Mean of the four points around the centre, remainders dropped.
ColorTriple FourPointRead(const QImage& patch);

// Smoothed = (sample + prev) / 2, halves to even; prev takes the smoothed colour.
ColorTriple SmoothSample(ColorTriple sample, ColorTriple& prevSample);

struct SampleText
{
    QString R;
    QString G;
    QString B;
    friend bool operator==(const SampleText&, const SampleText&) = default;
};
SampleText MakeSampleText(ColorTriple smoothed);

// |R - G| as a percentage of B (B below 1 counts as 1), halves to even.
int32_t RgIndex(ColorTriple smoothed);

QString SampleVerdict(ColorTriple smoothed);
QString WhiteVerdict(ColorTriple white);
QString BlackVerdict(ColorTriple black);
