/*
 * Makes batch ids from a date part and a three-digit sequence, and reads such an id back into
 * both. Configure turns the format into a list of character runs, and both writing and reading go
 * by that list, which keeps them in step. Generate may start a new batch day before it returns an
 * id, Advance moves the sequence, and Restore takes date and sequence from a stored id. There is
 * no locking here, so calls on one object must not overlap.
 */
#include "localbatch/store/kxBatchNumbering.h"

#include "foundation/kxException.h"
#include "foundation/kxTimeOfDay.h"
#include "localbatch/store/kxLocalBatchTexts.h"

namespace {

// The run of 9s stands for the day of the year: as many digits as the number of days of a year has.
constexpr kxString::size_type kDayOfYearDigits = 3;

bool AllDigits(const kxString& text) {
    return !text.IsEmpty() && text.IsNumeric(true);
}

kxString::size_type FormatLength(const std::vector<kxString>& tokens) {
    kxString::size_type length = 0;
    for (const kxString& token : tokens) length += token.Length();
    return length;
}

kxString Padded(unsigned value, kxString::size_type width) {
    kxString text(value);
    text.Pad(true, kxString("0"), width);
    return text;
}

// A day of the year (1 up to the days of its year), counted in this year unless that day is still to come.
bool ReadDayOfYear(const kxString& digits, kxDate& date) {
    const int day = digits.ToInt();
    const kxDate today = kxDate::Now();
    kxDateParts parts;
    today.GetParts(parts);
    // On 5 January a stored day 364 is later than day 5 and so belongs to the year before; days 1
    // to 5 stay in this year.
    const int year = day > today.DayOfYear() ? parts.year - 1 : parts.year;
    const kxDate first(static_cast<uint16_t>(year), 1, 1);
    // The limit is that of the chosen year: 366 read in early January 2021 falls in 2020 and
    // passes, but in early January 2022 it falls in 2021, which has 365 days, and fails.
    if (day < 1 || day > first.DaysInYear()) return false;
    // Day 1 is the first of January itself, hence the minus one: 276 in 2018 is 1 January plus 275
    // days, 3 October.
    kxDate read = first + (day - 1);
    if (!date.IsEmpty() && date.TimeFraction() > 0) read.SetTimeFraction(date.TimeFraction());
    date = read;
    return true;
}

}  // namespace

void kxBatchNumbering::Reset() {
    *this = kxBatchNumbering();
}

// Leaves sequence_ alone, and a blank time does not clear an autoClose_ from an earlier call;
// Reset puts both back.
void kxBatchNumbering::Configure(bool generate, bool sequenceFirst, const char* autoCloseTime,
                                 const char* dateFormat) {
    generate_ = generate;
    sequenceFirst_ = sequenceFirst;
    // After a Reset, tokens_ and batchDate_ then stay unset, which makes Generate and Id return an
    // empty text and Restore throw.
    if (!generate_) return;

    const kxString autoClose(autoCloseTime);
    if (!autoClose.IsEmpty(true)) {
        const kxTimeOfDay time(autoClose);
        if (!time.IsSet()) throw kxException(kxlbtext::kInvalidAutoClose, autoClose.Text());
        autoClose_ = time.GetValue();
    }

    tokens_.emplace();
    batchDate_ = kxDate::Now();
    const kxString format(dateFormat);
    if (!format.IsEmpty()) {
        if (!ParseFormat(format, *tokens_)) throw kxException(kxlbtext::kInvalidDateFormat, format.Text());
    } else {
        tokens_->assign(1, kxString(kDayOfYearDigits, '9'));
    }
}

kxString kxBatchNumbering::FormatText() const {
    kxString text;
    if (tokens_) {
        for (const kxString& token : *tokens_) text.Append(token);
    }
    return text;
}

kxString kxBatchNumbering::Generate() {
    if (!tokens_ || !batchDate_) return kxString();
    const kxDate today = kxDate::Now();
    // With auto-close at 22:00, an id asked for at 21:00 on the next day still carries the old
    // batch date, and from 22:00 on it starts a new one. Two days later the hour no longer
    // matters. A batch date equal to or later than today is kept.
    if (today.GetValue() > batchDate_->GetValue() &&
        (!autoClose_ || today.DaysBetween(*batchDate_) > 1 || kxTimeOfDay::Now().GetValue() >= *autoClose_)) {
        batchDate_ = today;
        sequence_ = 1;
    }
    // The sequence is not moved here, so asking again within the same batch day gives the same id
    // until Advance is called.
    return Id();
}

kxString kxBatchNumbering::Id() const {
    if (!tokens_ || !batchDate_) return kxString();
    const kxString date = DatePart(*tokens_, *batchDate_);
    const kxString sequence = Padded(sequence_, kSequenceWidth);
    return sequenceFirst_ ? sequence + date : date + sequence;
}

void kxBatchNumbering::Advance() {
    // 999 becomes 1000 and goes back to 1, since a fourth digit would break the fixed width by
    // which Restore cuts the id.
    if (++sequence_ >= kSequenceLimit) sequence_ = 1;
}

void kxBatchNumbering::Restore(const kxString& batchNumber) {
    const std::vector<kxString> tokens = tokens_ ? *tokens_ : std::vector<kxString>();
    const kxString::size_type dateLength = FormatLength(tokens);
    // Without a format dateLength is 0 and a three-digit number gets past this test; ReadDatePart
    // then refuses it for its empty token list.
    if (AllDigits(batchNumber) && batchNumber.Length() == dateLength + kSequenceWidth) {
        const kxString sequence =
            sequenceFirst_ ? batchNumber.Left(kSequenceWidth) : batchNumber.Right(kSequenceWidth);
        const kxString datePart =
            sequenceFirst_ ? batchNumber.Mid(kSequenceWidth) : batchNumber.Left(dateLength);
        // Reading goes into a copy, so a refused id leaves the batch date and sequence as they
        // were.
        kxDate date = batchDate_.value_or(kxDate());
        if (ReadDatePart(tokens, datePart, date)) {
            sequence_ = static_cast<uint16_t>(sequence.ToUInt());
            batchDate_ = date;
            return;
        }
    }
    throw kxDatabaseException(kxlbtext::kInvalidBatchId, batchNumber.Text(), FormatText().Text(),
                              sequenceFirst_ ? kxlbtext::kLeftWord : kxlbtext::kRightWord);
}

bool kxBatchNumbering::ParseFormat(const kxString& format, std::vector<kxString>& tokens) {
    std::vector<kxString> runs;
    format.SplitRuns(runs);
    int days = 0;
    int years = 0;
    int months = 0;
    int monthDays = 0;
    for (const kxString& run : runs) {
        const kxString::size_type length = run.Length();
        switch (run.GetAt(0)) {
            case '9':
                if (length != kDayOfYearDigits) return false;
                ++days;
                break;
            case 'Y':
                if (length != 4 && length != 2) return false;
                ++years;
                break;
            case 'M':
                if (length != 2) return false;
                ++months;
                break;
            case 'D':
                if (length != 2) return false;
                ++monthDays;
                break;
            default:
                return false;
        }
    }
    bool valid = false;
    // The number of runs and the counts together rule out doubled fields: "YYMMYY" has three runs
    // but two years. "YYYY-MM-DD" has already failed at its dash.
    switch (runs.size()) {
        case 1:
            valid = days == 1;
            break;
        case 2:
            valid = days == 1 && years == 1;
            break;
        case 3:
            valid = years == 1 && months == 1 && monthDays == 1;
            break;
        default:
            break;
    }
    if (valid) tokens = runs;
    return valid;
}

kxString kxBatchNumbering::DatePart(const std::vector<kxString>& tokens, const kxDate& date) {
    kxDateParts parts;
    date.GetParts(parts);
    kxString text;
    for (const kxString& token : tokens) {
        // The first character is enough to tell the field, as ParseFormat accepts runs of one
        // character. For 3 October 2018, YYYY999 gives 2018276 and YYMMDD gives 181003.
        switch (token.GetAt(0)) {
            case '9':
                text.Append(Padded(static_cast<unsigned>(date.DayOfYear()), token.Length()));
                break;
            case 'Y':
                text.Append(Padded(token.Length() == 4 ? parts.year : parts.year % 100u, token.Length()));
                break;
            case 'M':
                text.Append(Padded(parts.month, token.Length()));
                break;
            case 'D':
                text.Append(Padded(parts.day, token.Length()));
                break;
            default:
                break;
        }
    }
    return text;
}

bool kxBatchNumbering::ReadDatePart(const std::vector<kxString>& tokens, const kxString& text, kxDate& date) {
    if (tokens.empty() || !AllDigits(text) || text.Length() != FormatLength(tokens)) return false;
    if (tokens.size() == 1) return ReadDayOfYear(text, date);
    if (tokens.size() == 2) {
        // The three day digits are taken from the side where the 9s stand: "2018276" in YYYY999
        // gives 276 from the right.
        const bool dayFirst = tokens.front().GetAt(0) == '9';
        return ReadDayOfYear(dayFirst ? text.Left(kDayOfYearDigits) : text.Right(kDayOfYearDigits), date);
    }
    int year = 0;
    int month = 0;
    int day = 0;
    // Moves through the text by token length: "181003" in YYMMDD is cut at 0, 2 and 4 into 18, 10
    // and 3.
    kxString::size_type position = 0;
    for (const kxString& token : tokens) {
        const int value = text.Mid(position, token.Length()).ToInt();
        position += token.Length();
        switch (token.GetAt(0)) {
            case 'Y':
                // In a century that starts at 2000, 18 becomes 2018.
                year = token.Length() == 2 ? value + kxDate::Now().CenturyStartYear() : value;
                break;
            case 'M':
                month = value;
                break;
            case 'D':
                day = value;
                break;
            default:
                return false;
        }
    }
    try {
        // When the constructor throws, the assignment does not take place, so the caller's date
        // keeps its value and Restore can report the bad id with its own exception.
        date = kxDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day));
    } catch (const kxException&) {
        return false;
    }
    return true;
}
