#pragma once

#include "method/MethodProfile.h"

#include <cstdint>

// The test temperature and its tolerance that a measured temperature is judged against, in
// tenths of a degree: the method's where it gives them, 20 °C and ± 1 °C for what it leaves out.
struct TemperatureTolerance
{
    int32_t TargetTenths = 200;
    int32_t ToleranceTenths = 10;
};

TemperatureTolerance ToleranceOf(const MethodProfile& method);
