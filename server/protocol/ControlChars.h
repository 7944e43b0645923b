// The control characters of the POS framings and the login exchange. Constants; any thread.
#pragma once

#include "server/protocol/Layer.h"

inline constexpr char kSTX = '\x02';  // start of a framed payload
inline constexpr char kETX = '\x03';  // end of a framed payload, end of a client message
inline constexpr char kDC1 = '\x11';  // opens a key blob
inline constexpr char kDC2 = '\x12';  // closes a key blob
inline constexpr char kFS = '\x1c';   // field separator; opens the reply frame and the request envelope
inline constexpr char kRS = '\x1e';   // opens the login challenge
inline constexpr char kUS = '\x1f';   // closes the login challenge
