// Runs test code inside a dialog's modal loop, on the dialog's thread, the
// way the program's own handlers run.
#pragma once

#include "CDialog.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// Once ready() holds (checked every few milliseconds), runs body and then
// ends the dialog with endWith unless body ended it. A watchdog ends a dialog
// whose state never comes, or whose body keeps it open past the limit while
// pumping its events, and fails the test. Returns DoModal's result.
inline INT_PTR RunDialogWhen(CDialog& dlg, const std::function<bool()>& ready, const std::function<void()>& body,
                             INT_PTR endWith = IDOK, std::chrono::seconds limit = std::chrono::seconds(20))
{
    bool started = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!ready())
            return;
        poll.stop();
        started = true;
        body();
        if (dlg.m_hWnd && dlg.IsWindowVisible())
            dlg.EndDialog(static_cast<int>(endWith));
    });
    // A timer of its own: Qt never fires the poll again while its slot runs.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        poll.stop();
        if (!dlg.m_hWnd)
            return;
        ADD_FAILURE() << (started ? "watchdog: the dialog did not end" : "watchdog: the awaited state never came");
        dlg.EndDialog(-2);
    });
    poll.start(5);
    watchdog.start(std::chrono::duration_cast<std::chrono::milliseconds>(limit));
    return dlg.DoModal();
}

inline INT_PTR RunDialog(CDialog& dlg, const std::function<void()>& body, INT_PTR endWith = IDOK)
{
    return RunDialogWhen(dlg, [] { return true; }, body, endWith);
}
