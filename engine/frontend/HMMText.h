// Token reading and writing for the model text of the acoustic-model files,
// in the plain keyword form and in the scrambled form (every token scrambled
// separately with the low byte of a key). One grammar serves both forms: the
// readers and writers of the model classes go through these two helpers.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>

// Largest counts a model file may give; larger ones are a format error.
constexpr unsigned kMaxHMMStates = 256;       // states of one model, entry and exit included
constexpr unsigned kMaxHMMMixtures = 1024;    // mixtures of one state
constexpr unsigned kMaxHMMFeatures = 1024;    // dimension of one Gaussian
constexpr unsigned kMaxHMMTransitions = 256;  // rows (and columns) of a transition matrix

class HMMTokenReader {
public:
    // A key is used only when scrambled is true.
    HMMTokenReader(std::istream& in, bool scrambled, int key)
        : m_in(in), m_bScrambled(scrambled), m_nKey(key) {}

    // The next white-space delimited word, unscrambled; empty when none could be read.
    std::string Word();
    // A number: stream extraction in the plain form, atoi / atof of the unscrambled word otherwise.
    // 0 when none could be read.
    unsigned Unsigned();
    double Double();
    // True when the stream has met its end.
    bool AtEnd() const { return m_in.eof(); }

private:
    std::istream& m_in;
    bool m_bScrambled;
    int m_nKey;
};

class HMMTokenWriter {
public:
    HMMTokenWriter(std::ostream& out, bool scrambled, int key)
        : m_out(out), m_bScrambled(scrambled), m_nKey(key) {}

    // A keyword or a name.
    void Text(std::string_view text);
    // Numbers: decimal or the stream's default format in the plain form, "%d" or "%e" scrambled.
    void Int(long long value);
    void Double(double value);
    void Space() { m_out.put(' '); }
    // The end of a line: a line feed in the plain form, a space in the scrambled form.
    void EndLine() { m_out.put(m_bScrambled ? ' ' : '\n'); }
    bool Failed() const { return m_out.fail(); }

private:
    std::ostream& m_out;
    bool m_bScrambled;
    int m_nKey;
};

// True when scrambling with the key's low byte turns no character of the model
// text (keywords, numbers, quotes) and no byte of the given names into white
// space or a zero byte, so that the reader can split the scrambled text again.
bool IsUsableScrambleKey(int key, std::string_view names);
