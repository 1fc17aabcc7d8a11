#include "window_poster.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include "lorvane.h"

namespace {

const QEvent::Type kLoopProcedureEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A block's procedure and the window it runs on: one allocation per post, where a queued
// functor call makes several.
class LoopProcedureEvent : public QEvent {
public:
    LoopProcedureEvent(const QPointer<tlorvanefo>& target, const LoopProcedure& run)
        : QEvent(kLoopProcedureEvent), window(target), procedure(run) {}

    QPointer<tlorvanefo> window;
    LoopProcedure procedure;
};

class LoopProcedureReceiver : public QObject {
protected:
    bool event(QEvent* event) override {
        if (event->type() != kLoopProcedureEvent) {
            return QObject::event(event);
        }
        auto* posted = static_cast<LoopProcedureEvent*>(event);
        if (posted->window) {
            posted->window->guard(posted->procedure);
        }
        return true;
    }
};

// Lives on the GUI thread for the whole process: a worker may still post to it while the
// application shuts down.
LoopProcedureReceiver* Receiver() {
    static auto* const receiver = new LoopProcedureReceiver;
    return receiver;
}

} // namespace

std::function<void(LoopProcedure)> WindowPoster(tlorvanefo* window) {
    LoopProcedureReceiver* receiver = Receiver();
    return [receiver, target = QPointer<tlorvanefo>(window)](LoopProcedure procedure) {
        QCoreApplication::postEvent(receiver, new LoopProcedureEvent(target, procedure));
    };
}
