// The frame around every message from the server to a POS client, and a printable dump of a text.
// Free functions without state; any thread.
#pragma once

#include <string>

#include "server/request/Layer.h"

// FS, '2' for an encrypted or '0' for a clear payload, "00", STX, the payload unchanged, ETX.
std::string FrameClientReply(const std::string& payload, bool encrypted);
// A copy in which every byte below 0x20 or from 0x80 up, and every '<', '>' and '&', is written as "|%02x".
std::string HexDumpText(const std::string& text);
