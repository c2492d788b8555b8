#pragma once
// The crowd's assertion sites are the engine's: each has its own ignore-always flag, so without
// the dialog a failing site reports once, and "Ignore Always" silences it.
#include "engine/core/asserthandler.h"

#define CROWD_ASSERT_MSG(condition, message) ENGINE_ASSERT_MSG(condition, message)

#define CROWD_ASSERT(condition) CROWD_ASSERT_MSG(condition, nullptr)
