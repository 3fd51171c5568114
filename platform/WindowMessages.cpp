#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QThread>

TWindowMessage::TWindowMessage(int message, qintptr wParam, qintptr lParam,
                               std::unique_ptr<TMessageRecord> record)
    : QEvent(static_cast<QEvent::Type>(message)), FWParam(wParam), FLParam(lParam),
      FRecord(std::move(record)) {
    Q_ASSERT(message >= QEvent::User && message <= QEvent::MaxUser);
}

bool PostWindowMessage(QObject* target, int message, qintptr wParam, qintptr lParam,
                       std::unique_ptr<TMessageRecord> record) {
    if (!target)
        return false;
    QCoreApplication::postEvent(target,
                                new TWindowMessage(message, wParam, lParam, std::move(record)));
    return true;
}

qintptr SendWindowMessage(QObject* target, int message, qintptr wParam, qintptr lParam,
                          std::unique_ptr<TMessageRecord> record) {
    if (!target)
        return 0;
    TWindowMessage event(message, wParam, lParam, std::move(record));
    if (target->thread() == QThread::currentThread()) {
        QCoreApplication::sendEvent(target, &event);
        return event.Result;
    }
    QPointer<QObject> guarded(target);
    QMetaObject::invokeMethod(
        target,
        [guarded, &event] {
            if (guarded)
                QCoreApplication::sendEvent(guarded, &event);
        },
        Qt::BlockingQueuedConnection);
    return event.Result;
}

void PostToMainThreadTarget(std::function<QObject*()> findTarget, int message, qintptr wParam,
                            qintptr lParam, std::unique_ptr<TMessageRecord> record) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    auto event = std::make_shared<std::unique_ptr<TWindowMessage>>(
        std::make_unique<TWindowMessage>(message, wParam, lParam, std::move(record)));
    QMetaObject::invokeMethod(
        application,
        [findTarget = std::move(findTarget), event] {
            if (QObject* target = findTarget())
                QCoreApplication::sendEvent(target, event->get());
        },
        Qt::QueuedConnection);
}

namespace {
QMutex mainTargetLock;
QPointer<QObject> mainTarget;
} // namespace

void SetMainWindowTarget(QObject* target) {
    QMutexLocker lock(&mainTargetLock);
    mainTarget = target;
}

QObject* MainWindowTarget() {
    QMutexLocker lock(&mainTargetLock);
    return mainTarget.data();
}
