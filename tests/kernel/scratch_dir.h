// scratch_dir.h: a fresh directory under /tmp for tests that make files,
// removed with everything in it when the test ends.
#pragma once

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

// Remove path, and below it everything when it is a directory.
inline void remove_tree(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st)) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR *d = opendir(path.c_str())) {
      while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") remove_tree(path + "/" + n);
      }
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// The directory /tmp/tarvi-NAME-XXXXXX, by its resolved name so that
// truenames compare with it as text.
struct scratch_dir {
  std::string path;
  explicit scratch_dir(const std::string &name) {
    std::string tmpl = "/tmp/tarvi-" + name + "-XXXXXX";
    char resolved[PATH_MAX];
    path = realpath(mkdtemp(tmpl.data()), resolved);
  }
  ~scratch_dir() { remove_tree(path); }
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;
  std::string operator/(const std::string &name) const { return path + "/" + name; }
  // Writes the file name of this directory with text; returns its path.
  std::string write(const std::string &name, const std::string &text) const {
    std::string f = *this / name;
    std::ofstream(f) << text;
    return f;
  }
  void touch(const std::string &name) const { write(name, "x"); }
};
