// SHA-256 of a byte string, as lower-case hex, for comparing outputs with recorded digests.
#pragma once

#include <cstdint>
#include <span>
#include <string>

std::string test_Sha256Hex(std::span<const uint8_t> data);
