#pragma once

// What the simulator's tests share: requests and replies as frames, a simulator on
// virtual time, and one with a small user database.

#include "module_sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace modsim::simtest {

inline std::string Hex(const Bytes& bytes) {
  std::string s;
  char buf[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

inline Bytes Request(std::uint32_t command, std::uint32_t param1 = 0, std::uint32_t param2 = 0, Bytes data = {}) {
  return EncodeMessage(Message{command, param1, param2, 0, std::move(data)});
}

// Frames in a byte stream, read with the simulator's own reader.
struct Parsed {
  std::vector<Message> frames;
  int badChecksums = 0;
};
inline Parsed ParseAll(const Bytes& bytes) {
  RequestReader reader;
  Parsed out;
  for (std::uint8_t b : bytes) {
    if (auto r = reader.Push(b)) {
      if (r->outcome == RequestReader::Outcome::Request) out.frames.push_back(r->message);
      else ++out.badChecksums;
    }
  }
  return out;
}

template <typename F>
SimConfig With(F change) {
  SimConfig c;
  change(c);
  return c;
}

class Sim : public ::testing::Test {
 protected:
  void Make(SimConfig config) { sim = std::make_unique<ModuleSim>(std::move(config), [this] { return wall; }); }
  void SetUp() override { Make({}); }

  // Sends a request at `now` and returns every frame out by `now`.
  std::vector<Message> Ask(const Bytes& request) {
    sim->Receive(request, now);
    return ParseAll(sim->TakeOutput(now)).frames;
  }
  std::vector<Message> Advance(Millis ms) {
    now += ms;
    return ParseAll(sim->TakeOutput(now)).frames;
  }

  std::unique_ptr<ModuleSim> sim;
  Millis now = 1000;
  std::int64_t wall = 1273828050;  // 2010-05-14 09:07:30
};

// A text field of `size` bytes: the text, a NUL, then junk that must not count.
inline Bytes Field(const std::string& text, std::size_t size) {
  Bytes b(size, 0xA5);
  std::copy(text.begin(), text.end(), b.begin());
  if (text.size() < size) b[text.size()] = 0;
  return b;
}
inline Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Bytes Id(const std::string& id) { return Field(id, 11); }  // product 54: 11-byte IDs
inline Bytes Pw(const std::string& pw) { return Field(pw, 16); }

inline SimConfig WithUsers(int templates = 2) {
  SimConfig c;
  c.templates = templates;
  c.users = {User{"1001", "secret", false, {1, 2}}, User{"1002", "", false, {3}},
             User{"ABCDEFGHIJ", "", false, {5, 6}}, User{"9", "boss", true, {7}}};
  c.devicePassword = "dev";
  return c;
}

class Users : public Sim {
 protected:
  void SetUp() override { Make(WithUsers()); }

  void Finger(std::optional<int> finger) {
    if (finger) sim->PlaceFinger(*finger, now);
    else sim->RemoveFinger(now);
  }
  // A request that needs a capture, with `finger` on the sensor (or none); returns its
  // reply after the capture time or the time-out.
  Message Captured(const Bytes& request, std::optional<int> finger) {
    Finger(finger);
    auto replies = Ask(request);
    if (replies.empty()) replies = Advance(finger ? 250 : 5000);
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? Message{} : replies[0];
  }
  Bytes TemplateOf(int finger, std::uint32_t format) {
    const Message m = Captured(Request(0x16, format), finger);
    EXPECT_EQ(m.param1, 1u);
    return m.data;
  }
  bool HasEvent(const std::string& line) {
    const auto events = sim->TakeEvents();
    return std::find(events.begin(), events.end(), line) != events.end();
  }
};

}  // namespace modsim::simtest
