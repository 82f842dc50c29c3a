// Layer-internal, Qt-facing: the widget that shows a window, for the layer's
// own parts and for tests that look at what a person would see.
#pragma once

#include "WinTypes.h"

#include <QImage>

class QWidget;

QWidget* AfxWidgetFromHandle(HWND hWnd);

// The window as it is drawn now, children included.
QImage AfxCaptureWindow(HWND hWnd);
