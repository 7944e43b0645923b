/*
 * Builds the CmdResponse XML of a reply. The fields are filled first, then FormatFragment writes
 * them as one element and FormatDocument wraps that in the document head and tail; the Build
 * methods do both steps in one call.
 */
#include "server/CmdResponse.h"

#include <cstdio>
#include <utility>

namespace {

constexpr char kDefaultReturnCode[] = "999999";
constexpr char kDefaultText[] = "Unknown Error";

constexpr char kFragmentOpen[] = "\t<CmdResponse>\r\n";
constexpr char kFragmentClose[] = "\t</CmdResponse>\r\n";

// Pads with zeros to six digits: 2000 becomes "002000", while 1234567 keeps all seven.
std::string ReturnCodeText(int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "%06d", static_cast<int>(code));
    return text;
}

void AppendElement(std::string& out, const char* name, const std::string& value) {
    out += "\t\t<";
    out += name;
    out += '>';
    out += value;
    out += "</";
    out += name;
    out += ">\r\n";
}

}  // namespace

// A letter that matches none of the three falls through to the error word.
std::string StatusWord(const std::string& letter) {
    if (letter == kStatusLetterApproved) return kStatusApproved;
    if (letter == kStatusLetterDeclined) return kStatusDeclined;
    if (letter == kStatusLetterSuccess) return kStatusSuccess;
    return kStatusError;
}

// An object formatted before it is filled reads as an error with code 999999, not as a success.
CCmdResponse::CCmdResponse()
    : m_ResponseOrigin(kOriginServer),
      m_ReturnCode(kDefaultReturnCode),
      m_CmdStatus(kStatusError),
      m_TextResponse(kDefaultText) {}

// An empty text keeps the one already held, and the status word is left alone, so a default object
// stays an error.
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
    out = kReplyDocumentHead + fragment + kReplyDocumentTail;
}

void CCmdResponse::FormatFragment(std::string& out) const {
    std::string text = kFragmentOpen;
    AppendElement(text, "ResponseOrigin", m_ResponseOrigin);
    AppendElement(text, "KTXXReturnCode", m_ReturnCode);
    AppendElement(text, "CmdStatus", m_CmdStatus);
    AppendElement(text, "TextResponse", m_TextResponse);
    AppendElement(text, "UserTraceData", m_UserTraceData);
    text += kFragmentClose;
    // The result replaces whatever `out` held; nothing is appended to it.
    out = std::move(text);
}

// Unlike SetReturnCode, this takes an empty text as it is, and an empty trace clears the previous
// one. The origin is kept.
void CCmdResponse::Set(int32_t code, const std::string& statusLetter, const std::string& text,
                       const std::string& trace) {
    m_ReturnCode = ReturnCodeText(code);
    m_TextResponse = text;
    m_CmdStatus = StatusWord(statusLetter);
    m_UserTraceData = trace;
}
