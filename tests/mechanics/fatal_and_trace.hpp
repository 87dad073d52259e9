// Helpers for the mechanics tests: fatal messages and trace capture.
#pragma once

#include "support/fatal.hpp"
#include "support/trace_capture.hpp"
