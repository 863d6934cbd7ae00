#pragma once

// The one place where tests let the wall clock pass. Everything else waits for an event with a
// deadline (QTest::qWaitFor, WaitUntil) or drives the clock it tests by hand; a layout test
// rejects sleeps and fixed waits anywhere else in tests/.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <chrono>
#include <functional>

// Polls done until it holds or deadline has passed, handling this thread's events in between
// when there is an application object; true when done held. For what must come: a child
// process's file, a server's answer, a feed's frames.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    QDeadlineTimer until(deadline);
    for (;;) {
        if (done())
            return true;
        if (until.hasExpired())
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
}

// Handles every event already posted (a box shown once the handler has returned, a layout
// request), and those they post in turn, without waiting for anything more.
inline void DrainPostedEvents()
{
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A planned pause that is itself what a test needs: a child's frame pace, a kill's chosen
// offset into a scan. Never a wait for something to happen, or for nothing to.
inline void PauseFor(std::chrono::microseconds span)
{
    QThread::usleep(static_cast<unsigned long>(span.count()));
}
