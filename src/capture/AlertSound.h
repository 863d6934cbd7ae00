#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

// Plays the program's alert sound (the resource ":/rcwav") through GStreamer without
// blocking the caller. No sound device, or a missing GStreamer element, means
// silence and no message. Safe to destroy at any time; it keeps at most one
// pipeline, released when the sound ends (seen from the Qt event loop), at the next
// Play or at destruction.
class AlertSound
{
public:
    AlertSound();
    ~AlertSound();
    AlertSound(const AlertSound&) = delete;
    AlertSound& operator=(const AlertSound&) = delete;

    // Starts the alert and returns at once; a sound still playing starts over, as a
    // new alert should be heard whole.
    void Play();

    // From Play until the end of the sound (or its failure) has been seen.
    bool IsPlaying() const { return playback_ != nullptr; }

private:
    struct Playback;
    void Poll();

    QByteArray wav_;
    QTimer poll_;
    QElapsedTimer started_;
    std::unique_ptr<Playback> playback_;
};
