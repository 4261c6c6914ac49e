#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

namespace vokalin {

// Waits while processing window events; true when the condition came true.
template <typename Condition>
bool wait_until(Condition condition, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(2);
    }
    return true;
}

}  // namespace vokalin
