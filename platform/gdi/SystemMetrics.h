// The few system metrics the application asks for.
#pragma once

#include "WinTypes.h"

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;

// Icons are 32 x 32; the screen is the primary screen of the running Qt
// application (0 without one); any other index is 0, as Windows answers an
// unknown index.
int GetSystemMetrics(int index);
