/*
 * Turns a written number into the ways it can be spoken. IsNumberOrOrdinal classifies the token,
 * and Collect switches on that kind to combine the helpers: Cardinal spells out magnitudes,
 * DigitByDigit and Pairs split the digits, and OrdinalReading rewrites the last piece of a
 * finished reading. A range is split at its hyphen and each half goes through Collect again.
 * Classifier and collector both start from Clean, so they must keep seeing the same text. Readings
 * are not checked for duplicates.
 */
#include "engine/Dictionary/NumberReadings.h"
#include "engine/Dictionary/TextClasses.h"

#include <string>
#include <vector>

namespace {

using lexicon::IsDigit;

using Readings = std::vector<std::string>;

// Indexed by the digit. The empty entry for 0 makes OrdinalReading return nothing, so "0" gets no
// ordinal.
const char* const kDigitOrdinals[] = {"",      "first", "second",  "third",  "fourth",
                                      "fifth", "sixth", "seventh", "eighth", "ninth"};
// Indexed by the units digit of 10 to 19.
const char* const kTeenOrdinals[] = {"tenth",     "eleventh",  "twelvth",     "thirteenth", "fourteenth",
                                     "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
const char* const kTensOrdinals[] = {"",         "tenth",    "twentieth",  "thirtieth", "fortieth",
                                     "fiftieth", "sixtieth", "seventieth", "eightieth", "ninetieth"};

// False for an empty string, so callers can index or convert the digits after this one test.
bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!IsDigit(c)) return false;
    return true;
}

// Strips the listed characters from both ends and commas from everywhere, so "1,234." becomes
// "1234". Letter case is kept.
std::string Clean(const CString& token) {
    CString t(token);
    t.Trim(" .,;=\"");
    t.Remove(',');
    return t.str();
}

// The ordinal suffix a number ending in these digits takes.
const char* SuffixFor(char tens, char units) {
    // 11, 12 and 13 take "th" whatever their units digit, so 111 gives "th" but 121 gives "st".
    if (tens == '1') return "th";
    switch (units) {
        case '1':
            return "st";
        case '2':
            return "nd";
        case '3':
            return "rd";
        default:
            return "th";
    }
}

// "a-..." for a reading whose first token is "1"; empty otherwise.
std::string AReading(const std::string& r) {
    // The whole first token must be "1": "1-hundred-and-5" becomes "a-hundred-and-5", while
    // "12-thousand" gives nothing.
    size_t hyphen = r.find('-');
    if (hyphen == std::string::npos || r.compare(0, hyphen, "1") != 0) return std::string();
    return "a" + r.substr(hyphen);
}

// The two flags are independent: with includeThis false the "a" form of r is still added.
void AddWithA(Readings& out, const std::string& r, bool includeThis, bool withA) {
    if (includeThis) out.push_back(r);
    if (withA) {
        std::string a = AReading(r);
        if (!a.empty()) out.push_back(a);
    }
}

// The cardinal readings of a digit string: the plain one, its counterpart with
// or without "and", and their "a" readings.
void Cardinal(const std::string& d, bool includePlain, bool withA, Readings& out) {
    static const char* const kMagnitudes[] = {"", "-thousand", "-million", "-billion", "-trillion"};
    const int n = static_cast<int>(d.size());
    // Fifteen digits is the limit of kMagnitudes: the first group then has 12 digits after it,
    // index 4. A sixteenth digit would index past the end.
    if (n == 0 || n > 15) return;
    if (n < 3) {
        if (includePlain) out.push_back(d);
        return;
    }
    int andAt = -1;
    int j = static_cast<int>(d.find_last_not_of('0'));
    // Picks the digit that "-and" goes in front of. With trailing zeros it is the last nonzero
    // digit: 120 gives "1-hundred-and-20". Otherwise it is the final digit after a zero, as in
    // "1-hundred-and-5", or the tens digit, so that 1234 ends in "-and-34". A number with no
    // nonzero digit after its first, such as 1000, gets none.
    if (j > 0) andAt = (j < n - 1) ? j : (d[j - 1] == '0' ? j : j - 1);

    std::string plain;
    bool groupSpoke = false;
    for (int i = 0; i < n; ++i) {
        const int place = (n - i) % 3;  // 0 hundreds, 2 tens, 1 units
        // A position that is the units digit of a pair is skipped by the ++i below, so no "-and"
        // appears there: 12000 stays "12-thousand".
        if (i == andAt) plain += "-and";
        if (place == 0) {
            if (d[i] != '0') plain += std::string("-") + d[i] + "-hundred", groupSpoke = true;
        } else if (place == 2) {
            // A zero in the tens place writes nothing and leaves the units digit to the next
            // round.
            if (d[i] != '0') {
                plain += std::string("-") + d[i] + d[i + 1];
                groupSpoke = true;
                ++i;  // the units digit is read with it
            }
        } else if (d[i] != '0') {
            plain += std::string("-") + d[i];
            groupSpoke = true;
        }
        const int remaining = n - i - 1;
        if (remaining % 3 == 0) {
            // A group of zeros must not leave its magnitude behind: 1000005 reads
            // "1-million-and-5", with no "-thousand".
            if (groupSpoke && remaining > 0) plain += kMagnitudes[remaining / 3];
            groupSpoke = false;
        }
    }
    plain.erase(0, plain.find_first_not_of('-'));
    AddWithA(out, plain, includePlain, withA);

    std::string counterpart;
    // The hyphen in the pattern keeps the end of "-thousand" from matching.
    size_t withAnd = plain.find("-and");
    if (withAnd != std::string::npos) {
        counterpart = plain;
        counterpart.erase(withAnd, 4);
    } else {
        // Without an "-and" to remove, one is put before the last digit token that follows a
        // hyphen: "1-million-2-hundred-34-thousand" becomes "1-million-2-hundred-and-34-thousand".
        // If there is no such token, as in "1-hundred", no counterpart is made.
        for (size_t p = plain.size(); p-- > 1;) {
            if (plain[p] == '-' && p + 1 < plain.size() && IsDigit(plain[p + 1])) {
                counterpart = plain.substr(0, p) + "-and" + plain.substr(p);
                break;
            }
        }
    }
    // Added even when includePlain is false, since only the plain form is to be left out.
    if (!counterpart.empty()) AddWithA(out, counterpart, true, withA);
}

std::string DigitByDigit(const std::string& d, bool zeroAsO) {
    std::string r;
    for (char c : d) {
        if (!r.empty()) r += '-';
        r += (zeroAsO && c == '0') ? 'o' : c;
    }
    return r;
}

std::string Pairs(const std::string& d) {
    std::string r;
    size_t i = 0;
    // An odd count puts the first digit on its own, so the rest splits evenly: 500 gives
    // "5-hundred" and 105 gives "1-o-5". With four digits, 1984 gives "19-84" and 1905 gives
    // "19-o-5".
    if (d.size() % 2 == 1) {
        r = (d.size() == 1 && d[0] == '0') ? "zero" : std::string(1, d[0]);
        i = 1;
    }
    for (; i + 1 < d.size(); i += 2) {
        if (!r.empty()) r += '-';
        if (d[i] == '0' && d[i + 1] == '0')
            r += "hundred";
        else if (d[i] == '0')
            r += std::string("o-") + d[i + 1];
        else
            r += d.substr(i, 2);
    }
    return r;
}

// The ordinal of a reading's last token; empty when it has none.
std::string OrdinalReading(const std::string& r) {
    // Only the text after the last hyphen changes: "1-hundred-and-21" keeps "1-hundred-and-" and
    // its "21" becomes "20-first".
    size_t hyphen = r.rfind('-');
    std::string head = hyphen == std::string::npos ? std::string() : r.substr(0, hyphen + 1);
    std::string last = hyphen == std::string::npos ? r : r.substr(hyphen + 1);
    std::string ordinal;
    if (last == "hundred" || last == "thousand" || last == "million" || last == "billion") {
        ordinal = last + "th";
    } else if (AllDigits(last) && last.size() == 1) {
        ordinal = kDigitOrdinals[last[0] - '0'];
    } else if (AllDigits(last) && last.size() == 2 && last != "00") {
        if (last[0] == '1')
            ordinal = kTeenOrdinals[last[1] - '0'];
        else if (last[1] == '0')
            ordinal = kTensOrdinals[last[0] - '0'];
        else
            ordinal = std::string(1, last[0]) + "0-" + kDigitOrdinals[last[1] - '0'];
    }
    return ordinal.empty() ? std::string() : head + ordinal;
}

int AppendAll(const Readings& readings, CStringArray& out) {
    for (const std::string& r : readings) out.Add(CString(r));
    return static_cast<int>(readings.size());
}

Readings Collect(const CString& token, bool includePlain);

}  // namespace

unsigned IsNumberOrOrdinal(CString token) {
    std::string t = Clean(token);
    if (t.empty()) return NUMBER_NONE;
    char prefix = (t[0] == '$' || t[0] == '-') ? t[0] : 0;
    for (char& c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    int lastDigit = -1, hyphens = 0;
    for (size_t i = prefix ? 1 : 0; i < t.size(); ++i) {
        const char c = t[i];
        if (lexicon::IsLead(c)) return NUMBER_NONE;
        if (IsDigit(c)) {
            // Also serves as a flag that the current part has a digit; a hyphen resets it, so "5-"
            // ends as NUMBER_NONE.
            lastDigit = c - '0';
        } else if (c == '%') {
            // Only the position of the sign is tested here. "5-10%" therefore counts as a
            // percentage, and Collect then gives no reading for it because "5-10" is not all
            // digits.
            return i + 1 == t.size() ? NUMBER_PERCENTAGE : NUMBER_NONE;
        } else if (c == '-') {
            if (lastDigit < 0 || hyphens > 0) return NUMBER_NONE;
            ++hyphens;
            lastDigit = -1;
        } else {
            // The first other character decides the result: everything from it to the end must
            // equal the suffix its digits call for. "21st" passes, "21th" and "1.5" do not.
            if (prefix || lastDigit < 0 || !IsDigit(t[i - 1])) return NUMBER_NONE;
            const char tens = (i >= 2 && IsDigit(t[i - 2])) ? t[i - 2] : '0';
            return t.compare(i, std::string::npos, SuffixFor(tens, t[i - 1])) == 0 ? NUMBER_ORDINAL
                                                                                   : NUMBER_NONE;
        }
    }
    if (lastDigit < 0) return NUMBER_NONE;
    // The prefix outranks a hyphen, so "$5-10" is currency and not a range.
    if (prefix == '$') return NUMBER_CURRENCY;
    if (prefix == '-') return NUMBER_NEGATIVE;
    return hyphens == 1 ? NUMBER_RANGE : NUMBER_CARDINAL;
}

namespace {

Readings Collect(const CString& token, bool includePlain) {
    Readings out;
    const unsigned kind = IsNumberOrOrdinal(token);
    std::string t = Clean(token);
    switch (kind) {
        case NUMBER_CARDINAL: {
            Cardinal(t, includePlain, true, out);
            // A single digit would only repeat the plain reading.
            if (t.size() > 1) {
                out.push_back(DigitByDigit(t, false));
                if (t.find('0') != std::string::npos) out.push_back(DigitByDigit(t, true));
            }
            if (t.size() == 3 || t.size() == 4) out.push_back(Pairs(t));
            // The length test comes first, so stoi sees at most two digits.
            if (t.size() <= 2 && std::stoi(t) <= 31) {
                std::string ordinal = OrdinalReading(t);
                if (!ordinal.empty()) out.push_back(ordinal);
            }
            break;
        }
        case NUMBER_ORDINAL: {
            // Drops the two suffix letters, whatever their case, since t is not lowered here as it
            // was in the classifier.
            std::string digits = t.substr(0, t.size() - 2);
            if (!AllDigits(digits)) break;  // "1-21st" reads as nothing
            Readings cardinal;
            Cardinal(digits, includePlain, false, cardinal);
            // 121st gives both "1-hundred-and-20-first" and "1-hundred-20-first", as each cardinal
            // form is turned in place.
            for (const std::string& r : cardinal) {
                std::string ordinal = OrdinalReading(r);
                if (!ordinal.empty()) out.push_back(ordinal);
            }
            break;
        }
        case NUMBER_CURRENCY:
        case NUMBER_PERCENTAGE:
        case NUMBER_NEGATIVE: {
            std::string d = t;
            if (kind == NUMBER_PERCENTAGE) {
                d.erase(d.find_last_not_of(" \t%") + 1);
            } else {
                d.erase(0, d.find_first_not_of(" \t"));
                d.erase(0, 1);  // "$" or "-"
            }
            if (!AllDigits(d)) break;  // a hyphen inside the digits reads as nothing
            Readings base;
            Cardinal(d, includePlain, true, base);
            // Round hundreds get a second form, so $1900 also reads "19-hundred-dollars".
            if (d.size() == 4 && d.compare(2, 2, "00") == 0) base.push_back(Pairs(d));
            for (const std::string& r : base) {
                if (kind == NUMBER_CURRENCY)
                    out.push_back(r + (d == "1" ? "-dollar" : "-dollars"));
                else if (kind == NUMBER_PERCENTAGE)
                    out.push_back(r + "-percent");
                else
                    out.push_back("minus-" + r);
            }
            // Amounts are also given without the unit, after the forms with it: "$5" yields
            // "5-dollars", then "5".
            if (kind == NUMBER_CURRENCY) out.insert(out.end(), base.begin(), base.end());
            break;
        }
        case NUMBER_RANGE: {
            size_t hyphen = t.find('-');
            // The classifier guarantees one hyphen with digits on both sides, so each half is a
            // plain cardinal and the recursion stops there. Each left reading is paired with each
            // right one: "5-10" has 2 and 4 readings with includePlain, hence 8 results. If either
            // half has none, the range has none.
            Readings left = Collect(CString(t.substr(0, hyphen)), includePlain);
            Readings right = Collect(CString(t.substr(hyphen + 1)), includePlain);
            for (const std::string& l : left)
                for (const std::string& r : right) out.push_back(l + "-to-" + r);
            break;
        }
        default:
            break;
    }
    return out;
}

}  // namespace

int GetAlternativePronunciationsForNumberAndOrdinal(CString token, CStringArray& readings,
                                                    bool includePlain) {
    return AppendAll(Collect(token, includePlain), readings);
}
