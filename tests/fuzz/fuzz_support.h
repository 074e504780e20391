// What the fuzz targets share: a scratch directory of the process for the
// readers that take a file name, and a message sink that formats every
// message (so the formatting of what an input holds is run too) and prints
// none of them.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/utils/sim_error.h"

namespace pell_fuzz {

// A directory of the process's own (0700, made by mkdtemp), removed with its
// files when the process ends normally.
class ScratchDir {
 public:
  static const ScratchDir& Get() {
    static ScratchDir dir;
    return dir;
  }
  const std::string& path() const { return path_; }
  // Writes the bytes as the file `name` of the directory (owner access
  // only); its path, or empty when it could not be written.
  std::string Write(const std::string& name, const void* bytes, size_t size) const {
    const std::string file = path_ + "/" + name;
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return {};
    const char* p = static_cast<const char*>(bytes);
    for (size_t left = size; left > 0;) {
      const ssize_t n = write(fd, p, left);
      if (n <= 0) {
        close(fd);
        return {};
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
    close(fd);
    return file;
  }

 private:
  // Under TMPDIR, else in memory (/dev/shm: a file rewritten for every
  // input on a disk file system costs milliseconds), else under /tmp.
  ScratchDir() {
    const char* base = getenv("TMPDIR");
    if (!base || !*base) base = access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = std::string(base) + "/pell-fuzz-XXXXXX";
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string path_;
};

// Messages reach the hook fully formatted and go nowhere.
inline void DiscardMessage(void*, int, const char*) {}
inline void SilenceMessages() { Message_SetHook(DiscardMessage, nullptr); }

}  // namespace pell_fuzz
