/*
 * Turns one HTML page into the settings, teacher list and web actions of a lesson. ParseIslandPage
 * empties the profiles and action lists, takes the embedded XML out of the page, parses it and
 * runs five steps over the KeloApplication node in a fixed order. Each step reads its own elements
 * and writes what it finds straight into the shared IslandTargets, so values stored before a
 * failure stay there. Success is 1 and failure a negative code, which the first failing step hands
 * up unchanged. Most elements may be absent, but one that is present must carry its required
 * attributes.
 */
#include "app/web/IslandParser.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <sstream>

#include "app/web/IslandReader.h"
#include "app/web/WebErrors.h"
#include "app/web/WebLog.h"

namespace web {
namespace {

// Reads leading digits and reports no error: "15s" gives 15, and text without a number gives 0.
int Decimal(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

// A required attribute: missing gives missingCode, empty gives kErrNoValue.
int Required(const pugi::xml_node& node, const char* name, int missingCode, const char* missingText,
             const char* emptyText, CString& value) {
    // A null node gives a null attribute here, so an absent element ends in the same branch as an
    // absent attribute.
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) {
        WebLog(1, missingText, name, "ParseHTMLDocument");
        return missingCode;
    }
    // pugixml returns an empty string, not a null pointer, for an attribute without a value. Only
    // a truly empty value fails; a single space passes.
    if (!*attribute.value()) {
        WebLog(1, emptyText, name, "ParseHTMLDocument");
        return kErrNoValue;
    }
    value = attribute.value();
    return 1;
}

// Button states for a page without an island: the eight are on, except WEB_AUTORECORD. Call it
// after the profile's Clear, so that these states are the ones that remain.
void SetDefaultButtons(CSystemProfile& system) {
    for (int i = 0; i < 8; ++i) system.SetWebButtonState(i, i == WEB_AUTORECORD ? 0 : 1);
}

// Fills the system profile and the dialog's session and mode values. Login data, the Toolbar and
// LessonMode are each optional. Values are stored as they are read, so a later bad attribute
// returns its code with the earlier ones already set.
int ParseSystem(const pugi::xml_node& app, IslandTargets& t) {
    CSystemProfile& system = *t.system;
    if (const pugi::xml_node login = app.child("LoginInfo")) {
        static const char kMissing[] = "Can not find LoginInfo attribute[%s] in [%s].";
        static const char kEmpty[] = "Can not find LoginInfo attribute value for [%s] in [%s]";
        CString sessionId, url, interval;
        int r = Required(login, "SessionID", kErrNoElement, kMissing, kEmpty, sessionId);
        if (r < 0) return r;
        system.SetSessionID(sessionId);
        SetLoggedSessionId(sessionId);
        // The checksum is the plain sum of the ID's bytes, written in decimal: "AB" gives 65 + 66
        // = 131. The signed cast makes bytes above 127 count as negative on every platform, so C3
        // A9 adds -61 - 87 = -148.
        int checksum = 0;
        for (char c : sessionId.str()) checksum += static_cast<signed char>(c);
        t.dialog->strSessionChecksum.Format("%d", checksum);
        if ((r = Required(login, "WebServiceURL", kErrNoElement, kMissing, kEmpty, url)) < 0) return r;
        if (url.Find("://") < 0) {
            WebLog(5, "<CWebM:ParseSystem> Can't find http://xxxx ...");
            url = CString("http://") + t.webServer + url;
        }
        system.SetWebServiceURL(url);
        if ((r = Required(login, "SessionControlTimeInterval", kErrNoElement, kMissing, kEmpty, interval)) < 0) return r;
        system.SetSessionControlTimeInterval(Decimal(interval));
    }
    const pugi::xml_node components = app.child("Components");
    // The element's mere presence counts; its text and attributes are not looked at. Both values
    // below become 1 when it is there, while the log line prints the opposite number, as its own
    // legend says.
    const bool autoRecord = static_cast<bool>(components.child("AllowAutoRecord"));
    system.SetWebButtonState(WEB_AUTORECORD, autoRecord ? 1 : 0);
    t.dialog->nRecordLocked = autoRecord ? 1 : 0;
    WebLog(5, "<CWebM:ParseSystem> AllowAutoRecord [%d] : 0 - enable autorec , 1 - disable autorec", autoRecord ? 0 : 1);

    // With several Server elements the last Key wins, and one without a Key ends the step.
    for (pugi::xml_node server = components.child("Server"); server; server = server.next_sibling("Server")) {
        CString key;
        const int r = Required(server, "Key", kErrNoValue, "Can not get Key attribute[%s] in [%s].",
                               "Can not get Key attribute[%s] value in [%s].", key);
        if (r < 0) return r;
        system.m_strServerKey = key;
    }
    // An absent Toolbar or Enabled leaves the button states alone, but an Enabled that is present
    // and empty is an error.
    if (const pugi::xml_attribute enabled = components.child("Toolbar").attribute("Enabled")) {
        if (!*enabled.value()) {
            WebLog(1, "Can not find value for [%s] in [%s]", "Toolbar/@Enabled", "ParseSystemProfileInformation");
            return kErrNoValue;
        }
        const std::string words = enabled.value();
        static const struct { const char* word; int state; } kWords[] = {
            {"Prev", WEB_PREV}, {"Next", WEB_NEXT},  {"Stop", WEB_STOP},    {"Refresh", WEB_REFRESH},
            {"Home", WEB_HOME}, {"Print", WEB_PRINT}, {"Server", WEB_SERVER},
        };
        // A case-sensitive substring search, so the separators do not matter: "Prev,Next" switches
        // on WEB_PREV and WEB_NEXT. Words not found switch nothing off; those buttons keep the
        // state they had.
        for (const auto& w : kWords)
            if (words.find(w.word) != std::string::npos) system.SetWebButtonState(w.state, 1);
    }
    // A page without a LessonMode is valid: the mode, user name and lesson are emptied, the dialog
    // gets the values of a mode other than "Passive", and the loop below does not run.
    pugi::xml_node mode = components.child("LessonMode");
    if (!mode) {
        WebLog(5, "<CWebM:ParseSystem> Can't Find LessonMode");
        system.m_strMode.Empty();
        system.m_strUserName.Empty();
        system.m_strLessonID.Empty();
        t.dialog->nMouseWordSelection = 0;
        t.dialog->nRecordingFinished = 1;
    }
    // Later LessonMode elements overwrite earlier ones, so the last one decides.
    for (; mode; mode = mode.next_sibling("LessonMode")) {
        static const char kMissing[] = "Can not get Mode attribute[%s] in [%s].";
        static const char kEmpty[] = "Can not get Mode attribute[%s] value in [%s].";
        CString value;
        int r = Required(mode, "Mode", kErrNoValue, kMissing, kEmpty, value);
        if (r < 0) return r;
        system.m_strMode = value;
        t.dialog->nOralContest = value == "OralContest" ? 1 : 0;
        // Contest data is dropped for every mode read, whether or not it is "OralContest".
        t.oralContest->Clear();
        // The two flags move in opposite directions: "Passive" gives word selection 1 and
        // recording finished 0, any other mode 0 and 1.
        const bool passive = value == "Passive";
        t.dialog->nMouseWordSelection = passive ? 1 : 0;
        t.dialog->nRecordingFinished = passive ? 0 : 1;
        if ((r = Required(mode, "Username", kErrNoValue, kMissing, kEmpty, value)) < 0) return r;
        system.m_strUserName = value;
        if ((r = Required(mode, "LessonID", kErrNoValue, kMissing, kEmpty, value)) < 0) return r;
        system.m_strLessonID = value;
        // Unlike the three attributes above, ContestID may be missing or empty; that is only
        // logged at level 5 and the profile's ID is emptied.
        const pugi::xml_attribute contest = mode.attribute("ContestID");
        if (contest && *contest.value()) {
            system.m_strContestID = contest.value();
            t.dialog->strContestID = contest.value();
        } else {
            WebLog(5, contest ? "Can not get ContestID attribute[%s] value in [%s]." : "Can not get ContestID attribute[%s] in [%s].",
                   "ContestID", "ParseSystemProfileInformation");
            system.m_strContestID.Empty();
        }
    }
    return 1;
}

// Fills the student profile and the dialog's account ID. The recording counters start at 0 on each
// page, so a page without RecordRequired asks for no recording.
int ParseStudent(const pugi::xml_node& app, IslandTargets& t) {
    CStudentProfile& student = *t.student;
    student.m_nRecordRequired = 0;
    student.m_nRecorded = 0;
    if (const pugi::xml_node login = app.child("LoginInfo")) {
        static const char kMissing[] = "Can not find LoginInfo attribute[%s] in [%s].";
        static const char kEmpty[] = "Can not find LoginInfo attribute value for [%s] in [%s]";
        CString value;
        int r = Required(login, "AccountID", kErrNoElement, kMissing, kEmpty, value);
        if (r < 0) return r;
        student.SetStudentAccountID(value);
        t.dialog->strAccountID = value;
        if ((r = Required(login, "UserName", kErrNoElement, kMissing, kEmpty, value)) < 0) return r;
        student.SetStudentUserName(value);
        if ((r = Required(login, "NickName", kErrNoElement, kMissing, kEmpty, value)) < 0) return r;
        student.SetStudentNickName(value);
    }
    const pugi::xml_node performer = app.child("Components").child("StudentPerformer");
    static const char kEmpty[] = "Can not find value for [%s] in [%s]";
    if (const pugi::xml_attribute times = performer.attribute("RecordTimes")) {
        if (!*times.value()) {
            WebLog(1, kEmpty, "StudentPerformer/@RecordTimes", "ParseStudentProfileInformation");
            return kErrNoValue;
        }
        student.SetStudentPerformerRecordTimes(Decimal(times.value()));
    }
    if (const pugi::xml_attribute required = performer.attribute("RecordRequired")) {
        if (!*required.value()) {
            WebLog(1, kEmpty, "StudentPerformer/@RecordRequired", "ParseStudentProfileInformation");
            return kErrNoValue;
        }
        // Only the exact lower-case "true" sets the flag; "True" or "1" leaves it at 0 without an
        // error.
        if (std::string(required.value()) == "true") {
            student.m_nRecordRequired = 1;
            WebLog(5, "<ParseStudentProfileInformation> RecordRequired = true");
        }
    }
    return 1;
}

// Fills the teacher profile from the browser URL, the combo box list and the performer element,
// each of them optional. It also reports the selected teacher and whether there is just one.
int ParseTeacher(const pugi::xml_node& app, IslandTargets& t) {
    CTeacherProfile& teacher = *t.teacher;
    const pugi::xml_node components = app.child("Components");
    if (const pugi::xml_attribute url = components.child("RightBrowser").attribute("Url")) {
        if (!*url.value()) {
            WebLog(1, "Can not find value for [%s] in [%s]", "RightBrowser/@Url", "ParseTeacherProfileInformation");
            // An empty Url returns kErrNoElement, whereas the empty optional attributes of the
            // system and student steps return kErrNoValue.
            return kErrNoElement;
        }
        teacher.SetTeacherURLTemplate(url.value());
    }
    const pugi::xml_node list = components.child("ComboBox").child("List");
    // Counted in a pass of its own because SetTeacherCount is called before the first AddTeacher.
    // An empty list skips the block, leaving singleTeacher and selectedTeacherID untouched.
    int count = 0;
    for (pugi::xml_node item = list.child("ListItem"); item; item = item.next_sibling("ListItem")) ++count;
    if (count > 0) {
        teacher.SetTeacherCount(count);
        t.singleTeacher = count == 1 ? 1 : 0;
        static const char kMissing[] = "Can not get combobox item attribute[%s] in [%s].";
        static const char kEmpty[] = "Can not get combobox item attribute[%s] value in [%s].";
        for (pugi::xml_node item = list.child("ListItem"); item; item = item.next_sibling("ListItem")) {
            CString selected, value;
            int r = Required(item, "Selected", kErrNoValue, kMissing, kEmpty, selected);
            if (r < 0) return r;
            if (selected != "true" && selected != "false") {
                WebLog(1, "Invalid combobox item attribute[%s] value[%s] in [%s].", "Selected", selected.GetString(),
                       "ParseTeacherProfileInformation");
                return kErrBadValue;
            }
            // Text is read without Required because it may be empty: the teacher then gets the
            // fallback name below. Only a missing attribute is an error.
            const pugi::xml_attribute text = item.attribute("Text");
            if (!text) {
                WebLog(1, kMissing, "Text", "ParseTeacherProfileInformation");
                return kErrNoValue;
            }
            if ((r = Required(item, "Value", kErrNoValue, kMissing, kEmpty, value)) < 0) return r;
            CTeacherInfo info;
            info.SetTeacherName(*text.value() ? text.value() : "Vessa");
            info.SetTeacherID(value);
            // If several items say "true", the last one's ID stays here, though each of them is
            // passed to AddTeacher as selected.
            if (selected == "true") t.selectedTeacherID = value;
            r = teacher.AddTeacher(info, selected == "true");
            if (r < 0) {
                WebLog(1, "Add teacher info fails in [%s].", "ParseTeacherProfileInformation");
                return r;
            }
        }
    }
    // The element is optional, but once present it needs Type, OWVUrl and PlayTimes, and Type must
    // match one of three words exactly.
    if (const pugi::xml_node performer = components.child("TeacherPerformer")) {
        static const char kMissing[] = "Can not get teacher performer attribute[%s] in [%s].";
        static const char kEmpty[] = "Can not get teacher performer attribute[%s] value in [%s].";
        CString value;
        int r = Required(performer, "Type", kErrNoValue, kMissing, kEmpty, value);
        if (r < 0) return r;
        if (value == "Both") teacher.SetTeacherPerformerType(CTeacherProfile::TYPE_BOTH);
        else if (value == "TextOnly") teacher.SetTeacherPerformerType(CTeacherProfile::TYPE_TEXT_ONLY);
        else if (value == "AudioOnly") teacher.SetTeacherPerformerType(CTeacherProfile::TYPE_AUDIO_ONLY);
        else {
            WebLog(1, "Invalid teacher performer attribute[%s] value[%s] in [%s].", "Type", value.GetString(),
                   "ParseTeacherProfileInformation");
            return kErrBadValue;
        }
        if ((r = Required(performer, "OWVUrl", kErrNoValue, kMissing, kEmpty, value)) < 0) return r;
        teacher.SetDownloadOWVFileURL(value);
        if ((r = Required(performer, "PlayTimes", kErrNoValue, kMissing, kEmpty, value)) < 0) return r;
        teacher.SetTeacherPerformerPlayTimes(Decimal(value));
    }
    return 1;
}

// Appends one web action for each RPC procedure, in document order. An action is added only when
// its name, URL and AutoData were all found; when a later one fails, those before it stay in the
// list.
int ParseProcedures(const pugi::xml_node& app, IslandTargets& t) {
    static const char kMissing[] = "Can not get RPC procedure attribute[%s] in [%s].";
    static const char kEmpty[] = "Can not get RPC procedure attribute[%s] value in [%s].";
    for (pugi::xml_node proc = app.child("RPC").child("Procedure"); proc; proc = proc.next_sibling("Procedure")) {
        CWebAction action;
        int r = Required(proc, "Name", kErrNoValue, kMissing, kEmpty, action.m_strName);
        if (r < 0) return r;
        if ((r = Required(proc, "URL", kErrNoValue, kMissing, kEmpty, action.m_strWebServiceURL)) < 0) return r;
        const pugi::xml_node autoData = proc.child("AutoData");
        if (!autoData) {
            WebLog(1, "Can not get AutoData item node[%s] in [%s].", "AutoData", "ParseWebActionInformation");
            return kErrNoElement;
        }
        // Turns the AutoData element back into text, its own tag included, without added
        // indentation or line breaks. It is rebuilt from the parsed tree, so comments and
        // whitespace-only text between tags in the page are gone.
        std::ostringstream xml;
        autoData.print(xml, "", pugi::format_raw);
        action.m_strAutoData = xml.str().c_str();
        t.webActions->push_back(action);
    }
    return 1;
}

// Checks that each client action has a name and logs it. It needs no targets, so the step table
// wraps it in a lambda to fit the common signature.
int ParseClientActions(const pugi::xml_node& app) {
    for (pugi::xml_node action = app.child("ClientActions").child("Action"); action;
         action = action.next_sibling("Action")) {
        CString name;
        const int r = Required(action, "Name", kErrNoValue, "Can not get Client Action attribute[%s] in [%s].",
                               "Can not get Client Action attribute[%s] value in [%s].", name);
        if (r < 0) return r;
        WebLog(5, "<CWebM:ParseClientAction> @Name = %s", name.GetString());
    }
    return 1;
}

// Compares the media type without its parameters or letter case: "Text/HTML ; charset=utf-8" is
// cut at the semicolon, lowered and stripped of trailing spaces, and matches. With no semicolon
// the whole string is compared.
bool IsHtml(std::string_view contentType) {
    std::string type(contentType.substr(0, contentType.find(';')));
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    return type == "text/html";
}

}  // namespace

// Returns 1, or a negative code for the first thing that went wrong. The clearing comes before any
// check, so a page that is not HTML or has no island still wipes the previous page's profiles and
// actions. The dialog values and teacher selection are not reset here; they change only when a
// step writes them.
int ParseIslandPage(std::string_view pageUtf8, std::string_view contentType, IslandTargets& t) {
    t.system->Clear();
    t.teacher->Clear();
    t.student->Clear();
    t.webActions->clear();
    t.clientActions->clear();
    if (!IsHtml(contentType)) {
        SetDefaultButtons(*t.system);
        WebLog(1, "Can not get HTML document in [%s]", "ParseHTMLDocument");
        return kErrNotHtml;
    }
    std::string island;
    if (!FindIsland(pageUtf8, island)) {
        SetDefaultButtons(*t.system);
        WebLog(5, "<CWebM:ParseHTMLDocument> Cannot find XML element with ID=%s.", "Kelo");
        return kErrNoIsland;
    }
    // The nodes handed to the steps point into this document, so it has to outlive the loop below.
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(island.data(), island.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        int line = 0, position = 0;
        // The parser's offset counts bytes from the start of the island, so the logged line and
        // position are within the island, not the whole page.
        LineAndPosition(island, static_cast<std::size_t>(parsed.offset), line, position);
        WebLog(1, "XML paring fails [%s] with error code [0x%.8X] on line [%d], position [%d] in [%s].",
               parsed.description(), static_cast<unsigned>(parsed.status), line, position, "ParseHTMLDocument");
        return kErrIslandXml;
    }
    // If the root element has another name this node is null. Lookups on it find nothing, so the
    // steps take their paths for absent elements and the result is 1.
    const pugi::xml_node app = document.child("KeloApplication");
    struct Step {
        const char* name;
        int (*run)(const pugi::xml_node&, IslandTargets&);
    } const steps[] = {
        {"ParseSystemProfileInformation", ParseSystem},
        {"ParseStudentProfileInformation", ParseStudent},
        {"ParseTeacherProfileInformation", ParseTeacher},
        {"ParseWebActionInformation", ParseProcedures},
        {"ParseClientActionInformation", [](const pugi::xml_node& a, IslandTargets&) { return ParseClientActions(a); }},
    };
    // The first negative result ends the parse, so later steps do not run and their targets stay
    // as cleared above.
    for (const Step& step : steps) {
        const int result = step.run(app, t);
        if (result < 0) {
            WebLog(1, "%s fails in [%s] with error code [%d].", step.name, "ParseHTMLDocument", result);
            return result;
        }
    }
    return 1;
}

}  // namespace web
