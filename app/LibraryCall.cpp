// SPDX-License-Identifier: MIT
#include "LibraryCall.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTabBar>
#include <QWidget>

#include <atomic>
#include <thread>

namespace LibraryCall {
namespace {

int depth = 0;

bool isToggleOrTabBar(const QObject *target) {
  for (const QObject *at = target; at; at = at->parent()) {
    if (const auto *button = qobject_cast<const QAbstractButton *>(at))
      return button->isCheckable();
    if (qobject_cast<const QTabBar *>(at)) return true;
    if (at->isWidgetType() && static_cast<const QWidget *>(at)->isWindow()) return false;
  }
  return false;
}

bool movesFocus(const QEvent *event) {
  const int key = static_cast<const QKeyEvent *>(event)->key();
  return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

// Input that would start another command is dropped while a call waits.
class InputGate : public QObject {
 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // The window system's input reaches a window first, which hands it to
    // the widget; the gate decides at the widget.
    if (!watched->isWidgetType()) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
        return !isToggleOrTabBar(watched);
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        return !movesFocus(event) && !isToggleOrTabBar(watched);
      default:
        return false;
    }
  }
};

}  // namespace

bool waiting() {
  return depth > 0;
}

void runWaiting(const std::function<void()> &work) {
  std::atomic<bool> done{false};
  QEventLoop loop;
  InputGate gate;
  if (depth == 0) qApp->installEventFilter(&gate);
  ++depth;
  std::thread worker([&] {
    work();
    done = true;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // The loop also ends when the application quits; the call is then waited
  // for here.
  if (!done) loop.exec();
  worker.join();
  --depth;
}

}  // namespace LibraryCall
