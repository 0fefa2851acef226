#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>

#include "platform/message_loop.h"

namespace qtfront {

// Drives the program's message loop from Qt's event loop: a post (from any thread) or a
// new timer queues one Qt event that drains the loop on the GUI thread; a single-shot
// QTimer wakes it for the next timer deadline. While a modal window holds the loop back,
// nothing is armed: the loop wakes us again when the modal window closes.
class LoopDriver : public QObject {
  Q_OBJECT

 public:
  // Installs the loop's wake hook; the driver must live on the loop's (GUI) thread.
  explicit LoopDriver(platform::MessageLoop& loop, QObject* parent = nullptr);
  ~LoopDriver() override;  // removes the wake hook; no other thread may post by then

  // Runs after every drain on the GUI thread (the host checks whether the main window
  // has ended).
  void SetAfterDrain(std::function<void()> callback) { m_afterDrain = std::move(callback); }

  // Dispatches everything that is due now, then arms the timer for the next deadline.
  void Drain();

 private:
  void Wake();
  void ArmTimer();

  platform::MessageLoop& m_loop;
  QTimer m_timer;
  std::atomic<bool> m_drainQueued{false};
  std::function<void()> m_afterDrain;
};

}  // namespace qtfront
