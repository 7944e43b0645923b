// The frame around every message from the server to a POS client, and a printable dump of a text.
// Free functions without state; any thread.
#pragma once

#include <string>

#include "server/request/Layer.h"

// FS, '2' for an encrypted or '0' for a clear payload, "00", STX, the payload unchanged, ETX.
std::string FrameClientReply(const std::string& payload, bool encrypted);
// A framed reply as the log shows it, by whoever logs it (the connection that sends it, the reversal worker
// that logs a reversal's result). The only text of the client's in a clear reply is its trace text, the whole
// of its last UserTraceData element: it is shown as the store's mask writes it (MaskFreeText), then as
// ClientTextShown shows it, while the document's own line breaks and the frame's bytes stay. An encrypted
// reply holds no client text in clear. A request's own error reply is logged as
// CTranRequest::ErrorReplyForTheLog shows it.
std::string ReplyForTheLog(const std::string& framed);
// A copy in which every byte below 0x20 or from 0x80 up, and every '<', '>' and '&', is written as "|%02x".
std::string HexDumpText(const std::string& text);
