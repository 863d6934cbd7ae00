#include "method/TemperatureTolerance.h"

#include "method/MethodProfile.h"

TemperatureTolerance ToleranceOfMethod(const QString& methodName)
{
    MethodProfile method = UnlistedMethod(methodName);
    for (const MethodProfile& m : BuiltInMethods())
        if (SameMethodName(m.Name, methodName))
            method = m;
    TemperatureTolerance t;
    if (method.TemperatureTenths)
        t.TargetTenths = *method.TemperatureTenths;
    if (method.ToleranceTenths)
        t.ToleranceTenths = *method.ToleranceTenths;
    return t;
}
