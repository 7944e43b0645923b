// Batch ids that the local batch store makes itself: the date format, the batch date and sequence an id is
// made from, the restart of the sequence on a new batch day, and reading a stored id back. One store owns it
// and uses it under the store's lock; the clock is the platform clock.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/kxDate.h"
#include "foundation/kxString.h"
#include "localbatch/Layer.h"

// An id is the date part of the batch date in the format and the sequence, zero-padded to three digits, after
// it (or before it with sequence first): format 999 gives 276001 for 3 October 2018, sequence 1. The batch
// date is always a date at midnight, so that every id of one batch day shows the same date part.
class kxBatchNumbering {
public:
    static constexpr uint16_t kSequenceWidth = 3;
    static constexpr uint16_t kSequenceLimit = 1000;  // 10 to the power of the width: back to 1

    // Back to the state of an unopened store: numbers taken from the caller, sequence 1, no date or format.
    void Reset();
    // Keeps the two flags. With generate, reads the auto-close time (null or blank: none) and the date format
    // (null or empty: 999), and starts the batch date at today. Throws kxException for an auto-close time
    // that is not a time of day or a format that breaks the rules.
    void Configure(bool generate, bool sequenceFirst, const char* autoCloseTime, const char* dateFormat);

    bool Generates() const { return generate_; }
    bool SequenceFirst() const { return sequenceFirst_; }
    uint16_t Sequence() const { return sequence_; }
    const std::optional<kxDate>& BatchDate() const { return batchDate_; }
    const std::optional<int32_t>& AutoCloseTime() const { return autoClose_; }  // seconds since midnight
    // The format's tokens joined ("YYYY999"); empty when not generating.
    kxString FormatText() const;

    // The id for a transaction now. The batch date and the sequence start again (today, 1) when today is
    // later than the batch date and either no auto-close time is set, or more than one day lies between the
    // two, or the time of day has reached the auto-close time.
    kxString Generate();
    // The id of the batch date and sequence as they stand, without the restart of Generate; empty when not
    // generating.
    kxString Id() const;
    // A public close moves the sequence on: 999 is followed by 1.
    void Advance();
    // Takes the batch date and sequence from a stored id. Throws kxDatabaseException when the id is not all
    // digits of the format's length plus three or its date part does not read back.
    void Restore(const kxString& batchNumber);

    // Splits a format into its runs of equal characters; false when they are not one of the accepted shapes:
    // 999; 999 with YYYY or YY in either order; YYYY or YY with MM and DD in any order.
    static bool ParseFormat(const kxString& format, std::vector<kxString>& tokens);
    // The date part of date in the format of tokens.
    static kxString DatePart(const std::vector<kxString>& tokens, const kxDate& date);
    // Reads a date part back into date (its time of day kept); false, date unchanged, when text is not all
    // digits of the format's length or names no real date. A day of the year later than today's is a day of
    // the previous year; a two-digit year lies in the current century; the year beside a day of the year is
    // not read.
    static bool ReadDatePart(const std::vector<kxString>& tokens, const kxString& text, kxDate& date);

private:
    bool generate_ = false;
    bool sequenceFirst_ = false;
    uint16_t sequence_ = 1;
    std::optional<kxDate> batchDate_;
    std::optional<int32_t> autoClose_;
    std::optional<std::vector<kxString>> tokens_;
};
