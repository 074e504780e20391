// The assembler corpora of the decoder and crack-table tests: every
// instruction line (tab first, not a directive) ends with "# name".
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace pell_test {

// The names at the ends of the instruction lines, in source order.
inline std::vector<std::string> AsmCorpusNames(const std::string& source) {
  std::vector<std::string> names;
  std::istringstream in(source);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] != '\t') continue;
    const size_t text = line.find_first_not_of(" \t");
    if (text == std::string::npos || line[text] == '.') continue;
    const size_t hash = line.find('#');
    if (hash == std::string::npos) continue;
    std::string name = line.substr(hash + 1);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(" \r") + 1);
    names.push_back(name);
  }
  return names;
}

}  // namespace pell_test
