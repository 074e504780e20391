// Captures what the message core prints while a test runs, through the
// message hook.
#pragma once

#include <string>
#include <vector>

#include "common/utils/sim_error.h"

namespace utils_test {

struct Captured {
  int kind;
  std::string text;
};

class MessageCapture {
 public:
  MessageCapture() { Message_SetHook(&MessageCapture::Hook, this); }
  ~MessageCapture() { Message_SetHook(nullptr, nullptr); }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  const std::vector<Captured>& lines() const { return lines_; }

  // Texts of one kind, in order.
  std::vector<std::string> texts(int kind) const {
    std::vector<std::string> out;
    for (const Captured& c : lines_) {
      if (c.kind == kind) out.push_back(c.text);
    }
    return out;
  }

  // Debug lines of a flag, with everything up to "FLAG : " and the line end
  // removed, so the configured prefix does not matter.
  std::vector<std::string> debug_texts(const std::string& flag) const {
    std::vector<std::string> out;
    const std::string marker = flag + " : ";
    for (const Captured& c : lines_) {
      if (c.kind != MSG_KIND_DEBUG_MESSAGE) continue;
      std::string t = c.text;
      const size_t at = t.find(marker);
      if (at != std::string::npos) t = t.substr(at + marker.size());
      while (!t.empty() && t.back() == '\n') t.pop_back();
      out.push_back(t);
    }
    return out;
  }

 private:
  static void Hook(void* context, int kind, const char* text) {
    static_cast<MessageCapture*>(context)->lines_.push_back({kind, text ? text : ""});
  }
  std::vector<Captured> lines_;
};

}  // namespace utils_test
