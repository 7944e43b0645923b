/*
 * Turns one unit received on the dial line into a kind and a text. The constructor hands the unit
 * to Classify, which settles single characters by table and passes anything framed by STX and ETX
 * to CheckLrc; that both stores the text and gives the verdict.
 */
#include "processor/dial/DialFrame.h"

#include "processor/dial/DialLink.h"

namespace {

int KindOfCharacter(char c) {
    switch (c) {
        case kDialAck:
            return CDialFrame::kAck;
        case kDialNak:
            return CDialFrame::kNak;
        case kDialEnq:
            return CDialFrame::kEnq;
        case kDialEot:
            return CDialFrame::kEot;
        case kDialSyn:
            return CDialFrame::kSyn;
        case kDialDc2:
            return CDialFrame::kDc2;
        case kDialBel:
            return CDialFrame::kBel;
        default:
            return CDialFrame::kOther;
    }
}

}  // namespace

CDialFrame::CDialFrame(const char* data, int length) {
    if (data != nullptr && length != 0) Classify(data, length);
}

void CDialFrame::Classify(const char* data, int length) {
    // Emptied first, so a longer unit that is no frame leaves no text from the unit before; the
    // kind survives a length of 0.
    m_Text.clear();
    if (data == nullptr || length <= 0) return;
    if (length == 1) {
        m_Kind = KindOfCharacter(data[0]);
        m_Text.assign(data, 1);
        return;
    }
    // A two-byte unit can't pass, as both tests would read the same byte; the shortest frame is
    // STX, ETX, LRC.
    if (data[0] == kDialStx && data[length - 2] == kDialEtx) {
        m_Kind = CheckLrc(data, length) ? kGoodFrame : kBadLrc;
    } else {
        m_Kind = kOther;
    }
}

bool CDialFrame::CheckLrc(const char* data, int length) {
    if (data == nullptr || length < 2) return false;
    // The text is stored before the check, so a bad frame keeps it too. For STX A B ETX LRC the
    // length is 5 and two bytes are taken; a length of 2 would give -1, hence the floor of 0.
    m_Text.assign(data + 1, static_cast<size_t>(length - 3 > 0 ? length - 3 : 0));
    // Both sides are compared as char: where char is signed, an LRC byte from 0x80 up would never
    // equal the unsigned value.
    return static_cast<char>(DialLrc(m_Text + kDialEtx)) == data[length - 1];
}

void CDialFrame::Reset() {
    m_Kind = kNothing;
    m_Text.clear();
}
