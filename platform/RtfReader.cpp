/*
 * Reads RTF in one pass over the bytes and collects runs of equally styled text. Step takes one
 * character and hands backslash sequences to Control, which turns them into a literal character
 * for Emit or a named word for Word. Word changes the style on top of the group stack, and that
 * style's destination decides whether Emit fills the font table, ends a colour entry, drops the
 * character or adds it to a run. Tables must come before the text that uses them, because Emit
 * looks up fonts and colours as each character arrives.
 */
#include "platform/RtfReader.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/CodePage.h"

namespace platform {

namespace {

enum class Destination { Text, FontTable, ColourTable, Skip };

// The state of one open group. A '{' copies it and the matching '}' drops the copy, so changes
// inside a group, its destination included, end with it.
struct Style {
    int font = -1;  // -1: the default font (0)
    int colour = 0;
    bool bold = false;
    Destination dest = Destination::Text;
};

struct Colour {
    int red = 0, green = 0, blue = 0;
    bool defined = false;
};

constexpr size_t kMaxWordLetters = 32;
// Nine digits stay below 1,000,000,000 and so fit an int. Further digits are consumed but not
// added.
constexpr int kMaxDigits = 9;

class Reader {
public:
    explicit Reader(std::string_view rtf) : m_in(rtf) { m_stack.push_back(Style{}); }

    std::vector<RtfRun> Read() {
        while (m_pos < m_in.size()) Step();
        // Runs hold raw Windows-1252 bytes until here. Each byte is one character there, so no run
        // boundary can split one. The runs are moved out, so a Reader serves one Read.
        for (RtfRun& run : m_runs) run.text = CodePageToUtf8(CP_WINDOWS_1252, run.text).str();
        return std::move(m_runs);
    }

private:
    Style& Current() { return m_stack.back(); }

    void Step() {
        const char c = m_in[m_pos++];
        switch (c) {
            case '{':
                // The base style takes one place, so 63 nested groups get their own style. Deeper
                // ones are only counted, which lets their closing braces cancel out instead of
                // popping a parent's style.
                if (static_cast<int>(m_stack.size()) < kRtfMaxDepth)
                    m_stack.push_back(Current());
                else
                    ++m_overflow;
                break;
            case '}':
                if (m_overflow > 0)
                    --m_overflow;
                else if (m_stack.size() > 1)
                    m_stack.pop_back();
                break;
            case '\\':
                Control();
                break;
            case '\r':
            case '\n':
                break;
            default:
                Emit(c);
                break;
        }
    }

    void Control() {
        if (m_pos >= m_in.size()) return;
        const char c = m_in[m_pos];
        if (c == '{' || c == '}' || c == '\\') {
            ++m_pos;
            Emit(c);
            return;
        }
        // Up to two hex digits make one byte: \'e9 gives 14 * 16 + 9 = 233. One digit is enough;
        // with none nothing is emitted.
        if (c == '\'') {
            ++m_pos;
            int value = 0, digits = 0;
            while (digits < 2 && m_pos < m_in.size() && std::isxdigit(static_cast<unsigned char>(m_in[m_pos]))) {
                const char h = m_in[m_pos++];
                value = value * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::tolower(h) - 'a' + 10);
                ++digits;
            }
            if (digits > 0) Emit(static_cast<char>(value));
            return;
        }
        if (c == '*') {
            ++m_pos;
            // Word and Emit both return at once under Skip, and nested groups inherit it, so only
            // the group's closing brace ends it.
            Current().dest = Destination::Skip;
            return;
        }
        if (c == '\r' || c == '\n') {  // a backslash before a line end is a paragraph
            ++m_pos;
            Word("par", false, 0);
            return;
        }
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_pos;  // another control symbol: skipped
            return;
        }
        std::string word;
        while (m_pos < m_in.size() && std::isalpha(static_cast<unsigned char>(m_in[m_pos]))) {
            if (word.size() < kMaxWordLetters) word += m_in[m_pos];
            ++m_pos;
        }
        bool negative = false, hasNumber = false;
        long value = 0;
        if (m_pos < m_in.size() && m_in[m_pos] == '-') {
            negative = true;
            ++m_pos;
        }
        int digits = 0;
        while (m_pos < m_in.size() && std::isdigit(static_cast<unsigned char>(m_in[m_pos]))) {
            if (digits++ < kMaxDigits) value = value * 10 + (m_in[m_pos] - '0');
            hasNumber = true;
            ++m_pos;
        }
        if (m_pos < m_in.size() && m_in[m_pos] == ' ') ++m_pos;  // the delimiter belongs to the word
        // "\cf2 text" arrives here as "cf" with 2, and reading goes on at "text".
        Word(word, hasNumber, static_cast<int>(negative ? -value : value));
    }

    void Word(const std::string& word, bool hasNumber, int n) {
        Style& s = Current();
        if (s.dest == Destination::Skip) return;
        if (word == "fonttbl") {
            s.dest = Destination::FontTable;
            m_fontName.clear();
        } else if (word == "colortbl") {
            s.dest = Destination::ColourTable;
            // Components left over from an unfinished entry must not leak into the first one of
            // this table.
            m_colour = Colour{};
        } else if (s.dest == Destination::FontTable) {
            // Inside the font table \f names the entry being defined; in text, further down, it
            // selects a font. The destination tests therefore come first.
            if (word == "f" && hasNumber) {
                m_fontNumber = n;
                m_fontName.clear();
            }
        } else if (s.dest == Destination::ColourTable) {
            const int v = std::clamp(n, 0, 255);
            if (word == "red") m_colour.red = v, m_colour.defined = true;
            if (word == "green") m_colour.green = v, m_colour.defined = true;
            if (word == "blue") m_colour.blue = v, m_colour.defined = true;
        } else if (word == "f") {
            s.font = hasNumber ? n : -1;
        } else if (word == "cf") {
            s.colour = hasNumber ? n : 0;
        } else if (word == "b") {
            // \b and \b1 turn bold on, \b0 turns it off.
            s.bold = !hasNumber || n != 0;
        } else if (word == "plain") {
            s.font = -1;
            s.colour = 0;
            s.bold = false;
        } else if (word == "par" || word == "line") {
            Emit('\n');
        } else if (word == "tab") {
            Emit('\t');
        }
    }

    void Emit(char c) {
        Style& s = Current();
        switch (s.dest) {
            case Destination::Skip:
                return;
            case Destination::FontTable:
                if (c == ';') {
                    const size_t first = m_fontName.find_first_not_of(' ');
                    // The name is stored at its ';' under the last \f number, without its leading
                    // spaces.
                    m_fonts[m_fontNumber] = first == std::string::npos ? std::string() : m_fontName.substr(first);
                    m_fontName.clear();
                } else if (m_fontName.size() < 256) {
                    m_fontName += c;
                }
                return;
            case Destination::ColourTable:
                if (c == ';') {
                    // "\colortbl;\red255\green0\blue0;" pushes an undefined colour 0 at the first
                    // ';' and red as colour 1, so \cf1 gives 0x000000FF.
                    m_colours.push_back(m_colour);
                    m_colour = Colour{};
                }
                return;
            case Destination::Text:
                break;
        }
        RtfRun style;
        const auto font = m_fonts.find(s.font < 0 ? 0 : s.font);
        style.font = font == m_fonts.end() ? std::string() : font->second;
        style.bold = s.bold;
        if (s.colour > 0 && s.colour < static_cast<int>(m_colours.size()) && m_colours[s.colour].defined) {
            const Colour& k = m_colours[s.colour];
            style.colour = static_cast<std::uint32_t>(k.red | (k.green << 8) | (k.blue << 16));
            style.defaultColour = false;
        }
        // A run is opened only when the style differs from the last run's, so a style change that
        // is undone before any text leaves no trace.
        if (m_runs.empty() || m_runs.back().font != style.font || m_runs.back().bold != style.bold ||
            m_runs.back().defaultColour != style.defaultColour || m_runs.back().colour != style.colour)
            m_runs.push_back(style);
        m_runs.back().text += c;
    }

    std::string_view m_in;
    size_t m_pos = 0;
    std::vector<Style> m_stack;
    int m_overflow = 0;
    std::map<int, std::string> m_fonts;
    int m_fontNumber = 0;
    std::string m_fontName;
    std::vector<Colour> m_colours;
    Colour m_colour;
    std::vector<RtfRun> m_runs;
};

}  // namespace

std::vector<RtfRun> ReadRtf(std::string_view rtf) { return Reader(rtf).Read(); }

std::string RtfPlainText(const std::vector<RtfRun>& runs) {
    std::string text;
    for (const RtfRun& run : runs) text += run.text;
    return text;
}

}  // namespace platform
