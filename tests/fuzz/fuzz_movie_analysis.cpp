// The movie's continuous-test request (an XML document from the page) through
// the grading of parts A, B and C, with a made-up recording and grades, and
// the bridge's UTF-8 to 16-bit conversion both ways.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/movie/FlashHandler.h"
#include "app/movie/VamloMgr.h"

namespace {

// Replaces the steps that load, analyse and align recordings with made-up results, so that the
// grading depends on the request's XML. The entry point runs the bytes through the UTF-8
// conversions, then parses them, and the first of PartA, PartB or PartC found picks the grading
// call.
class FuzzManager : public VamloMgr {
public:
    FuzzManager() : VamloMgr(nullptr, nullptr, 3) {}

protected:
    bool AnalyzeStudentOwv(const short* samples, std::size_t count) override {
        // The remainder keeps the sample's sign, so grades run from -100 to 100: a sample of -150
        // gives -49.
        const int grade = count > 0 ? samples[count - 1] % 101 : 0;
        m_grades = {grade, grade, grade, grade, grade};
        // The mask keeps the character within 0 to 127; a count of 66150 gives 102, which is 'f'.
        CountWeakPhoneme(static_cast<char>(count & 0x7F));
        return true;
    }
    bool LoadRecording(const CString& path, std::vector<short>& samples) override {
        // Part B's paths come from the request's FileName attributes, so the input itself can ask
        // for a failed load.
        if (path.Find("missing") >= 0) return false;
        samples.assign(3 * 22050, 0);
        // The cast wraps values above 32767 to negative ones: sample 5 is 39595 and becomes
        // -25941.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>((i * 7919) % 65536);
        return true;
    }
    int RunPartC(const UttList&, const AlignList&, const short*, std::size_t, int, int& score, bool& flag) override {
        score = 50;
        flag = true;
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::u16string wide;
    CFlashHandler::UTF8Decode2BytesUnicode(text, wide);
    std::string back;
    CFlashHandler::UTF8Encode2BytesUnicode(wide, back);

    XmlMgr xml;
    if (!xml.LoadXml(text)) return 0;
    CUtterance utts[3];
    CUtteranceAlignment aligns[3];
    VamloMgr::UttList u = {&utts[0], &utts[1], &utts[2]};
    VamloMgr::AlignList a = {&aligns[0], &aligns[1], &aligns[2]};
    FuzzManager manager;
    double score = 0;
    int failed = -1;
    pugi::xml_document& doc = xml.GetDoc();
    if (doc.select_node("//PartA")) {
        // The worst pronunciation is asked for only once grading has returned 0.
        if (manager.PartA(u, a, doc, "rec.wav", score) == 0) manager.GetWorstPronunce(doc);
    } else if (doc.select_node("//PartB")) {
        std::vector<CString> paths;
        for (const pugi::xpath_node& s : doc.select_nodes("//PartB/Sounds")) paths.emplace_back(s.node().attribute("FileName").value());
        if (manager.PartB(u, a, doc, paths, failed, score) == 0) manager.GetWorstPronunce(doc);
    } else if (doc.select_node("//PartC")) {
        manager.PartC(u, a, doc, "rec.wav", 0, score);
    }
    xml.ToString();
    return 0;
}
