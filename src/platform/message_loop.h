#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"

namespace platform {

// A window handle: a small integer naming a message target. 0 is no window.
using Hwnd = std::uint32_t;
constexpr Hwnd kNullHwnd = 0;

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

constexpr unsigned kWmTimer = 0x0113;  // wParam = timer id
constexpr unsigned kWmUser = 1024;

class MessageLoop;

// A message target. A window is attached to one loop between Create and Destroy; while
// attached it receives posted and sent messages and its timers fire. Destroying a window
// kills its timers and discards messages still queued for it.
class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window();

  // Attaches the window to `loop` and gives it a handle. UI thread only.
  Hwnd Create(MessageLoop& loop);
  // Detaches the window; safe to call twice. UI thread only.
  void Destroy();

  Hwnd Handle() const { return m_hwnd; }
  MessageLoop* Loop() const { return m_loop; }

  // Handles one message on the UI thread. The return value is what SendMessage returns.
  virtual LResult OnMessage(unsigned msg, WParam wParam, LParam lParam) = 0;

 private:
  friend class MessageLoop;
  MessageLoop* m_loop = nullptr;
  Hwnd m_hwnd = kNullHwnd;
};

// The UI thread's message loop: a queue of posted messages, synchronous sends, window
// timers on a Clock, and modal gating. It does not own a thread: a test, the headless
// runner or a GUI toolkit's own loop drives it (see RunUntilIdle, RunFor, and the wake
// hook).
//
// Thread rules: PostMessage and Wake may be called from any thread; everything else
// belongs to the thread that created the loop (the UI thread).
class MessageLoop {
 public:
  explicit MessageLoop(Clock& clock);
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;
  ~MessageLoop();

  Clock& GetClock() { return m_clock; }
  Millis Now() const { return m_clock.Now(); }

  // Queues a message for `hwnd`. Any thread. Returns false when `hwnd` is 0. The message
  // is dispatched later on the UI thread, in posting order, unless the window is gone.
  bool PostMessage(Hwnd hwnd, unsigned msg, WParam wParam = 0, LParam lParam = 0);

  // Dispatches a message to `hwnd` at once and returns its result (0 for an unknown
  // window). UI thread only. Not held back by modal gating.
  LResult SendMessage(Hwnd hwnd, unsigned msg, WParam wParam = 0, LParam lParam = 0);

  // Arms (or re-arms) timer `id` of `hwnd` to fire every `periodMs` milliseconds; the
  // first expiry is periodMs from now. Each expiry delivers kWmTimer with wParam = id.
  void SetTimer(Hwnd hwnd, std::uintptr_t id, Millis periodMs);
  // Disarms a timer; returns false when it was not armed.
  bool KillTimer(Hwnd hwnd, std::uintptr_t id);
  bool IsTimerArmed(Hwnd hwnd, std::uintptr_t id) const;

  // Blocks the UI thread for `ms` of clock time without dispatching anything (a manual
  // clock just advances).
  void Sleep(Millis ms) { m_clock.Sleep(ms); }

  // Modal gating: while the depth is above 0, posted messages and timers wait in the
  // queue; sent messages still go through. Every modal window brackets itself with
  // EnterModal/LeaveModal (or a ModalScope).
  void EnterModal() {
    ++m_modalDepth;
    ++m_modalEntries;
  }
  void LeaveModal();
  int ModalDepth() const { return m_modalDepth; }
  // Modal windows opened so far: a change between two moments says that one was open in
  // between, however briefly.
  std::uint64_t ModalEntries() const { return m_modalEntries; }

  // Dispatches one posted message or one due timer, if gating allows. Returns whether
  // anything was dispatched.
  bool DispatchOne();

  // Dispatches until nothing is queued and no timer is due at the current time. Returns
  // the number of messages and timer expiries dispatched.
  std::size_t RunUntilIdle();

  // Runs for `ms` of clock time, dispatching messages and timers as they come due. With a
  // manual clock the time jumps from one timer deadline to the next; with a real clock
  // the calling thread waits for posted messages between deadlines.
  void RunFor(Millis ms);

  // Runs until `done()` is true or `timeoutMs` of clock time has passed; returns done().
  bool RunUntil(const std::function<bool()>& done, Millis timeoutMs);

  // Milliseconds until the next timer is due (0 if overdue), or none without timers.
  std::optional<Millis> NextTimerDelay() const;

  // Number of posted messages waiting.
  std::size_t PendingCount() const;

  // Installed by a GUI front end: called (from any thread) whenever a message is posted
  // or a timer is set, so the toolkit's loop knows to call RunUntilIdle soon. Set it
  // before any other thread posts.
  void SetWakeHook(std::function<void()> hook) { m_wakeHook = std::move(hook); }
  // Called on the UI thread after each dispatched message or timer, so state shown from
  // several sources (which commands can run now) follows every change. Empty: none.
  void SetDispatchHook(std::function<void()> hook) { m_dispatchHook = std::move(hook); }

 private:
  friend class Window;

  struct Message {
    Hwnd hwnd;
    unsigned msg;
    WParam wParam;
    LParam lParam;
  };

  // A growable ring: pushing and popping allocate nothing once it has grown to the
  // largest backlog seen, so steady traffic costs no allocation per message.
  class MessageRing {
   public:
    void Push(const Message& m);
    bool Pop(Message& out);
    std::size_t Size() const { return m_count; }
    void RemoveFor(Hwnd hwnd);

   private:
    std::vector<Message> m_slots;
    std::size_t m_head = 0;  // next slot to pop
    std::size_t m_count = 0;
  };

  struct Timer {
    Hwnd hwnd;
    std::uintptr_t id;
    Millis period;
    Millis deadline;
  };

  Hwnd Attach(Window& window);
  void Detach(Hwnd hwnd);
  void Dispatch(const Message& m);
  bool DispatchDueTimer();
  void WaitForPostOrTimeout(Millis ms);
  void CallWakeHook() const;

  Clock& m_clock;
  std::thread::id m_uiThread;
  std::unordered_map<Hwnd, Window*> m_windows;
  Hwnd m_nextHwnd = 1;
  std::vector<Timer> m_timers;
  int m_modalDepth = 0;
  std::uint64_t m_modalEntries = 0;
  std::function<void()> m_wakeHook;
  std::function<void()> m_dispatchHook;

  mutable std::mutex m_queueMutex;
  std::condition_variable m_queueCv;
  MessageRing m_queue;
};

// Brackets a modal window: posted messages and timers wait while it exists.
class ModalScope {
 public:
  explicit ModalScope(MessageLoop& loop) : m_loop(loop) { m_loop.EnterModal(); }
  ~ModalScope() { m_loop.LeaveModal(); }
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

 private:
  MessageLoop& m_loop;
};

}  // namespace platform
