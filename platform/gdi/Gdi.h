// Everything of the drawing layer the application uses.
#pragma once

#include "CDC.h"
#include "CGdiObject.h"
#include "GdiObjects.h"
#include "LoadImage.h"
#include "SystemMetrics.h"
