// For the tests of real transfers: files to send, and the DSZ log the
// transfers leave, read back with its layout checked.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace vk::testing {

// n bytes of every value, ZMODEM's escapes too; the same for the same seed.
inline std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// The log's lines, each without its CR LF, the speed words left out: the
// letter, the bytes and the path. Every line must end in CR LF and have the
// twelve words of the layout.
inline std::vector<std::string> dsz_lines(const std::string& log) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << log;
    if (end == std::string::npos) break;
    std::string line = log.substr(start, end - start);
    std::vector<std::string> words;
    for (std::size_t i = 0; i <= line.size();) {
      std::size_t sp = line.find(' ', i);
      if (sp == std::string::npos) sp = line.size();
      words.push_back(line.substr(i, sp - i));
      i = sp + 1;
    }
    EXPECT_EQ(words.size(), 12u) << line;
    if (words.size() == 12) {
      EXPECT_EQ(words[3], "bps");
      EXPECT_EQ(words[5], "cps");
      EXPECT_EQ(words[7], "errors");
      EXPECT_EQ(words[11], "-1");
      out.push_back(words[0] + " " + words[1] + " " + words[10]);
    }
    start = end + 2;
  }
  return out;
}

}  // namespace vk::testing
