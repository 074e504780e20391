/*
 * Diverts the message core's output into memory from construction to destruction. The constructor
 * registers the static Hook with the object as its context, and Hook adds each message to two
 * stores: lines_, which keeps the kind, and text_, the joined form. The queries read one of the
 * two and change nothing, while clear() empties both together. The hook and the warning level
 * belong to the whole process, so captures must not overlap.
 */
#include "tests/support/message_capture.h"

#include "common/utils/cmdline_options.h"
#include "common/utils/sim_error.h"

namespace pell_test {

namespace {

// The console's word before a line of the kind; none for plain messages.
const char* ConsoleWord(int kind) {
  switch (kind) {
    case MSG_KIND_INTERNAL_ERROR:
      return "FATAL INTERNAL ERROR: ";
    case MSG_KIND_FATAL_ERROR:
      return "FATAL ERROR: ";
    case MSG_KIND_WARNING:
      return "WARNING: ";
    case MSG_KIND_INFO:
      return "INFO: ";
    case MSG_KIND_DEBUG_MESSAGE:
      return "DEBUG: ";
    default:
      return nullptr;
  }
}

}  // namespace

MessageCapture::MessageCapture(Form form) : form_(form), saved_warning_level_(CL_Option_warning_level) {
  CL_Option_warning_level = 3;
  Message_FlushRepeats();
  // The core now holds this object's address, so the object must stay in place until the
  // destructor unhooks it.
  Message_SetHook(&MessageCapture::Hook, this);
}

MessageCapture::~MessageCapture() {
  // Flushed while the hook is still set, so a summary of captured repeats lands here and not on
  // the console.
  Message_FlushRepeats();
  Message_SetHook(nullptr, nullptr);
  CL_Option_warning_level = saved_warning_level_;
}

void MessageCapture::Hook(void* context, int kind, const char* text) {
  auto* self = static_cast<MessageCapture*>(context);
  // Building a std::string from a null pointer is undefined.
  if (!text) text = "";
  self->lines_.push_back({kind, text});
  const char* word = self->form_ == Form::Console ? ConsoleWord(kind) : nullptr;
  if (word) {
    self->text_ += word;
    self->text_ += text;
    self->text_ += '\n';
  } else {
    self->text_ += text;
  }
}

std::vector<std::string> MessageCapture::texts(int kind) const {
  std::vector<std::string> out;
  for (const Line& l : lines_)
    if (l.kind == kind) out.push_back(l.text);
  return out;
}

std::vector<std::string> MessageCapture::warnings() const { return texts(MSG_KIND_WARNING); }

std::vector<std::string> MessageCapture::fatals() const { return texts(MSG_KIND_FATAL_ERROR); }

size_t MessageCapture::count(int kind) const {
  size_t n = 0;
  for (const Line& l : lines_) n += l.kind == kind;
  return n;
}

bool MessageCapture::has(int kind, const std::string& text) const {
  for (const Line& l : lines_)
    if (l.kind == kind && l.text == text) return true;
  return false;
}

std::string MessageCapture::plain() const {
  std::string out;
  for (const Line& l : lines_)
    if (l.kind == MSG_KIND_MESSAGE || l.kind == MSG_KIND_MESSAGE_ALWAYS) out += l.text;
  return out;
}

std::vector<std::string> MessageCapture::debug_texts(const std::string& flag) const {
  std::vector<std::string> out;
  // With flag "DMA", a line "x DMA : go\n" becomes "go".
  const std::string marker = flag + " : ";
  for (const Line& l : lines_) {
    if (l.kind != MSG_KIND_DEBUG_MESSAGE) continue;
    std::string t = l.text;
    const size_t at = t.find(marker);
    if (at != std::string::npos) t = t.substr(at + marker.size());
    while (!t.empty() && t.back() == '\n') t.pop_back();
    out.push_back(t);
  }
  return out;
}

int MessageCapture::count(const std::string& s) const {
  int n = 0;
  // Advancing by one character counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t at = text_.find(s); at != std::string::npos; at = text_.find(s, at + 1)) ++n;
  return n;
}

void MessageCapture::clear() {
  Message_FlushRepeats();
  lines_.clear();
  text_.clear();
}

}  // namespace pell_test
