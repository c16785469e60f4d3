#include "app/dialogs/ServerAddress.h"

#include <string>
#include <string_view>

namespace serveraddress {

namespace {

constexpr std::size_t kMaxHostBytes = 253;
constexpr std::size_t kMaxLabelBytes = 63;
constexpr unsigned kMaxPort = 65535;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!IsDigit(c)) return false;
    return true;
}

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A part of an address that the system's resolver reads as a number: decimal, octal with a
// leading 0, or hexadecimal after "0x".
bool ReadAsNumber(std::string_view label) {
    if (label.size() > 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
        for (char c : label.substr(2))
            if (!IsHexDigit(c)) return false;
        return true;
    }
    return AllDigits(label);
}

// A part of a dotted-decimal address: 0 to 255 without leading zeros.
bool IsAddressByte(std::string_view label) {
    return AllDigits(label) && label.size() <= 3 && (label.size() == 1 || label[0] != '0') &&
           std::stoi(std::string(label)) <= 255;
}

// Empty when host is a host name or an IPv4 address; else the learner's sentence.
std::string HostProblem(std::string_view host) {
    if (host.empty()) return "The server name is missing before the colon.";
    if (host.size() > kMaxHostBytes)
        return "The server name is " + std::to_string(host.size()) + " characters long; a server name has at most " +
               std::to_string(kMaxHostBytes) + ".";
    int labels = 0;
    bool numeric = true;  // every part is read as a number: the resolver takes the name as an IPv4 address
    bool dottedDecimal = true;
    std::size_t from = 0;
    while (true) {
        const std::size_t dot = host.find('.', from);
        const std::string_view label = host.substr(from, dot == std::string_view::npos ? host.npos : dot - from);
        ++labels;
        if (label.empty()) return "The server name has an empty part between dots.";
        if (label.size() > kMaxLabelBytes)
            return "A part of the server name between dots is longer than " + std::to_string(kMaxLabelBytes) +
                   " characters.";
        if (label.front() == '-' || label.back() == '-')
            return "A part of the server name begins or ends with a hyphen.";
        for (char c : label)
            if (!IsLetter(c) && !IsDigit(c) && c != '-') {
                std::string sentence = "The server name may hold only the letters a to z, digits, hyphens and dots";
                // A byte of a character of another alphabet is not shown alone.
                if (static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7F)
                    sentence += std::string(", not \"") + c + "\"";
                return sentence + ".";
            }
        numeric = numeric && ReadAsNumber(label);
        dottedDecimal = dottedDecimal && IsAddressByte(label);
        if (dot == std::string_view::npos) break;
        from = dot + 1;
    }
    // A name of numbers alone is an IPv4 address, taken only in the dotted decimal form: the
    // resolver reads 010.0.0.1 as 8.0.0.1 and 0x7f.1 as 127.0.0.1, not what the learner sees.
    if (numeric && (labels != 4 || !dottedDecimal))
        return "An IPv4 address is four numbers from 0 to 255 without leading zeros, as 192.0.2.10.";
    return std::string();
}

}  // namespace

Parsed Parse(const CString& text) {
    Parsed parsed;
    std::string_view input(text.GetString(), static_cast<std::size_t>(text.GetLength()));
    while (!input.empty() && (input.front() == ' ' || input.front() == '\t')) input.remove_prefix(1);
    while (!input.empty() && (input.back() == ' ' || input.back() == '\t')) input.remove_suffix(1);
    std::string problem;
    std::string_view host = input;
    unsigned port = 0;
    if (input.empty()) {
        problem = "Please type the name of the Kelo server, as lessons.example.org or 127.0.0.1:8080.";
    } else if (input.find("://") != std::string_view::npos || input.find('/') != std::string_view::npos) {
        problem = "Please type the server's name alone, without \"http://\" or a path.";
    } else if (input.find(':') != input.rfind(':') || input.front() == '[') {
        problem = "Kelo takes a server name or an IPv4 address; an IPv6 address cannot be used here.";
    } else {
        const std::size_t colon = input.find(':');
        if (colon != std::string_view::npos) {
            host = input.substr(0, colon);
            const std::string_view digits = input.substr(colon + 1);
            if (!AllDigits(digits) || digits.size() > 5 || (port = std::stoul(std::string(digits))) == 0 ||
                port > kMaxPort)
                problem = "The port after the colon must be a number from 1 to 65535.";
        }
        if (problem.empty()) problem = HostProblem(host);
    }
    if (!problem.empty()) {
        parsed.problem = CString(problem.c_str());
        return parsed;
    }
    parsed.ok = true;
    parsed.address = CString(std::string(input).c_str());
    parsed.host = CString(std::string(host).c_str());
    parsed.port = static_cast<WORD>(port);
    return parsed;
}

}  // namespace serveraddress
