#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Raw RGB video over RTP on the loopback, as a network camera sends it: the sender a
// gst-launch-1.0 of its own, the receiver a camera.ini pipeline description.

// Starts sending videotestsrc (with sourceProperties) at width x height and fps to port.
inline bool StartRtpSender(QProcess& sender, int port, int width, int height, int fps,
    const QStringList& sourceProperties = {})
{
    sender.setStandardOutputFile(QProcess::nullDevice());
    sender.setStandardErrorFile(QProcess::nullDevice());
    QStringList arguments { QStringLiteral("-q"), QStringLiteral("videotestsrc"),
        QStringLiteral("is-live=true") };
    arguments << sourceProperties << QStringLiteral("!")
              << QStringLiteral("video/x-raw,format=RGB,width=%1,height=%2,framerate=%3/1")
                     .arg(width)
                     .arg(height)
                     .arg(fps)
              << QStringLiteral("!") << QStringLiteral("rtpvrawpay") << QStringLiteral("!")
              << QStringLiteral("udpsink") << QStringLiteral("host=127.0.0.1")
              << QStringLiteral("port=%1").arg(port);
    sender.start(QStringLiteral("gst-launch-1.0"), arguments);
    return sender.waitForStarted();
}

// The receiving pipeline for camera.ini's pipeline: (jitterBuffer: its element with options).
inline QString RtpReceiver(int port, int width, int height,
    const QString& jitterBuffer = QStringLiteral("rtpjitterbuffer"))
{
    return QStringLiteral(
        "udpsrc port=%1 caps=\"application/x-rtp,media=video,clock-rate=90000,encoding-name=RAW,"
        "sampling=RGB,depth=(string)8,width=(string)%2,height=(string)%3,payload=96\" ! "
        "%4 ! rtpvrawdepay ! videoconvert")
        .arg(port)
        .arg(width)
        .arg(height)
        .arg(jitterBuffer);
}
