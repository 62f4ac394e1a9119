#pragma once

#include <string>
#include <vector>

/// The argv array that execv wants for `program` and `args`; valid while both live.
inline std::vector<char*> execArgs(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> v;
  v.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}
