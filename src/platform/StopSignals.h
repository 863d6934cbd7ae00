#pragma once

#include <QObject>

class QSocketNotifier;

// The requests to end the program that come as signals: SIGTERM (a shutdown, a logout,
// `kill`), SIGHUP (the terminal gone) and SIGINT (Ctrl+C). While an instance lives, each is
// caught and reported on the event loop as Requested, instead of ending the process at once;
// the program then finishes what it was doing and quits. One instance at a time.
class StopSignals : public QObject
{
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

Q_SIGNALS:
    void Requested(int signal);

private:
    void Read();

    QSocketNotifier* notifier_ = nullptr;
};
