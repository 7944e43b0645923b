// CCmdResponse: the CmdResponse element of a reply to a POS client (who answered, the six-digit return code,
// the status word, the text and the client's trace text) and the whole error document. A plain value; no
// lock.
#pragma once

#include <cstdint>
#include <string>

#include "server/request/Layer.h"
#include "server/request/ReplyDocument.h"

// ResponseOrigin values.
inline constexpr char kOriginServer[] = "Server";
inline constexpr char kOriginProcessor[] = "Processor";

// The element that carries the client's trace text back: the last of CmdResponse.
inline constexpr char kElementUserTraceData[] = "UserTraceData";

// Status letters that callers pass, and the CmdStatus words they become (any other letter: "Error").
inline constexpr char kStatusLetterApproved[] = "A";
inline constexpr char kStatusLetterDeclined[] = "D";
inline constexpr char kStatusLetterSuccess[] = "S";
inline constexpr char kStatusLetterError[] = "E";
inline constexpr char kStatusApproved[] = "Approved";
inline constexpr char kStatusDeclined[] = "Declined";
inline constexpr char kStatusSuccess[] = "Success";
inline constexpr char kStatusError[] = "Error";

// The CmdStatus word of a status letter.
std::string StatusWord(const std::string& letter);

class CCmdResponse {
public:
    // ResponseOrigin "Server", return code "999999", CmdStatus "Error", TextResponse "Unknown Error", no
    // trace.
    CCmdResponse();
    CCmdResponse(const CCmdResponse&) = default;
    CCmdResponse& operator=(const CCmdResponse&) = default;
    virtual ~CCmdResponse() = default;

    void SetResponseOrigin(const std::string& origin) { m_ResponseOrigin = origin; }
    // Return-code text := "%06d" of code; TextResponse := text unless text is empty.
    void SetReturnCode(int32_t code, const std::string& text);

    // Sets the return code, the status word of `statusLetter`, the text (also when empty) and the trace text,
    // then renders the whole RStream document (BuildDocument) or the CmdResponse element alone
    // (BuildFragment) into `out`. ResponseOrigin stays as it is.
    void BuildDocument(std::string& out, int32_t code, const std::string& statusLetter,
                       const std::string& text, const std::string& trace);
    void BuildFragment(std::string& out, int32_t code, const std::string& statusLetter,
                       const std::string& text, const std::string& trace);

    // Render the five texts as they stand, inserted without any XML escaping.
    void FormatDocument(std::string& out) const;
    void FormatFragment(std::string& out) const;

    const std::string& GetResponseOrigin() const { return m_ResponseOrigin; }
    const std::string& GetReturnCodeText() const { return m_ReturnCode; }
    const std::string& GetCmdStatus() const { return m_CmdStatus; }
    const std::string& GetTextResponse() const { return m_TextResponse; }
    const std::string& GetUserTraceData() const { return m_UserTraceData; }

private:
    void Set(int32_t code, const std::string& statusLetter, const std::string& text,
             const std::string& trace);

    std::string m_ResponseOrigin;
    std::string m_ReturnCode;  // the code as "%06d"
    std::string m_CmdStatus;
    std::string m_TextResponse;
    std::string m_UserTraceData;
};
