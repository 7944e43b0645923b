// The merchant parameter record: parameters 0 to 17 with their defaults, the stored text form and the log
// form. A plain value; no locks. The live record is held by CParamStore; every reader works on its own copy.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "server/params/Layer.h"
#include "server/params/ParmFieldMap.h"

// Parameter numbers.
inline constexpr int32_t kParmNumParms = 0;  // the highest parameter number, in decimal
inline constexpr int32_t kParmMerchantId = 1;
inline constexpr int32_t kParmTerminalId = 2;
inline constexpr int32_t kParmCheckDigit = 3;
inline constexpr int32_t kParmMerchantCategory = 4;       // 0 to 4
inline constexpr int32_t kParmContactless = 5;            // "Y" / "N"
inline constexpr int32_t kParmCustomerActivated = 6;      // "Y" / "N"
inline constexpr int32_t kParmUsePassword = 7;            // "Y": the POS login requires parameter 8
inline constexpr int32_t kParmPassword = 8;               // the client/server password; never logged in clear
inline constexpr int32_t kParmNoConnectOnStartup = 9;     // "Y": no test connection at start
inline constexpr int32_t kParmVerifySslCertificate = 10;  // "Y": the processor's certificate is verified
inline constexpr int32_t kParmTrayWhenMinimized = 11;     // "Y"
inline constexpr int32_t kParmTransportMethod = 12;       // 0 IP only, 1 IP with dial backup, 2 dial only
inline constexpr int32_t kParmModemComPort = 13;
inline constexpr int32_t kParmDialPrefix = 14;
inline constexpr int32_t kParmAuthorizationPhone = 15;
inline constexpr int32_t kParmIpConnectTimeout = 16;  // seconds
inline constexpr int32_t kParmPartnerName = 17;
inline constexpr int32_t kHighestParmNumber = 17;

// The processor's authorisation dial-in number, the default of parameter 15 (11 digits).
inline constexpr char kDefaultAuthorizationPhone[] = "18005550100";
// Shown in the log form in place of a non-empty client/server password.
inline constexpr char kParmPasswordMask[] = "XXXXXXXX";

class CParamSettings {
public:
    // The record version, written first in the stored text.
    static constexpr char kVersion[] = "3";

    // An empty map and the version "3".
    CParamSettings();

    // Version "3" and the default of every parameter 0 to 17. Always TRUE.
    bool SetDefaults();
    // "3;" then, for each number 0 to 17 the map holds, its value and ";".
    std::string Serialize() const;
    // Starts from the defaults, then takes each value of the text that its type accepts (a refused value
    // keeps its default). FALSE, with the defaults, when the version token is missing or not "3".
    bool Parse(const std::string& text);
    // The log form: "Param Settings:\n", "Ver=3\n", then "No.<n> <name>.<type>.<min>.<max>.<value>\n" per
    // number; a client/server password shows as the mask.
    std::string Dump() const;

    // Fills the caller's map with a copy of every parameter (replacing what it held).
    void GetParmMap(CParmFieldMap& map) const { map = fields_; }
    // Replaces the record's parameters with a copy of the given ones. Always TRUE.
    bool SetParmMap(const CParmFieldMap& map);
    std::string GetVersion() const { return version_; }
    // Marks a record that stands in for a stored text of another version (the parameter store's Load).
    void SetVersion(std::string version) { version_ = std::move(version); }

private:
    CParmFieldMap fields_;
    std::string version_;
};

// Cuts a text at every separator into tokens: the text between two separators is a token (possibly empty);
// the text after the last separator is one only when it is not empty. An empty text gives no tokens.
std::vector<std::string> SplitParmTokens(const std::string& text, char separator);
