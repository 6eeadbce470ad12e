// vk_make_filebase: writes a large file base for benchmarks and stress tests.
//
//   vk_make_filebase <dir> [dirs=200] [files=2000] [options]
//
// In <dir> it writes DF.CTL naming the directories AREA0001, AREA0002, ...
// (relative to <dir>, so run the programs with <dir> as the current
// directory), and in each directory:
//   FILES.DIL  one file_rec per file (point 1, every seventh with an uploader)
//   FILES.BBS  an entry "NAME.EXT [000] description" per file, every fifth
//              followed by a continuation line
//   the files themselves, as empty placeholders.
// File names are unique across the whole base.
//
// Options:
//   --no-counters  entries without the "[000]" counter ("NAME.EXT  description")
//   --missing=N    leave the first N files of each directory out of FILES.DIL
//   --absolute     name the directories in DF.CTL by their full host path
//   --drive=X      name the directories in DF.CTL on drive X ("X:\AREA0001"),
//                  as a sysop does who maps X to <dir> (VESKALIN_DRIVE_X)
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "packaging/file_base.h"

namespace {

constexpr std::string_view extensions[] = {"ZIP", "ARJ", "LZH", "TXT", "EXE", "GIF"};
constexpr std::string_view words[] = {"Utility",   "for",     "the",   "sysop", "Game",
                                      "shareware", "archive", "tools", "text",  "viewer",
                                      "fast",      "small",   "DOS",   "disk",  "editor"};

// Eight characters: 'F' and seven base-36 digits of the file's global number.
std::string file_name(long number) {
  std::string name(8, '0');
  name[0] = 'F';
  for (int i = 7; i >= 1; --i) {
    long digit = number % 36;
    name[static_cast<std::size_t>(i)] =
        static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
    number /= 36;
  }
  return name;
}

std::string description(long number) {
  std::string text;
  for (int i = 0; i < 5; ++i) {
    if (i) text += ' ';
    text += words[static_cast<std::size_t>((number * 7 + i * 3) % std::size(words))];
  }
  return text;
}

int usage() {
  std::cerr << "usage: vk_make_filebase <dir> [dirs=200] [files=2000] [--no-counters] "
               "[--missing=N] [--absolute] [--drive=X]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  long dirs = 200, files = 2000, missing = 0;
  bool counters = true, absolute = false;
  std::string drive;
  int position = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--no-counters") {
      counters = false;
    } else if (arg == "--absolute") {
      absolute = true;
    } else if (arg.starts_with("--drive=") && arg.size() == 9) {
      drive = arg.substr(8);
    } else if (arg.starts_with("--missing=")) {
      missing = std::atol(argv[i] + 10);
    } else if (arg.starts_with("--")) {
      return usage();
    } else if (position == 0) {
      root = arg;
      ++position;
    } else if (position == 1) {
      dirs = std::atol(argv[i]);
      ++position;
    } else if (position == 2) {
      files = std::atol(argv[i]);
      ++position;
    } else {
      return usage();
    }
  }
  if (root.empty() || dirs < 1 || files < 0 || dirs > 9999) return usage();

  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (!std::filesystem::is_directory(root, ec)) {
    std::cerr << "vk_make_filebase: cannot make " << root << "\n";
    return 1;
  }
  std::string control;
  long number = 0;
  for (long d = 1; d <= dirs; ++d) {
    std::string area = std::to_string(d);
    area = "AREA" + std::string(area.size() < 4 ? 4 - area.size() : 0, '0') + area;
    const std::string dir = root + "/" + area;
    vk::FileArea a;
    a.dir = area;
    a.listed = absolute         ? std::filesystem::absolute(dir).lexically_normal().string()
               : !drive.empty() ? drive + ":\\" + area
                                : area;
    a.comment = "file area " + std::to_string(d);
    for (long f = 0; f < files; ++f, ++number) {
      vk::BaseFile file;
      file.name = file_name(number) + "." +
                  std::string(extensions[static_cast<std::size_t>(number % std::size(extensions))]);
      file.description = description(number);
      if (f % 5 == 4) file.more = description(number + 1);
      file.recorded = f >= missing;
      if (number % 7 == 0) file.up_name = "Uploader " + std::to_string(number % 100);
      a.files.push_back(std::move(file));
    }
    if (std::string error = vk::write_area(root, a, counters); !error.empty()) {
      std::cerr << "vk_make_filebase: " << error << "\n";
      return 1;
    }
    control += vk::control_line(a);
  }
  if (!vk::write_host_file(root + "/DF.CTL", control)) {
    std::cerr << "vk_make_filebase: cannot write DF.CTL\n";
    return 1;
  }
  return 0;
}
