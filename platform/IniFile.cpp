#include "platform/IniFile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/DoubleByteText.h"
#include "platform/FileReplace.h"
#include "platform/Paths.h"

namespace {

// Read-modify-write cycles of this process go one at a time.
std::mutex g_writeLock;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Trim(const std::string& s) {
    size_t first = 0, last = s.size();
    while (first < last && IsBlank(s[first])) ++first;
    while (last > first && IsBlank(s[last - 1])) --last;
    return s.substr(first, last - first);
}

// Equal without regard to the case of single-byte letters; two-byte
// characters compare exactly.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size();) {
        size_t n = platform::CharBytes(a, i);
        if (n == 2) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
        } else if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
        i += n;
    }
    return true;
}

// Index of the first character c of s at or after from (characters, not
// bytes), or npos.
size_t FindChar(const std::string& s, char c, size_t from = 0) {
    for (size_t i = from; i < s.size(); i += platform::CharBytes(s, i))
        if (s[i] == c) return i;
    return std::string::npos;
}

// One line of the file, with what it means.
struct Line {
    std::string text;
    bool isSection = false;
    std::string name;  // section name, or key when hasKey
    bool hasKey = false;
};

Line ParseLine(const std::string& text) {
    Line line;
    line.text = text;
    std::string t = Trim(text);
    if (!t.empty() && t[0] == '[') {
        size_t close = FindChar(t, ']', 1);
        if (close != std::string::npos) {
            line.isSection = true;
            line.name = Trim(t.substr(1, close - 1));
        }
        return line;
    }
    size_t equals = FindChar(t, '=');
    if (equals != std::string::npos) {
        line.hasKey = true;
        line.name = Trim(t.substr(0, equals));
    }
    return line;
}

std::vector<Line> ReadLines(const std::string& path) {
    std::vector<Line> lines;
    std::ifstream in(path, std::ios::binary);
    std::string text;
    while (std::getline(in, text)) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        lines.push_back(ParseLine(text));
    }
    return lines;
}

// The lines [first, end) of the first section named section (first is the
// line after its header); false when there is none.
bool FindSection(const std::vector<Line>& lines, const std::string& section, size_t& first, size_t& end) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].isSection || !SameName(lines[i].name, section)) continue;
        first = i + 1;
        for (end = first; end < lines.size() && !lines[end].isSection;) ++end;
        return true;
    }
    return false;
}

size_t FindKey(const std::vector<Line>& lines, size_t first, size_t end, const std::string& key) {
    for (size_t i = first; i < end; ++i)
        if (lines[i].hasKey && SameName(lines[i].name, key)) return i;
    return std::string::npos;
}

// The value of a key line: blanks trimmed, then one pair of matching quotes.
std::string ValueOf(const Line& line) {
    std::string value = Trim(line.text.substr(FindChar(line.text, '=') + 1));
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    return value;
}

bool ReadValue(const char* section, const char* key, const char* fileName, std::string& value) {
    std::vector<Line> lines = ReadLines(platform::MapPath(fileName).str());
    size_t first = 0, end = 0;
    if (!FindSection(lines, Trim(section), first, end)) return false;
    size_t at = FindKey(lines, first, end, Trim(key));
    if (at == std::string::npos) return false;
    value = ValueOf(lines[at]);
    return true;
}

// Writes the lines to path through a temporary file beside it.
bool WriteLines(const std::string& path, const std::vector<Line>& lines) {
    std::string text;
    for (const Line& line : lines) text += line.text + "\r\n";
    return platform::ReplaceFileContents(path, text) == platform::ReplaceResult::Done;
}

// Text that a reader would take back differently: a line break anywhere, or
// a lead byte at the end of the text as it stands in the file (blanks
// around it trimmed), which would swallow the "]" or "=" written after it.
bool BreaksTheLine(const char* text) {
    return std::strpbrk(text, "\r\n") != nullptr || platform::EndsInLoneLeadByte(Trim(text));
}

}  // namespace

DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                              DWORD size, const char* fileName) {
    if (buffer == nullptr || size == 0) return 0;
    std::string value;
    if (section == nullptr || key == nullptr || fileName == nullptr) {
        buffer[0] = 0;
        return 0;
    }
    if (!ReadValue(section, key, fileName, value)) {
        value = defaultValue != nullptr ? defaultValue : "";
        while (!value.empty() && IsBlank(value.back())) value.pop_back();
    }
    value.resize(std::strlen(value.c_str()));  // the caller gets a C string: a zero byte ends it
    size_t length = 0;
    while (length < value.size() && length + platform::CharBytes(value, length) <= size - 1)
        length += platform::CharBytes(value, length);
    std::memcpy(buffer, value.data(), length);
    buffer[length] = 0;
    return static_cast<DWORD>(length);
}

UINT GetPrivateProfileInt(const char* section, const char* key, INT defaultValue, const char* fileName) {
    std::string value;
    if (section == nullptr || key == nullptr || fileName == nullptr ||
        !ReadValue(section, key, fileName, value))
        return static_cast<UINT>(defaultValue);
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    long long number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        number = std::min(number * 10 + (value[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    number = negative ? -number : std::min(number, static_cast<long long>(INT_MAX));
    return static_cast<UINT>(static_cast<INT>(number));
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName) {
    if (section == nullptr || fileName == nullptr || !platform::IsValidProfileSection(section)) return FALSE;
    if (key != nullptr && !platform::IsValidProfileKey(key)) return FALSE;
    if (key != nullptr && value != nullptr && !platform::IsValidProfileValue(value)) return FALSE;
    const std::string path = platform::MapPath(fileName).str();
    std::lock_guard<std::mutex> guard(g_writeLock);
    std::vector<Line> lines = ReadLines(path);
    size_t first = 0, end = 0;
    const bool found = FindSection(lines, Trim(section), first, end);
    if (key == nullptr) {
        if (!found) return TRUE;
        lines.erase(lines.begin() + static_cast<long>(first - 1), lines.begin() + static_cast<long>(end));
        return WriteLines(path, lines) ? TRUE : FALSE;
    }
    const size_t at = found ? FindKey(lines, first, end, Trim(key)) : std::string::npos;
    if (value == nullptr) {
        if (at == std::string::npos) return TRUE;
        lines.erase(lines.begin() + static_cast<long>(at));
        return WriteLines(path, lines) ? TRUE : FALSE;
    }
    Line entry = ParseLine(Trim(key) + "=" + value);
    if (at != std::string::npos) {
        lines[at] = entry;
    } else if (found) {
        size_t insertAt = end;  // after the section's last line that is not blank
        while (insertAt > first && Trim(lines[insertAt - 1].text).empty()) --insertAt;
        lines.insert(lines.begin() + static_cast<long>(insertAt), entry);
    } else {
        lines.push_back(ParseLine("[" + Trim(section) + "]"));
        lines.push_back(entry);
    }
    return WriteLines(path, lines) ? TRUE : FALSE;
}

namespace platform {

CString GetProfileString(const char* section, const char* key, const char* defaultValue, const char* fileName,
                         DWORD bufferSize) {
    std::vector<char> buffer(std::max<DWORD>(bufferSize, 1));
    DWORD n = ::GetPrivateProfileString(section, key, defaultValue, buffer.data(), bufferSize, fileName);
    return CString(buffer.data(), static_cast<int>(n));
}

bool IsValidProfileSection(const char* text) {
    if (text == nullptr || BreaksTheLine(text)) return false;
    std::string name = Trim(text);
    return !name.empty() && FindChar(name, ']') == std::string::npos;
}

bool IsValidProfileKey(const char* text) {
    if (text == nullptr || BreaksTheLine(text)) return false;
    std::string name = Trim(text);
    return !name.empty() && name[0] != '[' && FindChar(name, '=') == std::string::npos;
}

bool IsValidProfileValue(const char* text) { return text != nullptr && !BreaksTheLine(text); }

}  // namespace platform
