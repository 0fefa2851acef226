/*
 * Runs the program's message loop from Qt's event loop, queuing one Drain per burst of wake-ups
 * and arming a single-shot timer for the next deadline after each drain.
 */
#include "loop_driver.h"

#include <algorithm>
#include <climits>

namespace qtfront {

LoopDriver::LoopDriver(platform::MessageLoop& loop, QObject* parent) : QObject(parent), m_loop(loop) {
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, &LoopDriver::Drain);
  m_loop.SetWakeHook([this] { Wake(); });
}

LoopDriver::~LoopDriver() { m_loop.SetWakeHook({}); }

void LoopDriver::Wake() {
  // Many posts between two drains cost one Qt event.
  if (m_drainQueued.exchange(true, std::memory_order_acq_rel)) return;
  QMetaObject::invokeMethod(this, &LoopDriver::Drain, Qt::QueuedConnection);
}

void LoopDriver::Drain() {
  // Cleared before running, so a post made during the run queues a fresh drain.
  m_drainQueued.store(false, std::memory_order_release);
  m_loop.RunUntilIdle();
  if (m_afterDrain) m_afterDrain();
  ArmTimer();
}

void LoopDriver::ArmTimer() {
  const std::optional<platform::Millis> delay = m_loop.NextTimerDelay();
  if (!delay || m_loop.ModalDepth() > 0) {
    m_timer.stop();
    return;
  }
  // QTimer takes int milliseconds; an overdue delay clamps to 0 and fires on the next pass.
  m_timer.start(static_cast<int>(std::clamp<platform::Millis>(*delay, 0, INT_MAX)));
}

}  // namespace qtfront
