// The window's name for the region to redraw; it lives with partial rendering.
#pragma once

#include "core/partial_renderer/dirty_region.h"
