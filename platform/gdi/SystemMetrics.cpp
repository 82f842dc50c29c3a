/*
 * Answers icon metrics with a constant and asks Qt for the screen at each call, so a changed
 * primary screen shows in the next answer.
 */
#include "SystemMetrics.h"

#include <QGuiApplication>
#include <QScreen>

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
        if (!screen)
            return 0;
        const QSize size = screen->size();
        return index == SM_CXSCREEN ? size.width() : size.height();
    }
    default:
        return 0;
    }
}
