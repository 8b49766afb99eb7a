#pragma once
// One QApplication for a test binary, made before the first test runs.
#include <QApplication>

#include <gtest/gtest.h>

namespace test_support {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Windows in tests never need a display, however the test was started.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = { name, nullptr };
        app_ = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

inline const bool qtApplicationRegistered
    = (::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment), true);

// Runs deferred deletions and other posted events, as the event loop would.
inline void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace test_support
