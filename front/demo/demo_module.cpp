#include "demo_module.h"

#include "host_clock.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "line_speed.h"

namespace demo {

namespace {

using modsim::Millis;

// Longest the serving thread sleeps with nothing due; it is woken for everything else.
constexpr Millis kIdlePollMs = 1000;
// Retry period while the terminal does not take the bytes waiting for it.
constexpr Millis kBackoffMs = 5;

Millis NowMs() { return modsim::SteadyMillis(); }

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

modsim::SimConfig DemoModuleConfig() {
  modsim::SimConfig config{};
  config.finger = 1;
  config.baud = 9600;
  config.users = {{"1001", "", false, {1, 2}}, {"1002", "secret", false, {3}}, {"1003", "", false, {4}}};
  config.captureTimeMs = 150;
  config.captureJitterMs = 60;
  config.matchTimeMs = 40;
  config.matchJitterMs = 25;
  config.frr = 0.04;
  config.far = 0.01;
  config.qualitySpread = 12;
  return config;
}

struct DemoModule::Impl {
  std::mutex simMutex;  // the simulator is shared by the serving thread and Control
  std::unique_ptr<modsim::ModuleSim> sim;
  int master = -1;
  int slave = -1;  // held so the master sees no hang-up while the tool has the port closed
  int wakeRead = -1, wakeWrite = -1;
  std::string path;
  std::string answer;  // of the last control line, for the controlling thread
  // Written by the serving thread, read by the controlling one.
  std::atomic<std::uint64_t> sent{0}, received{0};
  std::atomic<bool> stop{false};
  std::thread thread;

  bool OpenTerminal(std::string& error);
  void CloseAll();
  void Wake() const;
  void Serve();
  // Starts and stops the serving thread; the simulator stays.
  void StartServing();
  void StopServing();
};

void DemoModule::Impl::StartServing() {
  stop.store(false, std::memory_order_release);
  thread = std::thread([this] { Serve(); });
}

void DemoModule::Impl::StopServing() {
  if (!thread.joinable()) return;
  stop.store(true, std::memory_order_release);
  Wake();
  thread.join();
}

bool DemoModule::Impl::OpenTerminal(std::string& error) {
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    error = std::string("no pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  termios tio{};
  if (tcgetattr(slave, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  int pipeFds[2];
  if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("no wake pipe: ") + std::strerror(errno);
    CloseAll();
    return false;
  }
  wakeRead = pipeFds[0];
  wakeWrite = pipeFds[1];
  path = name;
  return true;
}

void DemoModule::Impl::CloseAll() {
  CloseFd(master);
  CloseFd(slave);
  CloseFd(wakeRead);
  CloseFd(wakeWrite);
}

void DemoModule::Impl::Wake() const {
  const char b = 1;
  // A full pipe already holds a wake-up; nothing is lost when this write fails.
  [[maybe_unused]] const ssize_t n = write(wakeWrite, &b, 1);
}

void DemoModule::Impl::Serve() {
  modsim::Bytes pending;  // reply bytes the terminal has not taken yet
  std::uint8_t buf[4096];
  while (!stop.load(std::memory_order_acquire)) {
    const Millis now = NowMs();
    std::optional<Millis> next;
    {
      std::lock_guard lock(simMutex);
      modsim::Bytes out = sim->TakeOutput(now);
      sim->TakeEvents();  // nobody reads the event lines inside the tool
      next = sim->NextDeadline();
      pending.insert(pending.end(), out.begin(), out.end());
    }
    if (!pending.empty()) {
      const ssize_t n = write(master, pending.data(), pending.size());
      if (n > 0) {
        pending.erase(pending.begin(), pending.begin() + n);
        sent.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
      }
    }

    Millis timeout = kIdlePollMs;
    if (next) timeout = std::clamp<Millis>(*next - now, 0, kIdlePollMs);
    if (!pending.empty()) timeout = std::min(timeout, kBackoffMs);
    pollfd fds[2] = {{wakeRead, POLLIN, 0}, {master, POLLIN, 0}};
    const int r = poll(fds, 2, static_cast<int>(timeout));
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;

    if (fds[0].revents & POLLIN) {
      while (read(wakeRead, buf, sizeof buf) > 0) {
      }
    }
    if (fds[1].revents & POLLIN) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        received.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        const std::uint32_t speed = modsim::ReadLineSpeed(master);
        std::lock_guard lock(simMutex);
        sim->Receive({buf, static_cast<std::size_t>(n)}, NowMs(), speed);
      }
    } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      // Cannot happen while the slave is held open; never spin if it does.
      std::this_thread::sleep_for(std::chrono::milliseconds(kBackoffMs));
    }
  }
}

DemoModule::DemoModule() : m_impl(std::make_unique<Impl>()) {}

DemoModule::~DemoModule() { Stop(); }

bool DemoModule::Start(modsim::SimConfig config, std::string& error) {
  if (m_impl->sim) {
    error = "the demo module is already running";
    return false;
  }
  if (!m_impl->OpenTerminal(error)) return false;
  m_impl->sim = std::make_unique<modsim::ModuleSim>(std::move(config), modsim::LocalWallSeconds);
  m_impl->sent.store(0, std::memory_order_relaxed);
  m_impl->received.store(0, std::memory_order_relaxed);
  m_impl->StartServing();
  return true;
}

void DemoModule::Stop() {
  m_impl->StopServing();
  m_impl->CloseAll();
  m_impl->sim.reset();
}

const std::string& DemoModule::DevicePath() const { return m_impl->path; }

const std::string& DemoModule::LastAnswer() const { return m_impl->answer; }

DemoModule::LineCounts DemoModule::Counts() const {
  return {m_impl->sent.load(std::memory_order_relaxed), m_impl->received.load(std::memory_order_relaxed)};
}

bool DemoModule::Control(const std::string& line, std::string& error) {
  m_impl->answer.clear();
  if (!m_impl->sim) {
    error = "the demo module is not running";
    return false;
  }
  if (line == "unplug") {
    // As a pulled cable: the terminal goes away under the tool; the module lives on.
    if (!m_impl->thread.joinable()) {
      error = "already unplugged";
      return false;
    }
    m_impl->StopServing();
    m_impl->CloseAll();
    m_impl->path.clear();
    m_impl->sim->DropOutput();
    return true;
  }
  if (line == "stats") {
    const LineCounts counts = Counts();
    m_impl->answer = "stats line sent=" + std::to_string(counts.sent) + " received=" + std::to_string(counts.received);
    return true;
  }
  if (line == "plug") {
    if (m_impl->thread.joinable()) {
      error = "already plugged";
      return false;
    }
    if (!m_impl->OpenTerminal(error)) return false;
    m_impl->StartServing();
    return true;
  }
  bool ok = false;
  {
    std::lock_guard lock(m_impl->simMutex);
    ok = m_impl->sim->Control(line, NowMs(), error);
  }
  // New bytes or deadlines may be due now.
  m_impl->Wake();
  return ok;
}

}  // namespace demo
