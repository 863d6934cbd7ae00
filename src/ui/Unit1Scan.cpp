// Scan control: starting and stopping scans, the scan clock, and the tick's scanning steps.
#include "Unit1.h"

void TMainForm::btnStartClick() { }

void TMainForm::Timer3Timer() { }

double TMainForm::TakeElapsed() { return 0.0; }

bool TMainForm::ScanningTickSteps(PatchReading&, double, bool&) { return false; }

void TMainForm::FirstTickRetime(uint32_t, bool) { }
