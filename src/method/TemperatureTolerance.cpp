/*
 * Overlays the method's tenths on the defaults, each on its own: a target of 250 alone keeps
 * tolerance 10.
 */
#include "method/TemperatureTolerance.h"

TemperatureTolerance ToleranceOf(const MethodProfile& method)
{
    TemperatureTolerance t;
    if (method.TemperatureTenths)
        t.TargetTenths = *method.TemperatureTenths;
    if (method.ToleranceTenths)
        t.ToleranceTenths = *method.ToleranceTenths;
    return t;
}
