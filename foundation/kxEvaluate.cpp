// The arithmetic statement of kxString: named values substituted, parenthesised groups computed innermost
// first and folded back into the text, then the flat statement computed left to right without precedence.
#include "foundation/kxEvaluate.h"

#include <algorithm>
#include <cstddef>

#include "foundation/kxException.h"

namespace {

constexpr char kUnbalanced[] = "Failed to process math statement: unbalanced parenthesis.";
constexpr char kDivideByZero[] = "Failed to process math statement: divide by zero.";
constexpr char kTooDeep[] = "Failed to process math statement: parentheses nested too deeply.";
constexpr char kOperators[] = "+-*/";

bool IsOperator(char ch) {
    return ch == '+' || ch == '-' || ch == '*' || ch == '/';
}

// The running state of ApplyOperators: the result so far, the pending operator and the operand being read
// (its sign first; empty when none is being read).
class FlatStatement {
public:
    void Digit(char ch) {
        if (operand_.empty()) operand_ = "+";
        operand_ += ch;
    }

    void Point() {
        if (operand_.empty()) {
            operand_ = "+0";
        } else if (operand_.size() == 1) {
            operand_ += '0';
        }
        operand_ += '.';
    }

    void Operator(char op) {
        if (operand_.empty()) {
            // A sign opens the next operand; "*" and "/" without an operand mean nothing.
            if (op == '+' || op == '-') {
                operand_.assign(1, op);
                if (pending_ == '\0') pending_ = op;
            }
            return;
        }
        const kxString operand(operand_);
        if (!hasResult_) {
            result_ = operand.ToDouble();  // a lone sign reads as 0
            hasResult_ = true;
            pending_ = op;
            operand_.clear();
        } else if (operand.IsNumeric(false)) {
            Combine(operand.ToDouble());
            pending_ = op;
            operand_.clear();
        } else if (operand_.size() == 1 && (op == '+' || op == '-')) {
            operand_[0] = op;  // in a run of signs the last one counts
        } else {
            operand_.clear();  // a malformed operand is dropped
            pending_ = op;
        }
    }

    double Finish() {
        if (pending_ != '\0') Operator(pending_);
        if (!hasResult_ && !operand_.empty()) return kxString(operand_).ToDouble();
        return result_;
    }

private:
    void Combine(double value) {
        switch (pending_) {
            case '+':
                result_ = value + result_;
                break;
            case '-':
                result_ = result_ - value;
                break;
            case '*':
                result_ = value * result_;
                break;
            case '/':
                if (value == 0.0) throw kxException(kDivideByZero);
                result_ = result_ / value;
                break;
            default:
                break;
        }
    }

    double result_ = 0.0;
    bool hasResult_ = false;
    char pending_ = '\0';
    std::string operand_;
};

}  // namespace

namespace kxEvaluate {

kxString::size_type SplitParenGroups(const kxString& text, std::vector<kxString>& groups) {
    groups.clear();
    if (text.Length() == 0) return 0;
    struct Pair {
        size_t open;
        size_t close;
    };
    std::vector<Pair> pairs;
    std::vector<size_t> open;  // indexes into pairs of the pairs still open, innermost last
    const std::string& s = text.Str();
    for (size_t pos = 0; pos < s.size(); ++pos) {
        if (s[pos] == '(') {
            // Each level costs the fold of every group around it: deep nesting would take cubic time.
            if (open.size() == kMaxNestingDepth) throw kxException(kTooDeep);
            open.push_back(pairs.size());
            pairs.push_back({pos, std::string::npos});
        } else if (s[pos] == ')') {
            if (open.empty()) throw kxException(kUnbalanced);
            pairs[open.back()].close = pos;
            open.pop_back();
        }
    }
    if (!open.empty()) throw kxException(kUnbalanced);
    if (pairs.empty()) {
        groups.push_back(text);
        return 1;
    }
    for (const Pair& pair : pairs) {
        kxString group(s.substr(pair.open, pair.close - pair.open + 1));
        group.Trim();
        if (group.Length() != 0) groups.push_back(std::move(group));
    }
    return static_cast<kxString::size_type>(groups.size());
}

double ApplyOperators(const kxString& text) {
    FlatStatement statement;
    for (char ch : text.Str()) {
        if (ch >= '0' && ch <= '9') {
            statement.Digit(ch);
        } else if (ch == '.') {
            statement.Point();
        } else if (IsOperator(ch)) {
            statement.Operator(ch);
        }
        // Anything else is skipped, so digits on both sides of it join into one number.
    }
    return statement.Finish();
}

}  // namespace kxEvaluate

bool kxString::HasOperator() const {
    return !m_text.empty() && m_text.find_first_of(kOperators) != std::string::npos;
}

double kxString::Evaluate(const NamedValues* values, kxString* result) const {
    // Work on a copy: the statement itself never changes.
    kxString copy(*this);
    bool substituted = false;
    if (values != nullptr) {
        for (const auto& [name, value] : *values) {
            if (copy.Replace(name, kxString(value)) != 0) substituted = true;
        }
    }
    copy.Trim();

    double value = 0.0;
    if (!substituted && copy.IsNumeric(true)) {
        value = copy.ToDouble();
    } else {
        std::vector<kxString> groups;
        const size_t count = kxEvaluate::SplitParenGroups(copy, groups);
        if (count != 0) {
            size_t i = 0;
            while (i < count) {
                // Group i and the groups nested in it follow one another; fold them in from the innermost,
                // last-opened one, so that each enclosing group sees its inner groups as value texts.
                const size_t opens = std::count(groups[i].Str().begin(), groups[i].Str().end(), '(');
                const size_t nested = std::clamp<size_t>(opens, 1, count - i);
                const kxString starting = groups[i];
                double groupValue = 0.0;
                for (size_t k = nested; k >= 1; --k) {
                    const size_t at = i + k - 1;
                    groupValue = kxEvaluate::ApplyOperators(groups[at]);
                    if (nested > 1) {
                        const kxString found = groups[at];
                        const kxString valueText(groupValue);
                        for (size_t j = 0; j < at; ++j) groups[j].Replace(found, valueText);
                    }
                }
                copy.Replace(starting, kxString(groupValue));
                i += nested;
            }
            value = copy.HasOperator() ? kxEvaluate::ApplyOperators(copy) : copy.ToDouble();
        }
    }
    if (result != nullptr) *result = kxString(value);
    return value;
}
