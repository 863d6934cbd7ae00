#pragma once

// The code page lives with the INI engine, which reads and writes Windows-1251 files too.
#include "ini/Cp1251.h"
