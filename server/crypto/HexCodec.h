// The hex texts of the POS protocol and the key material: upper-case digits, two per byte, high nibble first.
// Plain functions, any thread.
#pragma once

#include <cstdint>
#include <string>

#include "server/crypto/Layer.h"

// Upper-case hex text, two characters per byte, high nibble first.
std::string BytesToHex(uint32_t length, const uint8_t* bytes);
// (first) x 16 + (second), where "0"-"9" count 0-9, "A"-"F" 10-15 and every other character 0.
uint8_t HexPairToByte(char first, char second);
// False for an odd-length text; else converts each pair into `out`, which must hold half the text's length.
bool HexToBytes(int* count, uint8_t* out, const char* hex);
