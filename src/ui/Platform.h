#pragma once

#include <QCoreApplication>
#include <chrono>
#include <cstdint>

// A 32-bit millisecond count from a steady clock; differences taken as unsigned 32-bit
// numbers stay right across its wrap.
inline uint32_t GetTickCount()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Handles every pending event, then returns.
inline void ProcessMessages()
{
    QCoreApplication::processEvents();
}
