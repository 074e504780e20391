// Every message the message core prints, caught through its hook instead of
// the console while the object lives (one capture at a time).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/utils/sim_error.h"

namespace pell_test {

class MessageCapture {
 public:
  struct Line {
    int kind;  // a MessageKind
    std::string text;
  };
  // How text() joins the lines: as the hook receives them, or in their
  // console form (errors, warnings, notes and debug lines after their kind
  // word, "WARNING: %s\n"; plain messages as they are).
  enum class Form { Hook, Console };

  // Warnings of every level are printed while the capture lives; the level
  // is put back afterwards. A repeat summary pending from before goes out
  // first, so the first line caught is never taken for a repeat.
  explicit MessageCapture(Form form = Form::Hook);
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  const std::vector<Line>& lines() const { return lines_; }
  // The texts of one kind, in order.
  std::vector<std::string> texts(int kind) const;
  std::vector<std::string> warnings() const;
  std::vector<std::string> fatals() const;
  size_t count(int kind) const;
  // A line of the kind with exactly this text.
  bool has(int kind, const std::string& text) const;
  // The plain messages (MESSAGE, MESSAGE_ALWAYS), joined.
  std::string plain() const;
  // Debug lines of a flag, with everything up to "FLAG : " and the line end
  // removed, so the configured prefix does not matter.
  std::vector<std::string> debug_texts(const std::string& flag) const;

  // Every line, joined in the capture's form.
  const std::string& text() const { return text_; }
  bool contains(const std::string& s) const { return text_.find(s) != std::string::npos; }
  // How many times s occurs in text().
  int count(const std::string& s) const;

  // Forgets what was caught (a pending repeat summary first goes out into it).
  void clear();

 private:
  static void Hook(void* context, int kind, const char* text);

  Form form_;
  std::vector<Line> lines_;
  std::string text_;
  int saved_warning_level_;
};

}  // namespace pell_test
