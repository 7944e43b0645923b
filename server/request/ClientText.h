// A value that came from a client, directly or through a stored row, a reversal record or a journal row, kept
// as a type of its own that never turns into text by itself. One thread at a time, like std::string.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

#include "server/request/Layer.h"
#include "server/request/WipingString.h"

// The text is reached only through the door of where it goes: a log line takes ForTheLog() (card data only
// LastFourForTheLog() or MaskedForTheLog()), a processor message, a batch record and a journal line take
// ForTheMessage(). Raw() is the text as stored, for the parser's own checks, comparisons, the batch
// database's bound parameters and the echo in the XML reply; a log line or a processor message never takes
// it. There is no conversion to std::string, no c_str() and no stream output, so a site that forgets the door
// does not compile. Storage is std::string, or CWipingString for card data (CClientCardText), whose
// characters are wiped when the value lets go of them; card data has no door that shows it whole in a log.
template <class Storage>
class CClientTextOf {
public:
    CClientTextOf() = default;
    // Entering the type is harmless: any text may become a client value.
    CClientTextOf(const std::string& text) : m_Text(text) {}
    CClientTextOf(const char* text) : m_Text(text) {}

    CClientTextOf& operator=(const std::string& text) {
        m_Text = text;
        return *this;
    }
    CClientTextOf& operator=(const char* text) {
        m_Text = text;
        return *this;
    }

    // The text as a log line shows it: every control byte written \xNN (ClientTextShown). Not for card data.
    std::string ForTheLog() const requires(!std::is_same_v<Storage, CWipingString>);
    // The last four characters as a log line shows them after "XXX...", escaped as ForTheLog.
    std::string LastFourForTheLog() const;
    // Every character but the last four as 'X' (a text of four or fewer unchanged), escaped as ForTheLog: how
    // a log line shows an account number whole.
    std::string MaskedForTheLog() const;
    // Card data of four characters or fewer is no account number (a CVV, an expiry): both doors above show
    // it as 'X' alone, so neither door can show such a value whole.
    // The text as a processor message, a batch record or a journal line takes it: every control byte (below
    // 0x20, DEL) a blank, same length, so no such byte ends a dial frame or shifts a message's fields.
    Storage ForTheMessage() const;
    // True when the text holds a control byte (below 0x20, DEL): the parser refuses such a field.
    bool HoldsControlByte() const;

    // The text as stored. Never for a log line or a processor message (see above).
    const std::string& Raw() const { return m_Text; }

    bool empty() const { return m_Text.empty(); }
    size_t size() const { return m_Text.size(); }

    bool operator==(const CClientTextOf& other) const { return Raw() == other.Raw(); }
    bool operator==(const std::string& text) const { return Raw() == text; }
    bool operator==(std::string_view text) const { return Raw() == text; }
    bool operator==(const char* text) const { return Raw() == text; }

private:
    bool IsShortCardData() const { return std::is_same_v<Storage, CWipingString> && m_Text.size() <= 4; }

    Storage m_Text;
};

// The two kinds there are, built once in ClientText.cpp.
extern template class CClientTextOf<std::string>;
extern template class CClientTextOf<CWipingString>;
using CClientText = CClientTextOf<std::string>;
using CClientCardText = CClientTextOf<CWipingString>;

// Test output (GoogleTest): the text as a log line shows it.
void PrintTo(const CClientText& text, std::ostream* out);
void PrintTo(const CClientCardText& text, std::ostream* out);
