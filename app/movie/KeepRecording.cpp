#include "app/movie/KeepRecording.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <ctime>

#include "app/movie/FlashXmlParser.h"
#include "audio/ErrorReport.h"
#include "audio/Wave.h"
#include "audio/WaveDevice.h"
#include "engine/frontend/StandardFrame.h"
#include "platform/Exceptions.h"
#include "platform/Paths.h"
#include "platform/SafeFileName.h"

namespace {

constexpr DWORD kBlockBytes = 4096;
constexpr unsigned kUploadFailedString = 105;   // names the file that holds the answers
constexpr unsigned kUploadNotKeptString = 110;  // no file holds them
constexpr unsigned kNoUploadAddressString = 111;  // the page gives no address to send them to

// "<home>Temp" and the learner's folder in it, private to the user as the cache
// is (0700; an older, more open one is made private too).
bool MakeRecordingsFolders(const CString& homeFolder, const CString& folder) {
    platform::CreateFolders(homeFolder);
    for (CString path : {platform::WithTrailingSlash(homeFolder) + "Temp", folder}) {
        path.TrimRight("/");  // a link named with a trailing slash would be followed
        if (!platform::MakePrivateFolder(path) || ::chmod(path, S_IRWXU) != 0) return false;
    }
    return true;
}

}  // namespace

CKeepRecorder::~CKeepRecorder() {
    if (m_bKeepRecording) {
        m_meter.Stop();
        m_WaveIn.Close();  // ends the store, which releases a waiting meter
        m_meter.StopAndWait();
    }
}

bool CKeepRecorder::StartKeepRecord(const CString& /*message*/) {
    CWave format;
    format.BuildFormat(1, kStandardRateHz, WORD(kStandardBitsPerSample));
    CWaveDevice device;
    if (!device.IsInputFormat(format)) {
        dLog(CErrorReport::LOG_ERROR, "The wave format is not supported in StartKeepRecord().");
        return false;
    }
    m_WaveIn.SetWaveFormat(format.GetFormat());
    m_WaveIn.SetDevice(device);
    const DWORD opened = m_WaveIn.Open();
    if (opened != 0) {
        dLog(CErrorReport::LOG_ERROR, "Can not open WaveIn device in StartKeepRecord default [%u]",
             static_cast<unsigned>(opened));
        return false;
    }
    if (!m_WaveIn.Record(kBlockBytes)) {
        dLog(CErrorReport::LOG_ERROR, "Can not start WaveIn recording in StartKeepRecord");
        m_WaveIn.Close();
        return false;
    }
    m_bKeepRecording = true;
    m_window.BeginKeepRecordingLook();
    m_meter.DoReadBuffer(m_WaveIn);
    return true;
}

bool CKeepRecorder::StopKeepRecord(const CString& message) {
    if (!m_bKeepRecording) {
        // Nothing was opened here, so nothing is closed.
        dLog(CErrorReport::LOG_WARNING, "This is NOT in KEEP_RECORDING_MODE, why StopKeepRecord?");
        return false;
    }
    m_meter.Stop();
    // The capture ends once its last block, partly filled, is in the store; then it closes.
    // The store ends even when the device would not close, so the meter does not wait on it.
    const bool closed = m_WaveIn.DrainAndClose();
    m_meter.StopAndWait();
    if (!closed) {
        dLog(CErrorReport::LOG_ERROR, "Can not close WaveIn device in StopKeepRecord().");
        return false;
    }
    m_bKeepRecording = false;
    bool saved = false;
    CString name;
    if (!KeepRecFileName(message, name)) {
        dLog(CErrorReport::LOG_ERROR, "StopKeepRecord: the file name of [%s] is not a bare file name; nothing saved",
             static_cast<const char*>(message));
    } else {
        const CString folder = RecordingsFolder(m_window.HomeFolder(), m_window.UserName());
        const CString path = folder + name;
        if (!MakeRecordingsFolders(m_window.HomeFolder(), folder)) {
            dLog(CErrorReport::LOG_ERROR, "StopKeepRecord: cannot create [%s]", static_cast<const char*>(folder));
        } else {
            try {
                CWave wave = m_WaveIn.MakeWave();
                wave.Save(path);
                ::chmod(path, S_IRUSR | S_IWUSR);
                saved = true;
            } catch (const CException&) {
                dLog(CErrorReport::LOG_ERROR, "StopKeepRecord: cannot save [%s]", static_cast<const char*>(path));
            }
        }
    }
    m_window.EndKeepRecordingLook();
    return saved;
}

bool CKeepRecorder::KeepRecFileName(const CString& message, CString& name) {
    const std::string& text = message.str();
    const std::size_t last = text.rfind('"');
    if (last == std::string::npos || last == 0) return false;
    const std::size_t first = text.rfind('"', last - 1);
    if (first == std::string::npos) return false;
    CString value(text.substr(first + 1, last - first - 1).c_str());
    value.Trim(" ");
    if (!IsBareFileName(value.str())) return false;
    name = value;
    return true;
}

bool CKeepRecorder::IsBareFileName(const std::string& name) {
    return !name.empty() && name.find('\\') == std::string::npos && platform::SafeFileName(name) == name;
}

CString CKeepRecorder::RecordingsFolder(const CString& homeFolder, const CString& userName) {
    return platform::WithTrailingSlash(homeFolder) + "Temp/" + CString(platform::SafeFileName(userName.str()).c_str()) +
           "/";
}

std::vector<int> CKeepRecorder::ParseAnswerIndexes(const CString& message) {
    const std::string& text = message.str();
    std::size_t at = 0;
    while (at < text.size() && !std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    std::vector<int> indexes;
    std::string piece;
    auto flush = [&] {
        // Held at the 32-bit limit however many digits there are.
        if (!piece.empty()) indexes.push_back(CFlashXmlParser::ParseIndex(piece.c_str()));
        piece.clear();
    };
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            piece += c;
        } else if (c == ' ' || c == ',') {
            flush();
        } else {
            break;
        }
    }
    flush();
    return indexes;
}

CString CKeepRecorder::UploadTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%M%H%d%S%m%Y", &local);
    return CString(text);
}

bool CKeepRecorder::UploadStudentAudio(const CString& message, const COralContestStore& answers) {
    std::vector<ORALCONTEST> chosen;
    for (const int index : ParseAnswerIndexes(message)) {
        std::vector<ORALCONTEST> found = answers.CopyBySentence(index);
        if (!found.empty()) chosen.push_back(std::move(found.front()));
    }
    const CString user = m_window.UserName();
    const CString time = UploadTimeText();
    const CString safeUser(platform::SafeFileName(user.str()).c_str());
    const CString uploadName = platform::DesktopFolder() + "/" + safeUser + "@Kelo_" + time;
    const AnswerUploadOutcome outcome = m_window.UploadAnswers(chosen, uploadName);
    if (outcome.accepted) return true;
    CString text;
    if (outcome.noAddress) {
        text = m_window.LoadString(kNoUploadAddressString);
    } else if (outcome.keptFile.IsEmpty()) {
        text = m_window.LoadString(kUploadNotKeptString);
    } else {
        // The text has one place for the file's name: the desktop file by its name, any
        // other (the archive left in the temporary folder) by its whole path.
        const CString keptName = outcome.keptFile == uploadName ? safeUser + "@Kelo_" + time : outcome.keptFile;
        text.Format(m_window.LoadString(kUploadFailedString), static_cast<const char*>(keptName));
    }
    m_window.ShowMessage(text);
    return false;
}
