#include <QApplication>
#include <QEvent>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The station's key and chains of the tests and their children stay in the build folder.
    qputenv("XDG_CONFIG_HOME", PC_TEST_CONFIG_HOME);
    // Widget tests never need a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // what a test left to deleteLater (a server's connections) goes before the process ends
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
