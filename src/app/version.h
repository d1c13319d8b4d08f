#pragma once

namespace velmora {
inline constexpr const char* kVelmoraVersion = "0.1.0";
}  // namespace velmora
