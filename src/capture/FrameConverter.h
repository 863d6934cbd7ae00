#pragma once

#include "measure/HeldFrame.h"

#include <QImage>
#include <QString>

#include <memory>

typedef struct _GstSample GstSample;

// Turns one camera sample into the program's 24-bit BGR image. Used only for the
// frames that are actually taken, so its cost follows the taking rate, and for raw
// frames only for the pixels that are read.
class FrameConverter
{
public:
    FrameConverter();
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // A new Format_BGR888 image at the sample's own size. False, with the reason, for a
    // buffer flagged corrupted, caps it cannot read, a failed map or a failed decode.
    bool Convert(GstSample* sample, QImage& out, QString* why);
    // The sample as a held frame, holding a reference to it: packed 4:2:2 and BGR stay
    // raw and are converted only where read, with the same bytes as Convert; other formats
    // are converted whole at once. Fails as Convert does, with out unchanged.
    bool Take(GstSample* sample, HeldFrame& out, QString* why);

private:
    struct State;
    std::unique_ptr<State> s_;
};
