/*
 * Reads the movie's messages by plain text search, without building an XML tree. GetFlashAction
 * finds which command a message holds; GetFlashDownLoadFile cuts a sentence list into elements and
 * lets PlaceSentence store each URL at its index. Attribute values are taken through QuotedAfter,
 * and index text goes through ParseIndex, which yields a number for any text.
 */
#include "app/movie/FlashXmlParser.h"

#include <cctype>
#include <strings.h>

#include <cstring>
#include <limits>

// Takes the text between the first two quotes after key, which need not touch the key. The value
// is written only on success, so a caller that ignores the result keeps what it passed in. An
// empty pair of quotes counts as found.
bool CFlashXmlParser::QuotedAfter(const CString& text, const char* key, CString& value, int from) {
    const int at = text.Find(key, from);
    if (at < 0) return false;
    const int open = text.Find('"', at + static_cast<int>(std::strlen(key)));
    if (open < 0) return false;
    const int close = text.Find('"', open + 1);
    if (close < 0) return false;
    value = text.Mid(open + 1, close - open - 1);
    return true;
}

int CFlashXmlParser::GetFlashAction(const CString& strXml) {
    if (strXml.Find("FlashGame Action") < 0) return kFlashNoAction;
    CString name;
    if (!QuotedAfter(strXml, "FlashGame Action", name)) return kFlashActionUnquoted;
    struct Keyword {
        const char* text;
        int code;
    };
    static const Keyword kKeywords[] = {
        {"STARTREC", kFlashStartRec},
        {"STOPREC", kFlashStopRec},
        {"PRELOAD", kFlashPreload},
        {"ADD", kFlashAdd},
        {"RENEW", kFlashRenew},
        {"CLEAR", kFlashClear},
        {"PLAYOWV", kFlashPlayOwv},
        {"UPLOAD_TEST_SCORE", kFlashUploadTestScore},
        {"SetSentenceFormat", kFlashSetSentenceFormat},
        {"SetPhonemeFormat", kFlashSetPhonemeFormat},
        {"REQUIRE_AUTO_REDIRECT", kFlashRequireAutoRedirect},
        {"UPLOAD_STUDENT_AUDIO", kFlashUploadStudentAudio},
        {"START_KEEP_RECORDING", kFlashStartKeepRecording},
        {"STOP_KEEP_RECORDING", kFlashStopKeepRecording},
        {"ANALYSE_KEEP_REC_AUDIO", kFlashAnalyseKeepRecAudio},
        {"GET_PROGRESS_OF_ANALYZING_KEEP_REC_AUDIO", kFlashGetProgress},
    };
    // The first keyword found anywhere in the name wins, so a new keyword that contains an
    // existing one must stand before it. PRELOADLOOP contains PRELOAD and is told apart by a
    // second search.
    for (const Keyword& keyword : kKeywords) {
        if (name.Find(keyword.text) < 0) continue;
        if (keyword.code == kFlashPreload && name.Find("PRELOADLOOP") >= 0) return kFlashPreloadLoop;
        return keyword.code;
    }
    return kFlashActionUndefined;
}

CString CFlashXmlParser::GetSentenceIdxArray(const CString& strXml) {
    CString value;
    QuotedAfter(strXml, "SentenceIdxArray=", value);
    return value;
}

// Text without digits gives 0, and reading stops at the first other character, so "12abc" gives
// 12. A number too large is held at the limit: 9999999999 becomes 2147483647, and -9999999999
// becomes -2147483648.
std::int32_t CFlashXmlParser::ParseIndex(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' || *text == '\f') {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        value = value * 10 + (*text - '0');
        if (value > kLimit) value = kLimit;  // held, so it never overflows
    }
    if (negative) return static_cast<std::int32_t>(-value);  // -2^31 fits
    return static_cast<std::int32_t>(value > kLimit - 1 ? kLimit - 1 : value);
}

// An empty part counts as index 0: "1,,3" gives 1, 0, 3, and ",5" gives 0, 5 unless the leading
// comma is skipped. A trailing comma adds nothing.
std::vector<std::int32_t> CFlashXmlParser::ParseIndexList(const CString& text, bool skipLeadingComma) {
    std::vector<std::int32_t> indexes;
    int pos = 0;
    if (skipLeadingComma && text.GetLength() > 0 && text[0] == ',') pos = 1;
    while (pos < text.GetLength()) {
        int comma = text.Find(',', pos);
        if (comma < 0) comma = text.GetLength();
        indexes.push_back(ParseIndex(text.Mid(pos, comma - pos)));
        pos = comma + 1;
    }
    return indexes;
}

bool CFlashXmlParser::PlaceSentence(const CString& element, std::vector<CString>& list, bool* indexOk) {
    *indexOk = true;
    CString indexText, url;
    if (!QuotedAfter(element, "<Sentence Index=", indexText)) return false;
    const int close = element.Find('"', element.Find("<Sentence Index=") + 16);
    // Without a URL the entry is still placed, as an empty string.
    QuotedAfter(element, "OWVUrl=", url, close + 1);
    const std::int32_t index = ParseIndex(indexText);
    if (index < 0 || index > kMaxSentenceIndex) {
        *indexOk = false;
        return true;
    }
    const std::size_t at = static_cast<std::size_t>(index);
    // Index 3 in an empty list makes four entries, 0 to 2 empty; kMaxSentenceIndex bounds this
    // growth. An index that comes twice keeps the later URL.
    if (at >= list.size()) list.resize(at + 1);
    list[at] = url;
    return true;
}

int CFlashXmlParser::GetFlashDownLoadFile(const CString& strXml, std::vector<CString>& aDownLoadFiles) {
    const int open = strXml.Find("<Sentences>");
    if (open < 0) return kSentencesOpenMissing;
    const int close = strXml.Find("</Sentences>", open);
    if (close < 0) return kSentencesCloseMissing;
    const CString body = strXml.Mid(open + 11, close - open - 11);
    int pos = 0;
    for (;;) {
        const int start = body.Find("<Sentence Index=", pos);
        if (start < 0) break;
        int end = body.Find("/Sentence>", start);
        // With no end mark left, the element runs to the end of the list. The 10 is the length of
        // the end mark, so the next search starts behind it.
        end = end < 0 ? body.GetLength() : end + 10;
        bool indexOk = true;
        PlaceSentence(body.Mid(start, end - start), aDownLoadFiles, &indexOk);
        if (!indexOk) return kSentenceIndexOutOfRange;
        pos = end;
    }
    // The size is the highest index plus one, not the number of elements: a single sentence with
    // index 4 put into an empty list returns 5.
    return static_cast<int>(aDownLoadFiles.size());
}

void CFlashXmlParser::RestoreEncodedSymbols(CString& strXml) {
    struct Reference {
        const char* text;
        char character;
    };
    static const Reference kReferences[] = {
        {"&apos;", '\''}, {"&quot;", '"'}, {"&amp;", '&'}, {"&gt;", '>'}, {"&lt;", '<'},
    };
    const std::string& in = strXml.str();
    std::string out;
    out.reserve(in.size());
    // A single pass that never looks again at what it wrote, so "&amp;lt;" becomes "&lt;" and not
    // "<".
    for (std::size_t i = 0; i < in.size();) {
        bool replaced = false;
        if (in[i] == '&') {
            for (const Reference& reference : kReferences) {
                const std::size_t length = std::strlen(reference.text);
                if (in.size() - i >= length && strncasecmp(in.c_str() + i, reference.text, length) == 0) {
                    out += reference.character;
                    i += length;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += in[i++];
    }
    strXml = out;
}
