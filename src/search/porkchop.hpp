// The porkchop scans live in src/grid; this header keeps the old name.
#pragma once

#include "grid/porkchop.hpp"
