// Expected texts of the error reports of zol_nlp_sol, written out in full.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zol::nlp_test {

inline const std::string banners[4] = {
    "***************** Successful exit from ZOL Numeric 90 Library *****************",
    "****************** Warning reported by ZOL Numeric 90 Library *****************",
    "****************** Failure reported by ZOL Numeric 90 Library *****************",
    "**************** Fatal error reported by ZOL Numeric 90 Library ***************",
};
inline const std::string line_halted =
    "***************************** Execution halted ********************************";
inline const std::string line_continued =
    "**************************** Execution continued ******************************";

inline const std::string title_301 = "An input argument has an invalid value.";
inline const std::string title_302 = "An array argument has an invalid shape.";
inline const std::string title_303 = "Array arguments have inconsistent shapes.";
inline const std::string title_305 = "Invalid absence of an optional argument.";
inline const std::string title_320 = "The procedure is unable to allocate enough memory.";
inline const std::string title_399 = "An unexpected library error.";

// An integer right-justified in 11 characters.
inline std::string i11(long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%11lld", v);
  return buf;
}
// "name = value" and two such pairs on one line.
inline std::string pair(const std::string& name, long long v) { return name + " = " + i11(v); }
inline std::string pairs(const std::string& n1, long long v1, const std::string& n2, long long v2) {
  return pair(n1, v1) + "  " + pair(n2, v2);
}

// The memory lines of a report with an integer and a real amount.
inline std::vector<std::string> memory_lines(long long integer, long long real) {
  return {title_320, "The amount of memory requested for arrays of different types was:",
          "integer:   " + i11(integer) + " elements", "real:      " + i11(real) + " elements"};
}

// A whole report of zol_nlp_sol as printed on its unit: banner, procedure
// line, the given lines (title and messages), execution line; each record
// with one leading blank.
inline std::string report(int code, const std::vector<std::string>& body, bool halted) {
  const int level = code / 100;
  char proc[80];
  std::snprintf(proc, sizeof proc, "Procedure %-31s  Level = %d  Code = %3d", "zol_nlp_sol", level,
                code);
  std::string out = " " + banners[level] + "\n " + proc + "\n";
  for (const std::string& l : body) out += " " + l + "\n";
  out += " " + (halted ? line_halted : line_continued) + "\n";
  return out;
}

}  // namespace zol::nlp_test
