/*
 * Turns a numeric code, a status letter and two texts into the CmdResponse element, alone or
 * inside a whole RStream document. Both Build methods store their values through Set before
 * rendering, so the getters afterwards return what was rendered. The document form wraps the
 * fragment form, which keeps the element identical in both.
 */
#include "server/request/CmdResponse.h"

#include <cstdio>
#include <utility>

namespace {

constexpr char kDefaultReturnCode[] = "999999";
constexpr char kDefaultText[] = "Unknown Error";

// The width is a minimum: 4010 becomes "004010", while 1234567 keeps its seven digits. Sixteen
// bytes hold even "-2147483648" with its terminator.
std::string ReturnCodeText(int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "%06d", static_cast<int>(code));
    return text;
}

}  // namespace

std::string StatusWord(const std::string& letter) {
    if (letter == kStatusLetterApproved) return kStatusApproved;
    if (letter == kStatusLetterDeclined) return kStatusDeclined;
    if (letter == kStatusLetterSuccess) return kStatusSuccess;
    return kStatusError;
}

CCmdResponse::CCmdResponse()
    : m_ResponseOrigin(kOriginServer),
      m_ReturnCode(kDefaultReturnCode),
      m_CmdStatus(kStatusError),
      m_TextResponse(kDefaultText) {}

// Leaves the status word and trace text alone, so a fresh response still says "Error" after this
// call.
void CCmdResponse::SetReturnCode(int32_t code, const std::string& text) {
    m_ReturnCode = ReturnCodeText(code);
    if (!text.empty()) m_TextResponse = text;
}

void CCmdResponse::BuildDocument(std::string& out, int32_t code, const std::string& statusLetter,
                                 const std::string& text, const std::string& trace) {
    Set(code, statusLetter, text, trace);
    FormatDocument(out);
}

void CCmdResponse::BuildFragment(std::string& out, int32_t code, const std::string& statusLetter,
                                 const std::string& text, const std::string& trace) {
    Set(code, statusLetter, text, trace);
    FormatFragment(out);
}

void CCmdResponse::FormatDocument(std::string& out) const {
    std::string fragment;
    FormatFragment(fragment);
    // The fragment already carries its tabs from depth 1, so it is appended without further
    // indentation. The assignment replaces whatever out held.
    out = CReplyDocument().Append(fragment).Document();
}

void CCmdResponse::FormatFragment(std::string& out) const {
    CReplyDocument element;
    element.Open("CmdResponse")
        .Element("ResponseOrigin", m_ResponseOrigin)
        .Element("KTXXReturnCode", m_ReturnCode)
        .Element("CmdStatus", m_CmdStatus)
        .Element("TextResponse", m_TextResponse)
        .Element(kElementUserTraceData, m_UserTraceData)
        .Close("CmdResponse");
    out = element.Text();
}

void CCmdResponse::Set(int32_t code, const std::string& statusLetter, const std::string& text,
                       const std::string& trace) {
    m_ReturnCode = ReturnCodeText(code);
    m_TextResponse = text;
    m_CmdStatus = StatusWord(statusLetter);
    m_UserTraceData = trace;
}
