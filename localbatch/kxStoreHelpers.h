// Text and time helpers of the local batch store: the current time with SQL Server's millisecond steps, the
// mod-10 check of card numbers, zero-padded numbers and the text of a parenthesised argument. Any thread.
#pragma once

#include "foundation/kxDate.h"
#include "foundation/kxString.h"
#include "localbatch/Layer.h"

// The current local date and time with milliseconds (the platform clock). With snap, the milliseconds are
// moved to the nearest value ending in 0, 3 or 7 (SQL Server's datetime steps), carrying into the seconds.
kxDate NowForSqlServer(bool snap);

// True when text is a non-empty digit string that passes the mod-10 (Luhn) check.
bool IsLuhnValid(const kxString& text);

// The decimal text of value padded on the left with zeros to 6 (or 12) characters; a minus sign stays in
// front of the zeros and counts towards the width. A longer text is returned unchanged. The 12-character form
// puts prefix in front of the padded number.
kxString FormatZeroPadded6(int value);
kxString FormatZeroPadded12(int value, const kxString& prefix);

// The text from start up to the next ")" at or after start, trimmed of white space and of leading "(" and
// trailing ")" characters; empty when no ")" follows.
kxString GetTextBeforeCloseParen(const kxString& text, kxString::size_type start);
