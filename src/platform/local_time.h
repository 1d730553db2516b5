#pragma once

#include <cstdint>

namespace platform {

/// The local date and time now, as milliseconds since 1970-01-01 00:00 as the local
/// calendar and clock read them: what a backup's name is made of.
std::int64_t localMillisNow();

}  // namespace platform
