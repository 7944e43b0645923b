// The dial-up link's control characters, its LRC and its framing: STX, the message, ETX, then the LRC.
// Free functions without state; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "processor/dial/Layer.h"

inline constexpr char kDialStx = 0x02;
inline constexpr char kDialEtx = 0x03;
inline constexpr char kDialEot = 0x04;
inline constexpr char kDialEnq = 0x05;
inline constexpr char kDialAck = 0x06;
inline constexpr char kDialBel = 0x07;
inline constexpr char kDialDc2 = 0x12;
inline constexpr char kDialNak = 0x15;
inline constexpr char kDialSyn = 0x16;

// The exclusive OR of every byte of `bytes` (a frame's bytes after STX, ETX included).
uint8_t DialLrc(const std::string& bytes);
// The message as the dial line carries it: its sixth character forced to '1' (messages of six characters or
// more), and every byte from 0x80 up written as a blank. The line runs at seven data bits, so a byte with bit
// 7 would arrive as its low seven bits (a letter of UTF-8 or Windows-1252 as FS, ETX, EOT or another control
// byte the server never wrote); a blank arrives as written.
std::string DialLineText(const std::string& message);
// STX, DialLineText of the message, ETX, LRC.
std::string BuildDialFrame(const std::string& message);
