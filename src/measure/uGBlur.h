#pragma once

#include <QImage>
#include <cstdint>
#include <stdexcept>

// An Image24 is a QImage in QImage::Format_BGR888: bytes B, G, R; scanLine(y) is row y.

struct BlurKernel
{
    uint8_t HalfWidth = 1;
    float Taps[201] = {}; // index -100..+100 stored at [i + 100]

    float& Tap(int i) { return Taps[i + 100]; }
    float Tap(int i) const { return Taps[i + 100]; }
};

class GBlurError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

void BuildBlurKernel(BlurKernel& kernel, double radius, double largest, double step);
void BlurLine(uint8_t* line, int32_t last, const BlurKernel& kernel, uint8_t* buffer);
int32_t ClampIndex(int32_t lower, int32_t upper, int32_t value);
int32_t ClampToByte(int32_t lower, int32_t upper, double value);

// Throws GBlurError("GBlur может работать только с 24-битными изображениями") for any
// format other than Format_BGR888, leaving the image unchanged.
void GBlur(QImage& image, double radius);

// A becomes the byte-wise mean of A and B, halves going to the even neighbour.
void AverageBitmaps(QImage& A, QImage& B);

void RgbToHue(uint8_t R, uint8_t G, uint8_t B, int32_t& Hue255, int32_t& Hue360);
// The hue RgbToHue rounds to Hue360, before its rounding: 0 up to 360 (a grey gives 300).
double RgbToHueUnrounded(uint8_t R, uint8_t G, uint8_t B);
