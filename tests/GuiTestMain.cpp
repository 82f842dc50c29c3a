// The main of GUI tests: a real Qt application on the offscreen platform,
// whose thread is the layer's GUI thread.
#include "CWinApp.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    AfxAttachGuiThread();
    const int result = RUN_ALL_TESTS();
    AfxDetachGuiThread();
    return result;
}
