#pragma once

#include <string>
#include <vector>

#include "app/headless/input.h"

/// `options` as they replay a saved run: when the pointer script (--input) has a header
/// comment "# seed S passes P" among its comments before its first line of pointer, its
/// seed and its passes, except where `args`, the command line that gave `options`, names
/// --seed or --passes (--steps) itself. A header that says neither number right is an error
/// naming the line; a script that cannot be opened is left to the runner to report.
Parsed<HeadlessOptions> withSavedRunHeader(Parsed<HeadlessOptions> options, const std::vector<std::string>& args);
