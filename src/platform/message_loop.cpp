/*
 * Windows attach to the loop for a handle, posted messages wait in a mutex-guarded ring, and
 * timers sit in a vector that is scanned for the earliest deadline. Posting may come from any
 * thread and wakes both a waiting RunUntil and the front end's wake hook; everything else runs on
 * the UI thread. DispatchOne drains posted messages before any due timer and does nothing while a
 * modal scope is open. RunUntil and RunFor alternate draining with waiting or, for a manual clock,
 * with jumping time to the next deadline.
 */
#include "platform/message_loop.h"

#include <algorithm>
#include <cassert>

namespace platform {

Window::~Window() { Destroy(); }

Hwnd Window::Create(MessageLoop& loop) {
  // Detaching first lets a window be created again, on the same or another loop, without leaving
  // its old handle, timers or queued messages behind.
  Destroy();
  m_loop = &loop;
  m_hwnd = loop.Attach(*this);
  return m_hwnd;
}

void Window::Destroy() {
  if (m_loop != nullptr) m_loop->Detach(m_hwnd);
  m_loop = nullptr;
  m_hwnd = kNullHwnd;
}

void MessageLoop::MessageRing::Push(const Message& m) {
  if (m_count == m_slots.size()) {
    // Grow by unrolling the ring into a larger vector, oldest first.
    std::vector<Message> grown;
    // Capacity starts at 16 and then doubles: a full ring of 16 becomes 32 slots, with the oldest
    // message in slot 0.
    grown.reserve(std::max<std::size_t>(16, m_slots.size() * 2));
    for (std::size_t i = 0; i < m_count; ++i) grown.push_back(m_slots[(m_head + i) % m_slots.size()]);
    // The ring indexes modulo m_slots.size(), so the vector must span the whole capacity and not
    // just the copied messages.
    grown.resize(grown.capacity());
    m_slots.swap(grown);
    m_head = 0;
  }
  m_slots[(m_head + m_count) % m_slots.size()] = m;
  ++m_count;
}

bool MessageLoop::MessageRing::Pop(Message& out) {
  if (m_count == 0) return false;
  out = m_slots[m_head];
  m_head = (m_head + 1) % m_slots.size();
  --m_count;
  return true;
}

void MessageLoop::MessageRing::RemoveFor(Hwnd hwnd) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < m_count; ++i) {
    const Message& m = m_slots[(m_head + i) % m_slots.size()];
    // Compacts in place from the head and keeps the survivors in their order; a write never
    // overtakes the read, so no kept message is overwritten.
    if (m.hwnd != hwnd) m_slots[(m_head + kept++) % m_slots.size()] = m;
  }
  m_count = kept;
}

MessageLoop::MessageLoop(Clock& clock) : m_clock(clock), m_uiThread(std::this_thread::get_id()) {}

MessageLoop::~MessageLoop() {
  for (auto& [hwnd, window] : m_windows) {
    (void)hwnd;
    // Windows outliving the loop must not call back into it.
    window->m_loop = nullptr;
    window->m_hwnd = kNullHwnd;
  }
}

Hwnd MessageLoop::Attach(Window& window) {
  assert(std::this_thread::get_id() == m_uiThread);
  // Handles count up from 1, so 0 stays free for kNullHwnd.
  const Hwnd hwnd = m_nextHwnd++;
  m_windows[hwnd] = &window;
  return hwnd;
}

void MessageLoop::Detach(Hwnd hwnd) {
  m_windows.erase(hwnd);
  std::erase_if(m_timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
  // Only the queue is shared with posting threads, so only it needs the lock.
  std::lock_guard lock(m_queueMutex);
  m_queue.RemoveFor(hwnd);
}

bool MessageLoop::PostMessage(Hwnd hwnd, unsigned msg, WParam wParam, LParam lParam) {
  if (hwnd == kNullHwnd) return false;
  {
    std::lock_guard lock(m_queueMutex);
    m_queue.Push(Message{hwnd, msg, wParam, lParam});
  }
  m_queueCv.notify_one();
  CallWakeHook();
  return true;
}

LResult MessageLoop::SendMessage(Hwnd hwnd, unsigned msg, WParam wParam, LParam lParam) {
  assert(std::this_thread::get_id() == m_uiThread);
  auto it = m_windows.find(hwnd);
  if (it == m_windows.end()) return 0;
  return it->second->OnMessage(msg, wParam, lParam);
}

void MessageLoop::SetTimer(Hwnd hwnd, std::uintptr_t id, Millis periodMs) {
  if (m_windows.find(hwnd) == m_windows.end()) return;
  // A period of 0 or less becomes 1 ms, so re-arming after each expiry always moves the deadline
  // forward.
  const Millis period = std::max<Millis>(periodMs, 1);
  const Millis deadline = m_clock.Now() + period;
  for (Timer& t : m_timers) {
    // Re-arming an existing timer restarts its period from now instead of adding a second entry.
    if (t.hwnd == hwnd && t.id == id) {
      t.period = period;
      t.deadline = deadline;
      CallWakeHook();
      return;
    }
  }
  m_timers.push_back(Timer{hwnd, id, period, deadline});
  CallWakeHook();
}

bool MessageLoop::KillTimer(Hwnd hwnd, std::uintptr_t id) {
  return std::erase_if(m_timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }) > 0;
}

bool MessageLoop::IsTimerArmed(Hwnd hwnd, std::uintptr_t id) const {
  return std::any_of(m_timers.begin(), m_timers.end(),
                     [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
}

void MessageLoop::LeaveModal() {
  assert(m_modalDepth > 0);
  if (m_modalDepth > 0) --m_modalDepth;
  if (m_modalDepth == 0) CallWakeHook();
}

void MessageLoop::Dispatch(const Message& m) {
  auto it = m_windows.find(m.hwnd);
  if (it != m_windows.end()) it->second->OnMessage(m.msg, m.wParam, m.lParam);
}

bool MessageLoop::DispatchDueTimer() {
  const Millis now = m_clock.Now();
  auto due = std::min_element(m_timers.begin(), m_timers.end(),
                              [](const Timer& a, const Timer& b) { return a.deadline < b.deadline; });
  if (due == m_timers.end() || due->deadline > now) return false;
  const Hwnd hwnd = due->hwnd;
  const std::uintptr_t id = due->id;
  // The next deadline is set before dispatching, because the handler may kill or set timers and so
  // invalidate `due`. It counts from now, so missed periods are not caught up: deadline 1000,
  // period 500 and now 1700 give one message and a next deadline of 2200.
  due->deadline = now + due->period;
  Dispatch(Message{hwnd, kWmTimer, id, 0});
  return true;
}

bool MessageLoop::DispatchOne() {
  assert(std::this_thread::get_id() == m_uiThread);
  // While modal, nothing posted or timed is dispatched, and RunUntilIdle stops at once.
  if (m_modalDepth > 0) return false;
  Message m{};
  bool have = false;
  {
    std::lock_guard lock(m_queueMutex);
    have = m_queue.Pop(m);
  }
  if (have) {
    Dispatch(m);
    if (m_dispatchHook) m_dispatchHook();
    return true;
  }
  // Timers come after posted messages, as a low-priority message would.
  const bool fired = DispatchDueTimer();
  if (fired && m_dispatchHook) m_dispatchHook();
  return fired;
}

std::size_t MessageLoop::RunUntilIdle() {
  std::size_t n = 0;
  while (DispatchOne()) ++n;
  return n;
}

std::optional<Millis> MessageLoop::NextTimerDelay() const {
  if (m_timers.empty()) return std::nullopt;
  Millis earliest = m_timers.front().deadline;
  for (const Timer& t : m_timers) earliest = std::min(earliest, t.deadline);
  return std::max<Millis>(0, earliest - m_clock.Now());
}

std::size_t MessageLoop::PendingCount() const {
  std::lock_guard lock(m_queueMutex);
  return m_queue.Size();
}

void MessageLoop::WaitForPostOrTimeout(Millis ms) {
  if (ms <= 0) return;
  std::unique_lock lock(m_queueMutex);
  // The predicate returns at once when a message is already queued, and it guards against spurious
  // wake-ups.
  m_queueCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_queue.Size() > 0; });
}

bool MessageLoop::RunUntil(const std::function<bool()>& done, Millis timeoutMs) {
  const Millis end = m_clock.Now() + std::max<Millis>(timeoutMs, 0);
  for (;;) {
    RunUntilIdle();
    if (done()) return true;
    const Millis now = m_clock.Now();
    if (now >= end) return false;
    Millis step = end - now;
    // Timers cannot fire while a modal window is open, so their deadlines shorten the wait only
    // when the modal depth is 0.
    if (auto next = NextTimerDelay(); next && m_modalDepth == 0) step = std::min(step, std::max<Millis>(*next, 0));
    if (m_clock.IsManual()) {
      // Nothing else can happen before the next deadline unless another thread posts;
      // jump there (at least one millisecond so a stuck timer cannot spin).
      m_clock.Sleep(std::max<Millis>(step, 1));
    } else {
      WaitForPostOrTimeout(std::max<Millis>(step, 1));
    }
  }
}

void MessageLoop::RunFor(Millis ms) {
  RunUntil([] { return false; }, ms);
  RunUntilIdle();
}

void MessageLoop::CallWakeHook() const {
  if (m_wakeHook) m_wakeHook();
}

}  // namespace platform
