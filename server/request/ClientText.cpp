/*
 * Gives client text its outward forms: escaped or masked for logs, and with control bytes blanked
 * for messages. Each form is built from a copy or view, so the stored text stays unchanged.
 */
#include "server/request/ClientText.h"

#include <algorithm>
#include <ostream>

#include "server/log/LogMasking.h"

namespace {

// Every control byte (below 0x20, DEL) turned into a blank, in place.
void BlankControlBytes(std::string& text) {
    for (char& c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = ' ';
    }
}

}  // namespace

template <class Storage>
std::string CClientTextOf<Storage>::ForTheLog() const requires(!std::is_same_v<Storage, CWipingString>) {
    return ClientTextShown(m_Text);
}

template <class Storage>
std::string CClientTextOf<Storage>::LastFourForTheLog() const {
    const std::string_view text = m_Text;
    if (IsShortCardData()) return std::string(text.size(), 'X');
    // The size test keeps size() - 4 from wrapping around on shorter texts.
    return ClientTextShown(text.size() > 4 ? text.substr(text.size() - 4) : text);
}

template <class Storage>
std::string CClientTextOf<Storage>::MaskedForTheLog() const {
    // Masking precedes escaping, so a control byte counts as one character among the four kept.
    Storage masked = m_Text;
    const size_t kept = IsShortCardData() ? 0 : std::min<size_t>(masked.size(), 4);
    std::fill(masked.begin(), masked.end() - static_cast<std::ptrdiff_t>(kept), 'X');
    return ClientTextShown(masked);
}

template <class Storage>
Storage CClientTextOf<Storage>::ForTheMessage() const {
    Storage text = m_Text;
    BlankControlBytes(text);
    return text;
}

template <class Storage>
bool CClientTextOf<Storage>::HoldsControlByte() const {
    // Without the leading :: the name would find this member itself.
    return ::HoldsControlByte(m_Text);
}

template class CClientTextOf<std::string>;
// ForTheLog is left out of this instantiation because its constraint fails.
template class CClientTextOf<CWipingString>;

void PrintTo(const CClientText& text, std::ostream* out) {
    *out << text.ForTheLog();
}

void PrintTo(const CClientCardText& text, std::ostream* out) {
    *out << text.MaskedForTheLog();
}
